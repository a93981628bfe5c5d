/*
 * Turns a Deadline into poll() timeouts: waitFor asks it for the time left before every poll, so a
 * wait restarted after a signal or an early return still ends at the same moment.
 */
#include "TtyWait.h"

#include <poll.h>

#include <cerrno>
#include <climits>

namespace d2xx_tty {

namespace {
constexpr short kDownEvents = POLLHUP | POLLERR | POLLNVAL;
}

Deadline::Deadline(FT_ULONG timeoutMs)
    : m_unbounded(timeoutMs == 0), m_end(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

int Deadline::remainingMs() const {
    if (m_unbounded) return -1;
    const auto left = m_end - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up because 0 means expired: with 0.3 ms left, poll gets 1 ms instead of returning at
    // once.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // A longer wait is cut to INT_MAX ms; waitFor polls again until the deadline itself has
    // passed.
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

Deadline Deadline::earlier(const Deadline& other) const {
    if (m_unbounded) return other;
    if (other.m_unbounded) return *this;
    return m_end <= other.m_end ? *this : other;
}

WaitResult waitFor(int fd, short events, const Deadline& deadline, OnSignal onSignal) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, deadline.remainingMs());
        if (ready < 0) {
            if (errno != EINTR) return WaitResult::Failed;
            if (onSignal == OnSignal::StopWaiting) return WaitResult::Interrupted;
            continue;
        }
        if (ready == 0) {
            if (deadline.expired()) return WaitResult::TimedOut;
            continue;  // poll rounds its timeout; wait out what is left
        }
        if ((entry.revents & kDownEvents) != 0) return WaitResult::HungUp;
        return WaitResult::Ready;
    }
}

bool lineDown(int fd) {
    // With no events requested, poll still reports the down conditions, so waiting input alone
    // gives false.
    pollfd entry{fd, 0, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & kDownEvents) != 0;
}

}  // namespace d2xx_tty
