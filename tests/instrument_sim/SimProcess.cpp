/*
 * Starts the instrument program with pipes on its standard input and output and turns what it
 * prints into lines that tests can wait for. The constructor spawns the child; waitForLine and
 * waitForExit both pull output through readSome, which splits it into a full record and a queue of
 * lines not yet claimed. Waits run against a deadline of kPatience. The child's pid is held until
 * waitForExit or the destructor reaps it.
 */
#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "TerminalSide.h"

extern char** environ;

namespace instrument_sim::testing_support {
SimProcess::SimProcess(const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    // With O_CLOEXEC the child keeps only the copies made by dup2, which drop the flag. If it
    // inherited the write end of its own input pipe, closeInput() could never give it an end of
    // file.
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);

    std::vector<std::string> argv{VELMORA_INSTRUMENT_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // These pointers lead into the strings of argv, so argv must not change or go away before the
    // spawn.
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    if (posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
        // A failed spawn leaves the pid unspecified, and started(), signal() and the destructor
        // all rely on it being positive only for a real child.
        m_pid = -1;
    }
    // The parent also gives up the child's pipe ends below. A write end of the output pipe kept
    // open here would stop reads from ever reporting end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_input = toChild[1];
    m_output = fromChild[0];
}

SimProcess::~SimProcess() {
    closeInput();
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) ::close(m_output);
}

// Returns false on timeout, end of file and error alike; callers that need to tell them apart look
// at the time left.
bool SimProcess::readSome(int timeoutMs) {
    pollfd waiting{m_output, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(m_output, buffer, sizeof buffer);
    if (count <= 0) return false;
    m_partial.append(buffer, static_cast<std::size_t>(count));
    // Moves complete lines out and keeps the rest: "ab\ncd" gives the line "ab" and leaves "cd"
    // until its newline arrives.
    for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
        m_all.push_back(m_partial.substr(0, end));
        m_unclaimed.push_back(m_all.back());
        m_partial.erase(0, end + 1);
    }
    return true;
}

std::optional<std::string> SimProcess::waitForLine(std::string_view prefix) {
    const Clock::time_point deadline = Clock::now() + kPatience;
    for (;;) {
        for (auto it = m_unclaimed.begin(); it != m_unclaimed.end(); ++it) {
            if (std::string_view(*it).starts_with(prefix)) {
                std::string line = std::move(*it);
                // Only the matching line is taken. Earlier ones that did not match stay queued, so
                // a later call with another prefix can still find them.
                m_unclaimed.erase(it);
                return line;
            }
        }
        if (m_output < 0 || !readSome(remainingMs(deadline))) return std::nullopt;
    }
}

std::string SimProcess::transcript() const {
    std::string text;
    for (const std::string& line : m_all) text += line + "\n";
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
    if (m_pid > 0) kill(m_pid, number);
}

std::optional<int> SimProcess::waitForExit() {
    if (m_pid <= 0) return std::nullopt;
    // The program's standard output closes when it ends.
    const Clock::time_point deadline = Clock::now() + kPatience;
    while (readSome(remainingMs(deadline))) {
    }
    // The loop above ends on a closed pipe or on a timeout. No time left means the latter, and the
    // child stays unreaped for the destructor to kill.
    if (remainingMs(deadline) == 0) return std::nullopt;
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid) return std::nullopt;
    // The child is reaped, so its pid may be reused; clearing it keeps signal() and the destructor
    // from hitting another process.
    m_pid = -1;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace instrument_sim::testing_support
