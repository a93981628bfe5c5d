/*
 * Compares the bytes due since a start time with the bytes sent. A caller asks for the allowance,
 * sends, and reports the amount through spend(); otherwise the same bytes are granted again. Both
 * queries first settle the account, which limits the backlog and moves the start time forward.
 */
#include "Pacer.h"

#include <algorithm>

namespace instrument_sim {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
constexpr std::uint64_t kMaxStep = 4096;

}  // namespace

// A rate of 1000 gives a step of 20 and a backlog of 100. Each initializer uses the members before
// it, so their declaration order matters.
Pacer::Pacer(std::uint32_t bytesPerSecond)
    : m_rate(std::max<std::uint64_t>(bytesPerSecond, 1)),
      m_step(std::clamp<std::uint64_t>(m_rate / 50, 1, kMaxStep)),
      m_maxBacklog(std::max(m_rate / 10, m_step)) {}

void Pacer::restart(Clock::time_point now) {
    m_start = now;
    m_sent = 0;
}

std::size_t Pacer::allowance(Clock::time_point now) {
    settle(now);
    const std::uint64_t due = dueBytes(now);
    return due > m_sent ? static_cast<std::size_t>(due - m_sent) : 0;
}

void Pacer::spend(std::size_t count) {
    m_sent += count;
}

Pacer::Clock::duration Pacer::timeToNextStep(Clock::time_point now) {
    settle(now);
    // The wait is rounded up to a whole nanosecond, so waking then does not fall just short of the
    // step.
    const std::uint64_t needed = m_sent + m_step;
    if (dueBytes(now) >= needed) return Clock::duration::zero();
    // settle() keeps m_sent below about one second's worth, so this cannot overflow.
    const std::uint64_t nanos = (needed * kNanosPerSecond + m_rate - 1) / m_rate;
    const Clock::time_point due = m_start + std::chrono::nanoseconds(nanos);
    return std::max(due - now, Clock::duration::zero());
}

// Whole seconds and the remainder are multiplied separately to keep the products within 64 bits.
std::uint64_t Pacer::dueBytes(Clock::time_point now) const {
    if (now <= m_start) return 0;
    const auto elapsed =
        static_cast<std::uint64_t>(std::chrono::nanoseconds(now - m_start).count());
    return m_rate * (elapsed / kNanosPerSecond) +
           m_rate * (elapsed % kNanosPerSecond) / kNanosPerSecond;
}

void Pacer::settle(Clock::time_point now) {
    const std::uint64_t due = dueBytes(now);
    // At rate 1000 with 5000 due and none sent, m_sent becomes 4900. The start then moves 4
    // seconds, leaving 900 sent of 1000 due: still 100 allowed.
    if (due > m_sent + m_maxBacklog) m_sent = due - m_maxBacklog;
    // Move the origin on by whole seconds already paid for, keeping the numbers small.
    const std::uint64_t seconds = m_sent / m_rate;
    if (seconds > 0) {
        m_start += std::chrono::seconds(seconds);
        m_sent -= seconds * m_rate;
    }
}

}  // namespace instrument_sim
