#pragma once
// The QEMU child process: its console on a pipe, its end on a pidfd, and a stop that always
// reaps it. It dies with the driver too (parent-death signal), so that a killed test run
// leaves no emulator behind.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qemu_host {

class QemuProcess {
public:
    QemuProcess() = default;
    QemuProcess(const QemuProcess&) = delete;
    QemuProcess& operator=(const QemuProcess&) = delete;
    ~QemuProcess();

    /// Runs `argv` with stdin on /dev/null, stdout (the guest console) on a pipe and stderr
    /// appended to `stderrPath`. On failure returns false and says why in `error`.
    bool start(const std::vector<std::string>& argv, const std::string& stderrPath,
               std::string& error);

    /// Non-blocking.
    int consoleFd() const { return m_console; }
    /// Readable once the process has ended.
    int exitFd() const { return m_pidfd; }
    bool running() const { return m_pid > 0; }

    /// Reaps the process if it has ended; returns whether it has, with its wait status.
    bool reap(int& status);
    /// Ends the process (SIGTERM, then SIGKILL after a grace period) and reaps it.
    void stop();

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_console = -1;
};

}  // namespace qemu_host
