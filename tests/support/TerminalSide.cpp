/*
 * Holds one end of a tty line for a test through a non-blocking descriptor. The constructor opens
 * it and, unless told to leave the line as found, makes it raw; the transfer methods then
 * alternate between poll() and a read or write. Each call sets one kPatience deadline for all its
 * rounds, so a trickle of bytes cannot extend it. On time-out or hang-up the readers return what
 * they have so far instead of an error.
 */
#include "TerminalSide.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace test_support {
TerminalSide::TerminalSide(const std::string& path, Mode mode) {
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        // Saved at once, because a later library call may overwrite errno.
        m_openError = errno;
        return;
    }
    if (mode == Mode::AsFound) return;
    termios attributes{};
    if (tcgetattr(m_fd, &attributes) == 0) {
        cfmakeraw(&attributes);
        tcsetattr(m_fd, TCSANOW, &attributes);
    }
}

TerminalSide::~TerminalSide() {
    close();
}

// Resetting m_fd to -1 makes a second call do nothing, so the destructor can follow an explicit
// close().
void TerminalSide::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool TerminalSide::write(std::string_view bytes) {
    const Clock::time_point deadline = Clock::now() + kPatience;
    while (!bytes.empty()) {
        const ssize_t count = ::write(m_fd, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        // A full line (EAGAIN) or an interrupting signal is no failure: both go on to poll() for
        // room and try again.
        if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd waiting{m_fd, POLLOUT, 0};
        if (poll(&waiting, 1, remainingMs(deadline)) <= 0) return false;
    }
    return true;
}

// Reads one byte at a time so that nothing after the terminator is taken; those bytes stay queued
// for the next call.
std::string TerminalSide::readUntil(std::string_view terminator, std::size_t most) {
    const Clock::time_point deadline = Clock::now() + kPatience;
    std::string received;
    while (received.size() < most && !std::string_view(received).ends_with(terminator)) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (poll(&waiting, 1, remainingMs(deadline)) <= 0) break;
        char byte;
        const ssize_t count = ::read(m_fd, &byte, 1);
        if (count == 1) {
            received += byte;
        } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return received;
}

// Never asks for more than is still missing: for 5000 bytes the first read wants 4096 and, if that
// is filled, the next 904.
std::string TerminalSide::readExactly(std::size_t count) {
    const Clock::time_point deadline = Clock::now() + kPatience;
    std::string received;
    char buffer[4096];
    while (received.size() < count) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (poll(&waiting, 1, remainingMs(deadline)) <= 0) break;
        const std::size_t want = std::min(sizeof buffer, count - received.size());
        const ssize_t got = ::read(m_fd, buffer, want);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return received;
}

// poll() reports POLLHUP even though only POLLIN is requested. Waiting bytes are read and dropped,
// since they would otherwise wake poll() again at once.
bool TerminalSide::waitForHangUp() {
    const Clock::time_point deadline = Clock::now() + kPatience;
    for (;;) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (poll(&waiting, 1, remainingMs(deadline)) <= 0) return false;
        if ((waiting.revents & POLLHUP) != 0) return true;
        char buffer[256];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno == EIO)) return true;
    }
}

std::string linkTarget(const std::string& path) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(path, error);
    return error ? std::string() : target.string();
}

}  // namespace test_support
