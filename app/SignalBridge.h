#pragma once
// Termination signals, caught from the first line of main to the process's last instruction,
// and delivered through the event loop, so that the program ends the way its close box ends it
// and every library's clean-up runs (the D2XX library releases the port).

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <vector>

namespace app {

/// Every signal whose default action ends the process, less those whose usual meaning the
/// program keeps: the signals of a fault in the program itself (SIGSEGV, SIGBUS, SIGFPE,
/// SIGILL, SIGTRAP, SIGSYS and abort's SIGABRT) keep their core dump for a debugger, and
/// SIGPIPE and SIGXFSZ are ignored (ignoreWriteFailureSignals). SIGQUIT is among them: its
/// core dump would end the program without the library's clean-up and leave the port locked.
std::vector<int> terminationSignals();

/// Catches the given signals for the rest of the process's life: a repeat, however many and
/// however late (while the program already shuts down), is absorbed. A signal ignored or
/// handled by someone else when the program started (nohup, a preloaded profiler's SIGPROF)
/// is left as it is; one blocked when it started is unblocked. The first call decides; later
/// calls change nothing.
void catchTerminationSignals(const std::vector<int>& signalNumbers = terminationSignals());

/// True once a caught signal has arrived.
bool terminationRequested();

/// While set, a caught signal ends the process at once with status 0, from the handler: for
/// the time before the program holds anything that needs releasing (the command line, Qt's
/// connection to its display). Off by default.
void setEndAtOnce(bool endAtOnce);

/// Announces each caught signal by `received`, one emission per signal, from the event loop;
/// signals that arrived before the bridge was made are announced as soon as the loop runs.
/// One bridge at a time.
class SignalBridge final : public QObject {
    Q_OBJECT
public:
    /// Catches `signalNumbers` if no signals are caught yet (catchTerminationSignals).
    explicit SignalBridge(const std::vector<int>& signalNumbers = terminationSignals(),
                          QObject* parent = nullptr);
    ~SignalBridge() override;
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

    /// False if the signal pipe could not be made; the signals then only set
    /// terminationRequested().
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace app
