/*
 * Starts a program with posix_spawn, follows it until it ends and reads the files it leaves
 * behind. The constructor turns the environment and arguments into pointer arrays, sets up
 * redirections and launches the child; waitForExit polls for its end, and the destructor kills and
 * reaps a child nobody waited for. All of them share m_pid, which is positive only while there is
 * a child left to reap. The text helpers suit output redirected to a file, which the child may
 * still be writing while a test reads it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace test_support {

namespace {

// Without '=', find gives npos and substr keeps the whole text, so "A=1" and "A" both name A.
std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

SpawnWords::SpawnWords(std::vector<std::string> words) : m_words(std::move(words)) {
    m_pointers.reserve(m_words.size() + 1);
    // The pointers aim into the strings of m_words, so they are taken only after the move, and the
    // words must not change afterwards.
    for (std::string& word : m_words) m_pointers.push_back(word.data());
    m_pointers.push_back(nullptr);
}

SpawnWords commandLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return SpawnWords(std::move(words));
}

SpawnWords environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    for (const std::string& change : changes) {
        // Removing every entry of that name first keeps names unique and lets the last change win:
        // "A=1" then "A=2" leaves only "A=2".
        std::erase_if(environment,
                      [&](const std::string& text) { return nameOf(text) == nameOf(change); });
        if (change.find('=') != std::string::npos) environment.push_back(change);
    }
    return SpawnWords(std::move(environment));
}

ChildProcess::ChildProcess(const std::string& program,
                           const std::vector<std::string>& extraEnvironment,
                           const std::vector<std::string>& arguments, const Redirect& redirect) {
    // The defaults come before the caller's changes, so a caller's own QT_QPA_PLATFORM replaces
    // offscreen.
    std::vector<std::string> changes{"LD_LIBRARY_PATH", "QT_QPA_PLATFORM=offscreen"};
    changes.insert(changes.end(), extraEnvironment.begin(), extraEnvironment.end());
    const SpawnWords environment = environmentWith(changes);
    const SpawnWords argv = commandLine(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!redirect.standardOutput.empty())
        posix_spawn_file_actions_addopen(&actions, 1, redirect.standardOutput.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!redirect.standardError.empty())
        posix_spawn_file_actions_addopen(&actions, 2, redirect.standardError.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pid is not dependable after a failed spawn; -1 keeps the destructor from signalling a
    // stranger.
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environment.data()) !=
        0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

int ChildProcess::waitForExit(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The status is checked at least once, even with a bound of zero.
    do {
        int status = 0;
        if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Once reaped, the number may be reused by another process, so it is forgotten here.
            m_pid = -1;
            // An exit with 3 gives 3; a death by SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search resumes one character on, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

std::string waitForFile(const std::filesystem::path& path,
                        const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = readFile(path);
        // With no newline, npos + 1 wraps to 0; "a\nb" is cut to "a\n".
        text.resize(text.rfind('\n') + 1);  // to nothing when no line is finished yet
        if (done(text)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

}  // namespace test_support
