#pragma once
// A built program run as a child process, for tests that watch a program from outside.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

/// Words for posix_spawn or exec: owns its strings and offers them as the null-terminated
/// array of pointers those calls take.
class SpawnWords {
public:
    explicit SpawnWords(std::vector<std::string> words);
    SpawnWords(const SpawnWords&) = delete;
    SpawnWords& operator=(const SpawnWords&) = delete;

    char* const* data() const { return m_pointers.data(); }
    const std::vector<std::string>& words() const { return m_words; }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
};

/// `program` followed by `arguments`: a child's argv.
SpawnWords commandLine(const std::string& program, const std::vector<std::string>& arguments);

/// This process's environment with `changes` applied in order: "NAME=value" replaces NAME
/// (or adds it), a bare "NAME" removes it.
SpawnWords environmentWith(const std::vector<std::string>& changes);

/// Files that receive a child's standard output and error; empty: the test's own.
struct Redirect {
    std::filesystem::path standardOutput;
    std::filesystem::path standardError;
};

class ChildProcess {
public:
    /// Starts `program` (a path) with `arguments` and this process's environment, less
    /// LD_LIBRARY_PATH and QT_QPA_PLATFORM, with QT_QPA_PLATFORM=offscreen and
    /// `extraEnvironment` added: "NAME=value" replaces NAME, a bare "NAME" removes it.
    ChildProcess(const std::string& program, const std::vector<std::string>& extraEnvironment,
                 const std::vector<std::string>& arguments = {}, const Redirect& redirect = {});
    /// Kills the child, if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    /// The exit status, 128 + signal if it was killed, or -1 if it had not ended within `bound`.
    int waitForExit(std::chrono::milliseconds bound);

private:
    pid_t m_pid = -1;
};

std::string readFile(const std::filesystem::path& path);
std::size_t occurrences(const std::string& text, const std::string& what);

/// Reads `path` until `done` holds for its text or a generous bound has passed; the last text.
/// The text is the file's finished lines only: a writer may be half-way through the last one.
std::string waitForFile(const std::filesystem::path& path,
                        const std::function<bool(const std::string&)>& done);

}  // namespace test_support
