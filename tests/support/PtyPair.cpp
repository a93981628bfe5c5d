/*
 * Opens a pseudo-terminal in raw mode and moves bytes through its non-blocking master, with poll()
 * limiting how long a transfer may stall. The constructor leaves the slave unopened and keeps only
 * its path for others to open. write and read loop over partial transfers against a single
 * deadline, until closeMaster gives up the descriptor they share. The remaining helpers set up
 * what surrounds such a line: an environment variable, a symlink and byte patterns to send.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "Deadline.h"

namespace test_support {

namespace {

[[noreturn]] void fail(const char* what) {
    // Reads errno, so it must be called directly after the call that failed.
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyPair::PtyPair() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) fail("posix_openpt");
    // The slave cannot be opened until it has been granted and unlocked.
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) fail("unlockpt");
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0) fail("ptsname_r");
    m_slavePath = name;
    termios t{};
    if (tcgetattr(m_master, &t) != 0) fail("tcgetattr");
    // Raw mode turns off echo, line editing and newline translation, which would alter binary data
    // on its way through.
    cfmakeraw(&t);
    if (tcsetattr(m_master, TCSANOW, &t) != 0) fail("tcsetattr");
    // Without O_NONBLOCK a full or empty line would block inside write or read, and the deadlines
    // there would never be looked at.
    if (fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0) fail("fcntl");
}

PtyPair::~PtyPair() {
    closeMaster();
}

bool PtyPair::write(const Bytes& bytes) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd entry{m_master, POLLOUT, 0};
            if (poll(&entry, 1, remainingMs(end)) <= 0) return false;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

Bytes PtyPair::read(std::size_t count, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    // Sized for the full request and cut to what came at the end, so a result shorter than `count`
    // means a timeout, a hang-up or an error.
    Bytes got(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_master, got.data() + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd entry{m_master, POLLIN, 0};
            if (poll(&entry, 1, remainingMs(end)) <= 0) break;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    got.resize(done);
    return got;
}

void PtyPair::closeMaster() {
    if (m_master >= 0) close(m_master);
    // Makes a second call harmless, such as the destructor's after a test has hung up.
    m_master = -1;
}

ScopedPorts::ScopedPorts(const std::string& value) {
    // Copied before setenv, which may invalidate the pointer. An unset variable stays distinct
    // from an empty one, so the destructor knows whether to unset it.
    if (const char* previous = getenv("D2XX_PORTS")) m_previous = previous;
    setenv("D2XX_PORTS", value.c_str(), 1);
}

ScopedPorts::~ScopedPorts() {
    if (m_previous) {
        setenv("D2XX_PORTS", m_previous->c_str(), 1);
    } else {
        unsetenv("D2XX_PORTS");
    }
}

void pointSymlink(const std::filesystem::path& link, const std::filesystem::path& target) {
    const std::filesystem::path staging = link.string() + ".new";
    // A staging link left by an interrupted run would make create_symlink fail.
    std::filesystem::remove(staging);
    std::filesystem::create_symlink(target, staging);
    // rename swaps the link atomically, so a reader finds the old target or the new one, never a
    // gap.
    std::filesystem::rename(staging, link);
}

Bytes allByteValues() {
    Bytes bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

Bytes patternBytes(std::size_t count) {
    Bytes bytes(count);
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is
    // 1793 & 0xff = 1.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

}  // namespace test_support
