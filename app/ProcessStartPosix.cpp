/*
 * Prepares the process for output on POSIX by filling closed standard descriptors from /dev/null
 * and ignoring two write-failure signals. The filling has to come before other code opens a
 * descriptor, which could otherwise be given 0, 1 or 2.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "ProcessStart.h"

namespace app {

namespace {

bool isClosed(int fd) {
    return fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

}  // namespace

ClosedAtStart openMissingStandardDescriptors() {
    ClosedAtStart closed;
    bool* const flags[] = {&closed.standardInput, &closed.standardOutput, &closed.standardError};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!isClosed(fd)) continue;
        *flags[fd] = true;
        // Those below fd are open by now, so the lowest free descriptor is fd itself.
        const int opened = open("/dev/null", O_RDWR);
        // If the open failed, fd stays closed but is still flagged in the result.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return closed;
}

bool messageBoxReplacesClosedOutput() {
    return false;
}

void ignoreWriteFailureSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace app
