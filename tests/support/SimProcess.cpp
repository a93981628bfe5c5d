/*
 * Runs the simulator as a child, feeding its input through one pipe and collecting its output and
 * errors through another. readSome is where the log comes in: it cuts the bytes into lines and
 * files each one twice, in m_all for the transcript and in m_unclaimed for waitForLine to hand out
 * once. The waiting methods call it under a deadline, so the log keeps draining while a test
 * waits. m_pid, m_input and m_output drop to -1 when the child is reaped or a pipe end is closed,
 * and later calls test for that.
 */
#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "ChildProcess.h"
#include "TerminalSide.h"

namespace test_support {

SimProcess::SimProcess(const std::vector<std::string>& arguments, SpawnOptions options) {
    const auto closed = [&](int fd) {
        return std::find(options.closedDescriptors.begin(), options.closedDescriptors.end(), fd) !=
               options.closedDescriptors.end();
    };
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the writing
    // end of its own input, it would never see end of file there. The dup2 actions below make
    // copies without the flag.
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Indexed by descriptor number: 0 reads from toChild, while 1 and 2 share fromChild, so both
    // streams land in one log.
    const int sources[] = {toChild[0], fromChild[1], fromChild[1]};
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (closed(fd)) {
            posix_spawn_file_actions_addclose(&actions, fd);
        } else if (fd == STDOUT_FILENO && !options.standardOutputFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, fd, options.standardOutputFile.c_str(),
                                             O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, sources[fd], fd);
        }
    }
    // A runner started under nohup, or from a shell's background job, passes ignored
    // signals on; the child must not inherit them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    // The handling of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set to
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // A signal taken out of the set is not reset, so if this process ignores it, the child does
    // too.
    for (const int number : options.inheritedSignals) sigdelset(&all, number);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Blocked signals also survive exec; the empty mask lets the child receive them.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const SpawnWords argv = commandLine(VELMORA_INSTRUMENT_PROGRAM, arguments);
    // The test's own environment, unchanged.
    const SpawnWords environment = environmentWith({});

    if (posix_spawn(&m_pid, argv.words().front().c_str(), &actions, &attributes, argv.data(),
                    environment.data()) != 0) {
        m_pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Only the parent's own ends are kept. With its copy of the log's writing end closed, the log
    // can reach end of file once the child is gone.
    m_input = toChild[1];
    m_output = fromChild[0];
    if (closed(STDIN_FILENO)) closeInput();
    // Output and errors share the pipe, so the log is given up only when the child has neither.
    if (closed(STDOUT_FILENO) && closed(STDERR_FILENO)) {
        ::close(m_output);
        m_output = -1;
    }
}

SimProcess::~SimProcess() {
    closeInput();
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) ::close(m_output);
}

// True means that reading may go on, not that a whole line has come; false means a timeout, a
// failed poll or the end of the log.
bool SimProcess::readSome(int timeoutMs) {
    if (m_output < 0) return false;
    pollfd waiting{m_output, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(m_output, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (count <= 0) {
        // The program has closed its log (it ended): nothing more will come.
        ::close(m_output);
        m_output = -1;
        return false;
    }
    // A read may stop in the middle of a line: "rea" followed by "dy x\n" yields the single line
    // "ready x", and anything after the newline waits in m_partial.
    m_partial.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
        m_all.push_back(m_partial.substr(0, end));
        m_unclaimed.push_back(m_all.back());
        m_partial.erase(0, end + 1);
    }
    return true;
}

void SimProcess::drainLog() {
    while (readSome(0)) {
    }
}

std::optional<std::string> SimProcess::waitForLine(std::string_view prefix) {
    const Clock::time_point deadline = Clock::now() + kPatience;
    for (;;) {
        // Lines already read are searched before waiting for more. Only the match is removed, so
        // with "a" and "b" unclaimed, asking for "b" first still leaves "a" for a later call.
        for (auto it = m_unclaimed.begin(); it != m_unclaimed.end(); ++it) {
            if (std::string_view(*it).starts_with(prefix)) {
                std::string line = std::move(*it);
                m_unclaimed.erase(it);
                return line;
            }
        }
        if (!readSome(remainingMs(deadline))) return std::nullopt;
    }
}

std::string SimProcess::transcript() const {
    std::string text;
    for (const std::string& line : m_all) text += line + "\n";
    // The unfinished last line is included, which helps when the program died while writing it.
    return text + m_partial;
}

bool SimProcess::control(std::string_view line) {
    const std::string bytes = std::string(line) + "\n";
    return ::write(m_input, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void SimProcess::closeInput() {
    if (m_input >= 0) ::close(m_input);
    m_input = -1;
}

void SimProcess::signal(int number) {
    // kill() with -1 would signal every process it may reach, so a child that was reaped or never
    // started must be skipped.
    if (m_pid > 0) kill(m_pid, number);
}

std::optional<int> SimProcess::waitForExit() {
    const std::optional<int> status = waitForEnd();
    // A death by signal gives no value here; waitForEnd returns the raw status that tells the two
    // apart.
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
}

std::optional<int> SimProcess::waitForEnd() {
    if (m_pid <= 0) return std::nullopt;
    const Clock::time_point deadline = Clock::now() + kPatience;
    // A pidfd turns readable when the child ends, even one whose log is closed.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    bool ended = false;
    while (!ended) {
        // poll() skips negative descriptors and reports no events for them, so a missing pidfd or
        // a closed log needs no special case.
        pollfd fds[2] = {{pidFd, POLLIN, 0}, {m_output, POLLIN, 0}};
        if (poll(fds, 2, remainingMs(deadline)) <= 0) break;
        // Reading while waiting matters: a child blocked on a full pipe could never reach its
        // exit.
        if (fds[1].revents != 0) readSome(0);
        // Without a pidfd the end of the log stands for the end of the program.
        ended = (fds[0].revents & POLLIN) != 0 || (pidFd < 0 && m_output < 0);
    }
    if (pidFd >= 0) ::close(pidFd);
    if (!ended) return std::nullopt;
    // Picks up the last lines, which may still be in the pipe when the pidfd reports the end.
    drainLog();
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid) return std::nullopt;
    // Keeps signal() and the destructor away from a pid that is no longer this child's.
    m_pid = -1;
    return status;
}

}  // namespace test_support
