/*
 * Starts a child with fork and exec, then hands its owner two descriptors to poll: one for its
 * output and one that signals its end. A positive m_pid means a child that has not been reaped;
 * reap() and stop() both clear it, so later calls do nothing and no signal can reach a reused pid.
 * start() expects an object without a child, because it overwrites all three fields.
 */
#include "QemuProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qemu_host {

namespace {
constexpr int kGraceMs = 5000;
}

QemuProcess::~QemuProcess() {
    stop();
    if (m_console >= 0) close(m_console);
}

bool QemuProcess::start(const std::vector<std::string>& argv, const std::string& stderrPath,
                        std::string& error) {
    int console[2];
    if (pipe2(console, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const int errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Built before the fork, so the child allocates nothing. The pointers borrow from `argv`.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would come;
        // a changed parent pid reveals that.
        if (getppid() != parent) _exit(127);
        dup2(nullFd, STDIN_FILENO);
        dup2(console[1], STDOUT_FILENO);
        if (errFd >= 0) dup2(errFd, STDERR_FILENO);
        // A failed exec is not reported through `error`: start() still succeeds and the child ends
        // with status 127.
        execvp(args[0], args.data());
        _exit(127);
    }
    // Saved at once, since the close calls below may change errno.
    const int forkError = errno;
    // While the parent held this write end, reading the console would never reach end of file.
    close(console[1]);
    if (errFd >= 0) close(errFd);
    if (nullFd >= 0) close(nullFd);
    if (pid < 0) {
        close(console[0]);
        error = std::string("fork: ") + std::strerror(forkError);
        return false;
    }
    m_pid = pid;
    m_console = console[0];
    fcntl(m_console, F_SETFL, fcntl(m_console, F_GETFL) | O_NONBLOCK);
    // glibc 2.36 declares pidfd_open without C linkage for C++.
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (m_pidfd < 0) {
        error = std::string("pidfd_open: ") + std::strerror(errno);
        // Without a pidfd stop() has nothing to wait on, so SIGKILL follows SIGTERM almost at
        // once.
        stop();
        return false;
    }
    return true;
}

bool QemuProcess::reap(int& status) {
    if (m_pid <= 0) return false;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done != m_pid) return false;
    m_pid = -1;
    close(m_pidfd);
    m_pidfd = -1;
    return true;
}

void QemuProcess::stop() {
    if (m_pid <= 0) return;
    int status = 0;
    if (reap(status)) return;
    kill(m_pid, SIGTERM);
    if (m_pidfd >= 0) {
        pollfd entry{m_pidfd, POLLIN, 0};
        // Only an interrupted poll repeats, with the full grace period again; an exit or a timeout
        // leaves the loop.
        while (poll(&entry, 1, kGraceMs) < 0 && errno == EINTR) {
        }
    }
    if (reap(status)) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (m_pidfd >= 0) close(m_pidfd);
    m_pidfd = -1;
}

}  // namespace qemu_host
