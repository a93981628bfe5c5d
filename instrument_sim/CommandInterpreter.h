#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "ReplyQueue.h"

namespace instrument_sim {

/// How a received line ended up: run as a command, or thrown away for being too long.
enum class LineKind { Command, Overlong };

/// The instrument's command set, with no I/O of its own: the terminal's bytes go in through
/// feed(), the answer bytes come out through pendingOutput() and consumeOutput().
///
/// A line ends at CR; LF is dropped wherever it appears. The command word (up to the first
/// space, leading blanks skipped) is matched without regard to case. Every answer ends with
/// CR LF; a blank line gets none.
class CommandInterpreter {
public:
    static constexpr std::size_t kMaxLineLength = 256;
    static constexpr std::uint32_t kMaxStreamLines = 100000;
    static constexpr std::string_view kIdentity = "KORVANE VELMORA-SIM,SN 0001,FW 1.0";

    using LineObserver = std::function<void(LineKind kind, std::string_view line)>;

    CommandInterpreter();

    /// Told about every line that ends, blank ones included, before it is answered.
    void setLineObserver(LineObserver observer) { m_observer = std::move(observer); }

    /// Takes bytes until the answer queue is full and returns how many it took; the caller
    /// offers the rest again once output has drained (see acceptsInput()).
    std::size_t feed(std::string_view bytes);
    bool acceptsInput() const { return !m_replies.full(); }

    /// Queues bytes to be sent exactly as given. False, and nothing queued, when full.
    bool queueRaw(std::string bytes);

    bool hasOutput() const { return !m_replies.empty(); }
    /// The next answer bytes to write; empty when there are none.
    std::string_view pendingOutput() { return m_replies.front(); }
    void consumeOutput(std::size_t count) { m_replies.consume(count); }
    /// Memory held for input and answers, in bytes.
    std::size_t bufferedBytes() const { return m_replies.bufferedBytes() + m_line.capacity(); }

    /// Drops every queued answer but keeps a half-received line.
    void discardOutput() { m_replies.clear(); }
    /// Forgets a half-received line and every queued answer (the terminal went away).
    void reset();

private:
    void execute(std::string_view line);
    void reply(std::string_view text);

    ReplyQueue m_replies;
    std::string m_line;
    bool m_discarding = false;
    LineObserver m_observer;
};

}  // namespace instrument_sim
