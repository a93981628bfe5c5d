/*
 * Carries termination signals from a handler to the event loop through a pipe that, like the
 * handlers, stays when a bridge goes. The handler either ends the process at once or records the
 * request and writes the signal's number as a byte. A SignalBridge adds the notifier that reads
 * those bytes and emits received, so signals caught earlier wait in the pipe for it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "SignalBridge.h"

namespace app {

namespace {

// The pipe lives as long as the process: a signal can come at any moment up to its end.
int g_readEnd = -1;
volatile sig_atomic_t g_writeEnd = -1;
volatile sig_atomic_t g_requested = 0;
volatile sig_atomic_t g_endAtOnce = 0;
std::atomic_flag g_installed = ATOMIC_FLAG_INIT;

extern "C" void onSignal(int signalNumber) {
    // _exit may be called from a signal handler, unlike exit; buffered stdio output is not
    // flushed.
    if (g_endAtOnce != 0) _exit(0);
    // Set before the write, so the request is known by the time received is emitted, and also when
    // there is no pipe and the write to -1 fails.
    g_requested = 1;
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds enough to end the program.
    [[maybe_unused]] const ssize_t written = write(g_writeEnd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

std::vector<int> terminationSignals() {
    std::vector<int> numbers = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) numbers.push_back(number);
    return numbers;
}

void catchTerminationSignals(const std::vector<int>& signalNumbers) {
    if (g_installed.test_and_set()) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_readEnd = ends[0];
        g_writeEnd = ends[1];
    }
    sigset_t caught;
    sigemptyset(&caught);
    for (const int number : signalNumbers) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // The other listed signals are held off while the handler runs, so they cannot nest inside
        // it.
        for (const int other : signalNumbers) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        // Only signals really taken over are unblocked below; the rest keep the mask they came
        // with.
        if (sigaction(number, &action, nullptr) == 0) sigaddset(&caught, number);
    }
    // A parent may hand down a blocked SIGTERM; left blocked, nothing could ask the program to
    // end.
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

bool terminationRequested() {
    return g_requested != 0;
}

void setEndAtOnce(bool endAtOnce) {
    g_endAtOnce = endAtOnce ? 1 : 0;
}

SignalBridge::SignalBridge(const std::vector<int>& signalNumbers, QObject* parent)
    : QObject(parent) {
    catchTerminationSignals(signalNumbers);
    if (g_readEnd < 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalBridge::drain);
}

SignalBridge::~SignalBridge() = default;

// With 100 bytes waiting, the reads return 64, then 36, then fail with EAGAIN, which ends the
// loop.
void SignalBridge::drain() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = read(g_readEnd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) emit received(bytes[i]);
    }
}

}  // namespace app
