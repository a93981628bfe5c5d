/*
 * Forks a child and steers it over two pipes: one brings back a single byte with the result of
 * hold, the other carries no data and releases the child by being closed.
 */
#include "Keeper.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

namespace {

void readByte(int fd, char& byte) {
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

Keeper::Keeper(const char* name, const std::function<bool()>& hold,
               const std::function<void()>& release) {
    int ready[2];
    int releasePipe[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(releasePipe, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        close(ready[0]);
        // Kept open, the child's own write end would hold off the end of file it waits for.
        close(releasePipe[1]);
        prctl(PR_SET_NAME, name);
        const char marker = hold() ? 'y' : 'n';
        if (write(ready[1], &marker, 1) != 1) _exit(1);
        char ignored = 0;
        readByte(releasePipe[0], ignored);
        if (release) release();
        _exit(0);
    }
    // Now a child that dies before answering yields end of file: marker stays 0, m_held false.
    close(ready[1]);
    close(releasePipe[0]);
    m_release = releasePipe[1];
    char marker = 0;
    if (m_pid > 0) readByte(ready[0], marker);
    close(ready[0]);
    m_held = marker == 'y';
}

Keeper::~Keeper() {
    // Before waitpid, which would otherwise block on a child still waiting in readByte.
    if (m_release >= 0) close(m_release);
    if (m_pid > 0) {
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace test_support
