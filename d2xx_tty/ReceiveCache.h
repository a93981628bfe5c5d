#pragma once
// Received bytes already taken off a tty, and the epoll set that tells when more come. The
// queue status reads what waits instead of only counting it, so that a poll that then reads
// costs one call on the tty, not two; reads are served from here first. Once a fill has found
// the tty empty, the next one asks the ready set first: while the tty is neither readable nor
// hung up the set answers from its own list, without the read a tick would otherwise make on
// an idle line, and the tty is read again once the set has it ready. A read that finds
// nothing first waits for bytes the driver is still handing to the line discipline; the set
// hears of those once they are handed on, so they are counted by a later fill, never lost.

#include <cstddef>
#include <memory>

#include "D2xxTypes.h"
#include "UniqueDescriptor.h"

namespace d2xx_tty {

class ReceiveCache {
public:
    /// How many bytes it takes off its tty at a time: the tty's own line buffer.
    static constexpr std::size_t kCapacity = 4096;

    /// How a fill ended. Failed leaves the read's errno value in `error`.
    enum class FillEnd { Filled, EndOfFile, Failed };
    struct Fill {
        FillEnd end = FillEnd::Filled;
        int error = 0;
    };

    /// Starts on the newly opened `tty`: empty, and with a ready set holding it, unless none
    /// can be made; then every fill reads the tty.
    void watch(int tty);
    /// Empties the cache and lets the ready set go; at close.
    void release();
    /// Drops the bytes waiting; at a purge of the receive queue.
    void clear() { m_begin = m_end = 0; }

    std::size_t waiting() const { return m_end - m_begin; }
    /// Whether the cache has no room left, so that the tty may hold more than it counts.
    bool full() const { return m_end == kCapacity; }

    /// Moves up to `count` of the waiting bytes to `buffer`; returns how many.
    FT_DWORD take(unsigned char* buffer, FT_DWORD count);

    /// Reads from `tty` into the room left, unless the last fill found the tty empty and the
    /// ready set has it neither readable nor hung up since. Filled also when the tty had
    /// nothing to give or the cache no room; EndOfFile only comes from a raw tty (VMIN 1)
    /// after a hang-up.
    Fill fillFrom(int tty);

private:
    // Whether the ready set has the tty neither readable nor hung up. Its answer comes from
    // the set's own list, which the tty fills as bytes reach its line discipline and at a
    // hang-up.
    bool setSaysNothingWaits() const;

    std::unique_ptr<unsigned char[]> m_bytes;  ///< kCapacity long, allocated at the first fill
    std::size_t m_begin = 0;                   ///< the bytes from m_begin to m_end wait
    std::size_t m_end = 0;
    UniqueDescriptor m_readySet;
    /// Set only with nothing waiting, by a fill that found the tty empty.
    bool m_askSetFirst = false;
};

}  // namespace d2xx_tty
