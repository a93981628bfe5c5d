// Windows asks a windowed program to end through its windows, not by signals: at the end of
// the session every top-level window receives WM_QUERYENDSESSION, then WM_ENDSESSION, and the
// process is ended once they are answered. The bridge announces WM_ENDSESSION as a received
// request and ends the program with status 0 before answering it.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <cstdio>

#include "SignalBridge.h"

namespace app {

namespace {

bool g_requested = false;

class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(SignalBridge& bridge) : m_bridge(bridge) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        // wParam FALSE: the session goes on after all.
        if (msg->message != WM_ENDSESSION || msg->wParam == FALSE) return false;
        g_requested = true;
        emit m_bridge.received(0);
        // Windows ends the process as soon as this message is answered, so the program ends
        // here, as its close box would end it; the libraries' DLLs still get their detach.
        std::fflush(nullptr);
        ExitProcess(0);
    }

private:
    SignalBridge& m_bridge;
};

SessionEndFilter* g_filter = nullptr;

}  // namespace

// A windowed program has no console whose Ctrl+C or close would send it a signal.
std::vector<int> terminationSignals() {
    return {};
}

void catchTerminationSignals(const std::vector<int>&) {}

bool terminationRequested() {
    return g_requested;
}

// Nothing can ask the program to end before its window exists.
void setEndAtOnce(bool) {}

SignalBridge::SignalBridge(const std::vector<int>&, QObject* parent) : QObject(parent) {
    if (g_filter != nullptr || QCoreApplication::instance() == nullptr) return;
    g_filter = new SessionEndFilter(*this);
    QCoreApplication::instance()->installNativeEventFilter(g_filter);
}

SignalBridge::~SignalBridge() {
    if (g_filter == nullptr) return;
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(g_filter);
    delete g_filter;
    g_filter = nullptr;
}

void SignalBridge::drain() {}

}  // namespace app
