/*
 * Installs one handler for a set of signals; it writes each signal's number as a byte to a pipe,
 * which take() later reads empty. The handler finds the pipe through g_writeFd, so the constructor
 * sets that before installing the handler, and the destructor restores the default actions before
 * it resets g_writeFd and closes the pipe.
 */
#include "SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace instrument_sim {
namespace {

volatile sig_atomic_t g_writeFd = -1;

extern "C" void onSignal(int number) {
    // write() may change errno while the interrupted code is still about to read its own value.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

void makeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "signal pipe flags");
    }
}

}  // namespace

SignalPipe::SignalPipe(std::vector<int> signals) : m_signals(std::move(signals)) {
    int fds[2];
    if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // A non-blocking read end lets take() stop once the pipe is empty; a non-blocking write end
    // keeps the handler from hanging on a full one.
    makeNonBlocking(m_readFd);
    makeNonBlocking(m_writeFd);
    g_writeFd = m_writeFd;

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : m_signals) sigaction(number, &action, nullptr);
}

SignalPipe::~SignalPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : m_signals) sigaction(number, &action, nullptr);
    g_writeFd = -1;
    close(m_readFd);
    close(m_writeFd);
}

void SignalPipe::holdUntilExit() const {
    sigset_t held;
    sigemptyset(&held);
    for (const int number : m_signals) sigaddset(&held, number);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

std::vector<int> SignalPipe::take() {
    std::vector<int> arrived;
    unsigned char bytes[64];
    for (;;) {
        const ssize_t count = read(m_readFd, bytes, sizeof bytes);
        if (count <= 0) break;
        arrived.insert(arrived.end(), bytes, bytes + count);
    }
    return arrived;
}

}  // namespace instrument_sim
