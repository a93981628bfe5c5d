#pragma once
// A descriptor with one owner, who closes it: moving the owner hands the descriptor on, and
// the owner moved from holds none.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace d2xx_tty {

class UniqueDescriptor {
public:
    UniqueDescriptor() = default;
    explicit UniqueDescriptor(int fd) : m_fd(fd) {}
    UniqueDescriptor(UniqueDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
    ~UniqueDescriptor() { reset(); }

    /// The descriptor, or -1 when none is held.
    int get() const { return m_fd; }
    bool holds() const { return m_fd >= 0; }
    /// Closes the descriptor held, if any, and holds `fd` instead. Linux releases a descriptor
    /// even when its close fails, so there is nothing to retry.
    void reset(int fd = -1) {
        if (m_fd >= 0) close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

/// `fd` itself, or a copy of it above the standard streams with `fd` closed; -1 (errno set) when
/// no copy could be made, `fd` closed too. A descriptor the library keeps on 0, 1 or 2 would
/// take the place of a closed standard stream, and whatever the program writes to that stream
/// would reach the tty.
inline int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

}  // namespace d2xx_tty
