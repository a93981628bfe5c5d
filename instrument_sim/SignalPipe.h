#pragma once
// Signals turned into bytes on a pipe for the simulator's event loop.

#include <vector>

namespace instrument_sim {

/// Turns signals into bytes on a pipe, so the event loop handles them in its own time and
/// the handler does nothing but write(). One instance per process; the destructor puts the
/// default dispositions back.
class SignalPipe {
public:
    explicit SignalPipe(std::vector<int> signals);
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    /// Becomes readable when a signal has arrived.
    int readFd() const { return m_readFd; }
    /// The signals that arrived since the last call, in order.
    std::vector<int> take();
    /// Blocks the signals for the rest of the process's life: once the program is on its way
    /// out, more of them (a burst of SIGTERMs) must not end it by their default action when
    /// the destructor puts that back. Pending ones are dropped at exit.
    void holdUntilExit() const;

private:
    int m_readFd = -1;
    int m_writeFd = -1;
    std::vector<int> m_signals;
};

}  // namespace instrument_sim
