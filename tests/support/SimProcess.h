#pragma once
// The instrument simulator run as a child process, with its control input and its log on
// pipes.

#include <sys/types.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// How the child starts, beyond its arguments.
struct SpawnOptions {
    /// Standard descriptors (0, 1, 2) the child starts with closed. Those left open are
    /// pipes: input from control(), output and error both into the log.
    std::vector<int> closedDescriptors;
    /// Signals the child inherits as the test has them (say, ignored) instead of at their
    /// default action.
    std::vector<int> inheritedSignals;
    /// A file the child's standard output is opened on for writing instead (/dev/full, say);
    /// empty: the log pipe.
    std::string standardOutputFile;
};

/// The built velmora-instrument running as a child, with its standard input on a pipe and
/// its standard output and error on another: the log. It starts with every signal at its
/// default action (but those asked for) and none blocked, whatever the test runner
/// inherited. The destructor
/// kills it (by its pid) if it is still running.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& arguments, SpawnOptions options = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    /// Waits for a log line starting with `prefix` that no earlier call has claimed, and
    /// claims it. Returns the whole line, or nothing if output ended or time ran out.
    std::optional<std::string> waitForLine(std::string_view prefix);
    /// Everything logged so far, for failure messages.
    std::string transcript() const;
    /// The read end of the log pipe (-1 if standard output and error were closed), for a
    /// test that polls it beside other descriptors.
    int logFd() const { return m_output; }
    /// Takes whatever the log holds right now without waiting, so the child never blocks
    /// on a full log pipe while a test is busy elsewhere.
    void drainLog();

    bool control(std::string_view line);
    void closeInput();
    void signal(int number);
    /// Waits for the program to end; returns its exit status, or nothing if it did not
    /// exit normally within the time allowed.
    std::optional<int> waitForExit();
    /// Waits for the program to end; returns its raw wait status (see WIFSIGNALED), or
    /// nothing if it was still running when the time allowed ran out.
    std::optional<int> waitForEnd();

private:
    bool readSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_partial;
    std::vector<std::string> m_all;
    std::deque<std::string> m_unclaimed;
};

}  // namespace test_support
