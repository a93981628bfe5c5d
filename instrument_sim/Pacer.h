#pragma once
// Pacing of the background lines at a fixed average byte rate.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace instrument_sim {

/// Spreads bytes over time at a fixed average rate. Time the writer could not use (the
/// reader was slow) is forgiven beyond a tenth of a second's worth, so a stalled reader is
/// not answered with a burst.
class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    /// bytesPerSecond must be at least 1.
    explicit Pacer(std::uint32_t bytesPerSecond);

    void restart(Clock::time_point now);
    /// Bytes that may be sent at `now`.
    std::size_t allowance(Clock::time_point now);
    void spend(std::size_t count);
    /// How long until allowance() reaches wakeStep().
    Clock::duration timeToNextStep(Clock::time_point now);
    /// The amount worth waking up for: about a fiftieth of a second's worth, at least 1 byte.
    std::size_t wakeStep() const { return m_step; }

private:
    std::uint64_t dueBytes(Clock::time_point now) const;
    void settle(Clock::time_point now);

    std::uint64_t m_rate;
    std::uint64_t m_step;
    std::uint64_t m_maxBacklog;
    Clock::time_point m_start{};
    std::uint64_t m_sent = 0;
};

}  // namespace instrument_sim
