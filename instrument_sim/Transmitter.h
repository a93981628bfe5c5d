#pragma once
// What goes on the line next: answers, or the background lines between them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CommandInterpreter.h"
#include "Pacer.h"

namespace instrument_sim {

/// What the instrument sends when nobody asked.
enum class Background {
    None,
    Flood,  ///< numbered lines, as fast as the line takes them
    Rate,   ///< numbered lines at a fixed average byte rate
};

/// Chooses what goes on the line next: answers from the interpreter, or background lines.
/// The two only meet at line boundaries, so an answer never lands inside a background line.
/// Answers are never paced; the rate applies to background bytes only.
class Transmitter {
public:
    using Clock = std::chrono::steady_clock;

    Transmitter(CommandInterpreter& interpreter, Background background,
                std::uint32_t bytesPerSecond);

    /// Bytes that may be written at `now`; empty when nothing is due. Stays valid until the
    /// next call to any member.
    std::string_view next(Clock::time_point now);
    /// Records that the first `count` bytes of the last next() went out.
    void consume(std::size_t count);
    /// When next() is empty only because of the rate: how long until it is worth trying.
    std::optional<Clock::duration> waitHint(Clock::time_point now);
    /// Drops a half-sent background batch and starts the pacing afresh (new terminal).
    void restart(Clock::time_point now);

private:
    enum class Source { None, Answer, Background };
    std::string_view backgroundBytes(Clock::time_point now);

    CommandInterpreter& m_interpreter;
    Background m_background;
    Pacer m_pacer;
    std::string m_batch;
    std::size_t m_batchOffset = 0;
    std::uint32_t m_lineNumber = 1;
    Source m_lastSource = Source::None;
};

}  // namespace instrument_sim
