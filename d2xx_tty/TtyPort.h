#pragma once
// One open tty and the D2XX operations on it. closePort, checkLine and the operations after
// it expect the port to be open (fd >= 0) and the caller to hold the port's lock (its slot's
// in the HandleRegistry). openPort fills a port that no other thread can reach yet, so it
// takes no lock; probePort takes no port at all.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "D2xxTypes.h"

namespace d2xx_tty {

struct Port {
    Port() = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    /// The tty moves with the port; the port moved from is left closed.
    Port(Port&& other) noexcept;
    Port& operator=(Port&& other) noexcept;
    /// Closes the tty if it is still open: a port is dropped without FT_Close when its handle
    /// could not be registered, or when the library's handles go at unload or exit. Nothing
    /// else can reach the port then, so no lock is taken.
    ~Port();

    int fd = -1;
    int deviceNumber = -1;
    std::string path;  ///< as it was opened, to tell the user which tty went away
    /// Set once the line has hung up (device unplugged, pty master closed); from then on
    /// every operation but close fails at once.
    bool hungUp = false;
    FT_ULONG readTimeoutMs = 0;   ///< 0: no timeout
    FT_ULONG writeTimeoutMs = 0;  ///< 0: no timeout
    /// The line's rate as the tty reports it, for how long queued bytes take to go out.
    FT_ULONG baudRate = 9600;
    /// Set when the last write found the tty taking nothing for a whole dead-line bound.
    /// Closing such a tty, unless it is a pty, discards what it holds rather than waiting for
    /// a line that does not drain.
    bool outputStalled = false;
    /// Bytes a write accepted that the tty had no room for yet (PortWrite.h): they go out
    /// before anything written later.
    std::vector<unsigned char> unsent;
    /// Received bytes already taken off the tty: the queue status reads what waits instead of
    /// only counting it, so that a poll that then reads costs one call on the tty, not two.
    /// Reads are served from here first: the bytes from receivedBegin to receivedEnd wait.
    /// Allocated on first use, kReceiveBufferBytes long.
    std::unique_ptr<unsigned char[]> received;
    std::size_t receivedBegin = 0;
    std::size_t receivedEnd = 0;
    /// An epoll set holding the tty, or -1 when none could be made. Once a queue status has
    /// found nothing waiting, the next one asks the set first (askSetFirst): while the tty is
    /// neither readable nor hung up the set answers from its own list, without the read a
    /// tick would otherwise make on an idle line, and the tty is read again once the set has
    /// it ready. A read that finds nothing first waits for bytes the driver is still handing
    /// to the line discipline; the set hears of those once they are handed on, so they are
    /// counted by a later status, never lost.
    int readySet = -1;
    bool askSetFirst = false;
};

/// How many received bytes a port takes off its tty at a time: the tty's own line buffer.
inline constexpr std::size_t kReceiveBufferBytes = 4096;

/// A write waiting for room ends as a dead line (FT_IO_ERROR) once it has made no progress
/// for this long plus the time the bytes queued ahead of it need at the line's rate.
inline constexpr std::chrono::milliseconds kDeadLineFloor{1000};
/// Replaces kDeadLineFloor for every port, so that tests need not wait a second; returns the
/// value it replaces.
std::chrono::milliseconds setDeadLineFloor(std::chrono::milliseconds floor);
/// How long a write may wait for room without progress: `floor` plus the longest frame (12
/// bits) for each of `queuedBytes` at `baudRate` (9600 when 0), rounded up.
std::chrono::milliseconds deadLineBound(FT_DWORD queuedBytes, FT_ULONG baudRate,
                                        std::chrono::milliseconds floor);

/// Opens `path` exclusively in raw mode and stores the descriptor in `port.fd`. On failure
/// `error` holds why, as an errno value: EBUSY when another opener holds the tty, ENOTTY or
/// EISDIR when the path is not a character device.
FT_STATUS openPort(Port& port, const std::string& path, int& error);
/// Whether `path` could be opened right now: 0, or the errno value openPort would give. The
/// tty is opened and locked for a moment, but neither its settings nor its exclusive flag
/// are touched.
int probePort(const std::string& path);
/// Releases the tty: the exclusive flag, the lock and the descriptor.
void closePort(Port& port);

/// FT_IO_ERROR; marks the port hung up when `error` is one a tty gives once its line is gone.
FT_STATUS failIo(Port& port, int error);

/// FT_OK while the line is up; FT_IO_ERROR, without waiting, once it has hung up. Every
/// operation below learns of a hang-up from its own call on the tty and sets `hungUp`; only
/// those that make no such call (a transfer of 0 bytes, a purge of nothing, new timeouts)
/// ask with this.
FT_STATUS checkLine(Port& port);

FT_STATUS readPort(Port& port, unsigned char* buffer, FT_DWORD count, FT_DWORD& got);
/// In PortWrite.cpp: sends nothing and fails, or accepts all `count` bytes (`written`), unless
/// the write timeout runs out first and makes a short write.
FT_STATUS writePort(Port& port, const unsigned char* buffer, FT_DWORD count, FT_DWORD& written);
FT_STATUS queueStatus(Port& port, FT_DWORD& rxBytes);
FT_STATUS purgePort(Port& port, FT_ULONG mask);
FT_STATUS setBaudRate(Port& port, FT_ULONG baudRate);
FT_STATUS setDataCharacteristics(Port& port, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                 FT_UCHAR parity);
FT_STATUS setFlowControl(Port& port, FT_USHORT flowControl, FT_UCHAR xonChar, FT_UCHAR xoffChar);

}  // namespace d2xx_tty
