#pragma once
// Termination signals delivered through the event loop, so that the program ends the way its
// close box ends it and every library's clean-up runs (the D2XX library releases the port).

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <vector>

namespace app {

/// While it lives, the given signals are caught and announced by `received`, one emission per
/// signal, from the event loop. A signal ignored when the program started (nohup) stays
/// ignored. Each handler is taken away as it fires, so a second signal of the same number ends
/// the program the hard way should the first not manage to. One bridge per process.
class SignalBridge final : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT, SIGHUP},
                          QObject* parent = nullptr);
    ~SignalBridge() override;
    SignalBridge(const SignalBridge&) = delete;
    SignalBridge& operator=(const SignalBridge&) = delete;

    /// False if the pipe could not be made; the signals then keep their default action.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void drain();

    int m_readEnd = -1;
    std::vector<int> m_caught;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace app
