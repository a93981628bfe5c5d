#pragma once
// The simulated instrument's command set: received bytes in, answer bytes out, no I/O.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "ReplyQueue.h"

namespace instrument_sim {

/// How a received line ended up: taken as a command (run now or once answers have room),
/// cut off for being too long (answered with an error), or dropped unanswered because too
/// many commands were already waiting.
enum class LineKind { Command, Overlong, Dropped };

/// The instrument's command set, with no I/O of its own: the terminal's bytes go in through
/// feed(), the answer bytes come out through pendingOutput() and consumeOutput().
///
/// A line ends at CR; LF is dropped wherever it appears. The command word (up to the first
/// space, leading blanks skipped) is matched without regard to case. Every answer ends with
/// CR LF; a blank line gets none.
///
/// Like a device on a line without flow control it takes every byte it is given: it cannot
/// make the terminal wait. A command that arrives while the answer queue is full waits, up
/// to kMaxWaitingLines of them; one arriving beyond that is dropped and reported to the
/// line observer. Memory stays bounded either way.
class CommandInterpreter {
public:
    static constexpr std::size_t kMaxLineLength = 256;
    static constexpr std::size_t kMaxWaitingLines = 64;
    static constexpr std::uint32_t kMaxStreamLines = 100000;
    static constexpr std::string_view kIdentity = "KORVANE VELMORA-SIM,SN 0001,FW 1.0";

    using LineObserver = std::function<void(LineKind kind, std::string_view line)>;

    CommandInterpreter();

    /// Told about every line as it arrives, blank ones included, before it is answered:
    /// once per line, with how it ended up (an overlong line when byte 257 arrives).
    void setLineObserver(LineObserver observer) { m_observer = std::move(observer); }

    /// Takes all of `bytes`.
    void feed(std::string_view bytes);
    /// Commands received but not yet run, because the answer queue was full.
    std::size_t waitingLines() const { return m_waiting.size(); }

    /// Queues bytes to be sent exactly as given. False, and nothing queued, when full.
    bool queueRaw(std::string bytes);

    bool hasOutput() const { return !m_replies.empty(); }
    /// The next answer bytes to write; empty when there are none.
    std::string_view pendingOutput() { return m_replies.front(); }
    /// Also runs waiting commands as the answers make room for theirs.
    void consumeOutput(std::size_t count);
    /// Memory held for input, waiting commands and answers, in bytes.
    std::size_t bufferedBytes() const;

    /// Drops every queued answer and waiting command, and answers nothing more until
    /// reset(); lines fed meanwhile are still seen by the observer. A half-received line
    /// is kept.
    void discardOutput();
    /// Forgets a half-received line, every waiting command and every queued answer (the
    /// terminal went away), and answers again.
    void reset();

private:
    struct WaitingLine {
        std::string text;
        bool overlong = false;
    };
    void lineArrived(bool overlong);
    void runWaiting();
    void run(const WaitingLine& line);
    void execute(std::string_view line);
    void reply(std::string_view text);

    ReplyQueue m_replies;
    std::deque<WaitingLine> m_waiting;
    std::string m_line;
    bool m_discarding = false;
    bool m_muted = false;
    LineObserver m_observer;
};

}  // namespace instrument_sim
