#pragma once

#include <sys/types.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace instrument_sim::testing_support {

/// The built velmora-instrument running as a child, with its standard input and output on
/// pipes. The destructor kills it (by its pid) if it is still running.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return m_pid > 0; }

    /// Waits for a log line starting with `prefix` that no earlier call has claimed, and
    /// claims it. Returns the whole line, or nothing if output ended or time ran out.
    std::optional<std::string> waitForLine(std::string_view prefix);
    /// Everything logged so far, for failure messages.
    std::string transcript() const;

    bool control(std::string_view line);
    void closeInput();
    void signal(int number);
    /// Waits for the program to end; returns its exit status, or nothing if it did not
    /// exit normally within the time allowed.
    std::optional<int> waitForExit();

private:
    bool readSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_partial;
    std::vector<std::string> m_all;
    std::deque<std::string> m_unclaimed;
};

}  // namespace instrument_sim::testing_support
