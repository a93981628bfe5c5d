/*
 * Turns process signals into Qt signals through a pipe: the handler writes the signal's number as
 * one byte, and a socket notifier lets the event loop read it back and emit received. The handlers
 * reach the pipe through g_writeEnd, so they are installed after it is made and removed before it
 * is closed.
 */
#include "SignalBridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace app {

namespace {

volatile sig_atomic_t g_writeEnd = -1;

extern "C" void onSignal(int signalNumber) {
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds enough to end the program.
    [[maybe_unused]] const ssize_t written = write(g_writeEnd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalBridge::SignalBridge(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalBridge::drain);
    for (const int number : signalNumbers) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        // SA_RESETHAND makes the handler one-shot: a first SIGTERM goes through the pipe, a second
        // takes the default action and ends the process even if the loop is stuck.
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // sa_flags is an int and SA_RESETHAND its sign bit: the bit pattern is what counts.
        action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
        if (sigaction(number, &action, nullptr) == 0) m_caught.push_back(number);
    }
}

SignalBridge::~SignalBridge() {
    for (const int number : m_caught) signal(number, SIG_DFL);
    m_notifier.reset();
    if (m_readEnd >= 0) {
        close(g_writeEnd);
        close(m_readEnd);
        g_writeEnd = -1;
    }
}

void SignalBridge::drain() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = read(m_readEnd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        // Both ends are non-blocking, so an empty pipe gives EAGAIN and ends the loop here.
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) emit received(bytes[i]);
    }
}

}  // namespace app
