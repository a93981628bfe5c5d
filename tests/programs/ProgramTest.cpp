// The built programs as a user starts them, on the test D2XX library file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* library;
    const char* otherLibrary;
};

class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& extraEnvironment) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("LD_LIBRARY_PATH=", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0)
                environment.push_back(text);
        }
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> envp;
        for (std::string& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);
        std::string path = std::string(VELMORA_BIN_DIR) + "/" + program;
        char* argv[] = {path.data(), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    }
    ~RunningProgram() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }

    // The program's exit status, or -1 if it had not ended within `bound`.
    int waitForExit(std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Polls the call log until `done` holds; bounded so that a broken program fails the test.
template <typename Done>
std::string waitForLog(const fs::path& log, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = readFile(log);
        if (done(text)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

class ProgramStart : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        static int runs = 0;
        log = fs::temp_directory_path() /
              ("velmora-calls-" + std::to_string(getpid()) + "-" + std::to_string(++runs) + ".log");
        fs::remove(log);
    }
    void TearDown() override { fs::remove(log); }

    std::vector<std::string> environment(const std::string& extra = {}) const {
        std::vector<std::string> env = {std::string("LD_LIBRARY_PATH=") + VELMORA_TEST_D2XX_DIR,
                                        "VELMORA_TEST_D2XX_LOG=" + log.string()};
        if (!extra.empty()) env.push_back(extra);
        return env;
    }

    fs::path log;
};

TEST_P(ProgramStart, LoadsOnlyItsOwnLibraryAndOpensTwiceBeforeTheFirstTick) {
    const Program& p = GetParam();
    RunningProgram program(p.name, environment());
    const std::string calls = waitForLog(log, [](const std::string& text) {
        return text.find("FT_GetQueueStatus") != std::string::npos;
    });

    EXPECT_EQ(calls.substr(0, calls.find('\n')), std::string("loaded ") + p.library);
    const std::string beforeTick = calls.substr(0, calls.find("FT_GetQueueStatus"));
    EXPECT_EQ(occurrences(beforeTick, "FT_Open 0"), 2u);
    EXPECT_EQ(occurrences(beforeTick, "FT_SetTimeouts h1 1000 0"), 1u);
    EXPECT_EQ(occurrences(beforeTick, "FT_SetTimeouts h2 1000 0"), 1u);

    const std::string maps = readFile("/proc/" + std::to_string(program.pid()) + "/maps");
    EXPECT_NE(maps.find(std::string(VELMORA_TEST_D2XX_DIR) + "/" + p.library), std::string::npos);
    EXPECT_EQ(maps.find(p.otherLibrary), std::string::npos);
}

TEST_P(ProgramStart, WithNoDeviceKeepsRetryingEveryTick) {
    RunningProgram program(GetParam().name, environment("VELMORA_TEST_D2XX_FAIL=FT_Open"));
    const std::string calls = waitForLog(
        log, [](const std::string& text) { return occurrences(text, "FT_Open 0") >= 4; });
    EXPECT_GE(occurrences(calls, "FT_Open 0"), 4u);
    EXPECT_EQ(occurrences(calls, "FT_Purge"), 0u);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(0)), -1) << "the window stays up";
}

TEST_P(ProgramStart, FindsItsLibraryBesideItselfWithNoEnvironment) {
    const Program& p = GetParam();
    const std::string beside = std::string(VELMORA_BIN_DIR) + "/" + p.library;
    if (!fs::exists(beside)) GTEST_SKIP() << "no " << beside << " in this build";
    RunningProgram program(p.name, {"D2XX_PORTS=/nonexistent/tty"});
    const std::string maps = "/proc/" + std::to_string(program.pid()) + "/maps";
    const std::string mapped = waitForLog(
        maps, [&](const std::string& text) { return text.find(p.library) != std::string::npos; });
    EXPECT_NE(mapped.find(beside), std::string::npos);
    EXPECT_EQ(mapped.find(p.otherLibrary), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, ProgramStart,
                         ::testing::Values(Program{"velmora", "FTD2XX.DLL", "Pellanox.DLL"},
                                           Program{"velmora-m314", "Pellanox.DLL", "FTD2XX.DLL"}),
                         [](const auto& row) {
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
