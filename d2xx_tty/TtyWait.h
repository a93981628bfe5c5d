#pragma once
// Waiting on a descriptor against a deadline on the monotonic clock.

#include <chrono>

#include "D2xxTypes.h"

namespace d2xx_tty {

/// When an operation with a D2XX timeout (in ms, 0 for none) started now has to give up.
class Deadline {
public:
    explicit Deadline(FT_ULONG timeoutMs);

    /// Milliseconds left for poll(), rounded up; -1 when there is no deadline.
    int remainingMs() const;
    bool expired() const { return remainingMs() == 0; }

private:
    bool m_unbounded;
    std::chrono::steady_clock::time_point m_end;
};

enum class WaitResult { Ready, TimedOut, HungUp, Failed };

/// Polls `fd` for `events` until ready or the deadline; a hang-up or error condition on the
/// descriptor wins over readiness.
WaitResult waitFor(int fd, short events, const Deadline& deadline);

/// Whether the descriptor reports hang-up or error right now, without waiting.
bool lineDown(int fd);

}  // namespace d2xx_tty
