#pragma once
// Waiting on a descriptor against a deadline on the monotonic clock.

#include <chrono>

#include "D2xxTypes.h"

namespace d2xx_tty {

/// When an operation has to give up: a D2XX timeout (in ms, 0 for none) started now, or a
/// given moment.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(FT_ULONG timeoutMs);
    explicit Deadline(Clock::time_point end) : m_unbounded(false), m_end(end) {}

    /// Milliseconds left for poll(), rounded up; -1 when there is no deadline.
    int remainingMs() const;
    bool expired() const { return remainingMs() == 0; }
    /// Whichever of the two comes first.
    Deadline earlier(const Deadline& other) const;

private:
    bool m_unbounded;
    Clock::time_point m_end;
};

enum class WaitResult { Ready, TimedOut, HungUp, Interrupted, Failed };

/// Whether a signal handler that runs during the wait ends it (Interrupted) or the wait
/// carries on.
enum class OnSignal { KeepWaiting, StopWaiting };

/// Polls `fd` for `events` until ready or the deadline; a hang-up or error condition on the
/// descriptor wins over readiness.
WaitResult waitFor(int fd, short events, const Deadline& deadline,
                   OnSignal onSignal = OnSignal::KeepWaiting);

/// Whether the descriptor reports hang-up or error right now, without waiting.
bool lineDown(int fd);

}  // namespace d2xx_tty
