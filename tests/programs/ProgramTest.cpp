// The built programs as a user starts them, on the test D2XX library file.
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "RowName.h"

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* program;
    const char* library;
    const char* otherLibrary;
};

using test_support::occurrences;
using test_support::PrintTo;
using test_support::readFile;
using test_support::waitForFile;

class RunningProgram : public test_support::ChildProcess {
public:
    RunningProgram(const std::string& name, const std::vector<std::string>& environment)
        : ChildProcess(std::string(VELMORA_BIN_DIR) + "/" + name, environment) {}
};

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

// The calls of a log, one a line.
std::vector<std::string> callsOf(const std::string& log) {
    std::vector<std::string> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

// The handle a call names ("FT_SetTimeouts h1 1000 0": "h1"), or "" if it names none.
std::string handleOf(const std::string& call) {
    std::istringstream words(call);
    std::string operation;
    std::string handle;
    words >> operation >> handle;
    return handle.rfind('h', 0) == 0 ? handle : std::string();
}

bool isCallOf(const std::string& call, const std::string& operation) {
    return call.rfind(operation + " ", 0) == 0;
}

TEST_P(ProgramStart, LoadsOnlyItsOwnLibraryAndOpensTwiceBeforeTheFirstTick) {
    const Program& p = GetParam();
    RunningProgram program(p.program, environment());
    const std::string calls = waitForFile(log, [](const std::string& text) {
        return text.find("FT_GetQueueStatus") != std::string::npos;
    });

    EXPECT_EQ(calls.substr(0, calls.find('\n')), std::string("loaded ") + p.library);
    const std::string beforeTick = calls.substr(0, calls.find("FT_GetQueueStatus"));
    EXPECT_EQ(occurrences(beforeTick, "FT_Open 0"), 2u);
    // Each open ends by setting the timeouts on its own handle: the second open's handle is a
    // new one, the first having been closed before it.
    std::vector<std::string> timeoutHandles;
    std::vector<std::string> closedHandles;
    for (const std::string& call : callsOf(beforeTick)) {
        if (isCallOf(call, "FT_SetTimeouts")) {
            timeoutHandles.push_back(handleOf(call));
            EXPECT_EQ(call, "FT_SetTimeouts " + timeoutHandles.back() + " 1000 0");
        }
        if (isCallOf(call, "FT_Close") && !timeoutHandles.empty())
            closedHandles.push_back(handleOf(call));
    }
    ASSERT_EQ(timeoutHandles.size(), 2u) << beforeTick;
    EXPECT_NE(timeoutHandles[0], "") << beforeTick;
    ASSERT_FALSE(closedHandles.empty()) << beforeTick;
    for (const std::string& closed : closedHandles) EXPECT_EQ(closed, timeoutHandles[0]);
    EXPECT_NE(timeoutHandles[1], timeoutHandles[0]) << beforeTick;

    const std::string maps = readFile("/proc/" + std::to_string(program.pid()) + "/maps");
    EXPECT_NE(maps.find(std::string(VELMORA_TEST_D2XX_DIR) + "/" + p.library), std::string::npos);
    EXPECT_EQ(maps.find(p.otherLibrary), std::string::npos);
}

TEST_P(ProgramStart, WithNoDeviceKeepsRetryingEveryTick) {
    RunningProgram program(GetParam().program, environment("VELMORA_TEST_D2XX_FAIL=FT_Open"));
    const std::string calls = waitForFile(
        log, [](const std::string& text) { return occurrences(text, "FT_Open 0") >= 4; });
    EXPECT_GE(occurrences(calls, "FT_Open 0"), 4u);
    EXPECT_EQ(occurrences(calls, "FT_Purge"), 0u);
    EXPECT_EQ(program.waitForExit(std::chrono::milliseconds(0)), -1) << "the window stays up";
}

TEST_P(ProgramStart, FindsItsLibraryBesideItselfWithNoEnvironment) {
    const Program& p = GetParam();
    const std::string beside = std::string(VELMORA_BIN_DIR) + "/" + p.library;
    if (!fs::exists(beside)) GTEST_SKIP() << "no " << beside << " in this build";
    RunningProgram program(p.program, {"D2XX_PORTS=/nonexistent/tty"});
    const std::string maps = "/proc/" + std::to_string(program.pid()) + "/maps";
    const std::string mapped = waitForFile(
        maps, [&](const std::string& text) { return text.find(p.library) != std::string::npos; });
    EXPECT_NE(mapped.find(beside), std::string::npos);
    EXPECT_EQ(mapped.find(p.otherLibrary), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Deliverables, ProgramStart,
    ::testing::Values(Program{"velmora", "velmora", "FTD2XX.DLL", "Pellanox.DLL"},
                      Program{"velmora_m314", "velmora-m314", "Pellanox.DLL", "FTD2XX.DLL"}),
    test_support::RowName());

}  // namespace

namespace {

// A broken library file beside a copy of the program that has no other: the program names the
// file and what is wrong with it, on standard error and in its dialog, and ends with status 1
// (here the dialog, which nobody can dismiss offscreen, is ended by SIGTERM).
struct BrokenLibrary {
    const char* name;
    std::function<void(std::vector<char>&)> damage;
    const char* reason;
};

class BrokenLibraryFile : public ::testing::TestWithParam<BrokenLibrary> {};

TEST_P(BrokenLibraryFile, GetsTheMessageNotACrash) {
    const BrokenLibrary& row = GetParam();
    const fs::path folder = program_test::scratchPath("broken");
    fs::create_directories(folder);
    fs::copy_file(std::string(VELMORA_BIN_DIR) + "/velmora", folder / "velmora");
    std::ifstream in(std::string(VELMORA_TEST_D2XX_DIR) + "/FTD2XX.DLL", std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    row.damage(bytes);
    std::ofstream(folder / "FTD2XX.DLL", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const fs::path errors = folder / "stderr";

    test_support::ChildProcess program((folder / "velmora").string(), {"D2XX_PORTS=/nonexistent"},
                                       {}, {{}, errors});
    const std::string text = waitForFile(errors, [](const std::string& t) {
        const std::size_t at = t.find("Cannot load");
        return at != std::string::npos && t.find('\n', at) != std::string::npos;
    });
    // Qt's own warnings may come first; the report is a line of its own.
    const std::string expected =
        "Cannot load the D2XX library FTD2XX.DLL: " + (folder / "FTD2XX.DLL").string() + " " +
        row.reason;
    EXPECT_TRUE(text.rfind(expected, 0) == 0 || text.find("\n" + expected) != std::string::npos)
        << text;
    EXPECT_EQ(occurrences(text, "Cannot load"), 1u) << text;
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(20)), 1);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenLibraryFile,
    ::testing::Values(BrokenLibrary{"TruncatedAt3000", [](std::vector<char>& b) { b.resize(3000); },
                                    "is truncated"},
                      BrokenLibrary{"BuiltForAarch64",
                                    [](std::vector<char>& b) {
                                        reinterpret_cast<Elf64_Ehdr*>(b.data())->e_machine =
                                            EM_AARCH64;
                                    },
                                    "is built for aarch64"}),
    test_support::RowName());

// A library file found first on LD_LIBRARY_PATH that the loader refuses (it needs a library
// that is nowhere) is the failure reported: the program does not go on to load another file of
// the name unchecked, here a truncated one beside it, which would bring it down with SIGBUS.
TEST(LibraryRefusedByTheLoader, IsReportedAndNoOtherFileIsLoadedInstead) {
    const fs::path folder = program_test::scratchPath("refused");
    fs::create_directories(folder);
    fs::copy_file(std::string(VELMORA_BIN_DIR) + "/velmora", folder / "velmora");
    std::ifstream in(std::string(VELMORA_TEST_D2XX_DIR) + "/FTD2XX.DLL", std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    bytes.resize(3000);
    std::ofstream(folder / "FTD2XX.DLL", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const fs::path errors = folder / "stderr";

    test_support::ChildProcess program(
        (folder / "velmora").string(),
        {"D2XX_PORTS=/nonexistent", "LD_LIBRARY_PATH=" VELMORA_TEST_D2XX_UNLOADABLE_DIR}, {},
        {{}, errors});
    const std::string text = waitForFile(errors, [](const std::string& t) {
        const std::size_t at = t.find("Cannot load");
        return at != std::string::npos && t.find('\n', at) != std::string::npos;
    });
    EXPECT_NE(text.find("Cannot load the D2XX library FTD2XX.DLL: "), std::string::npos) << text;
    EXPECT_NE(text.find("velmora_absent_dependency"), std::string::npos) << text;
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(20)), 1);
    fs::remove_all(folder);
}

}  // namespace
