// The programs started the way a careless parent or shell starts them: with descriptors 0, 1
// or 2 closed, with standard error a pipe that nobody reads any more, or a file that may not
// grow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "RowName.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test_support::PrintTo;

std::string descriptorTarget(pid_t pid, int fd) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "(closed)";
}

class CallLog : public ::testing::Test {
protected:
    void TearDown() override { fs::remove(log); }

    Strings environment(const char* libraryDir = VELMORA_TEST_D2XX_DIR) const {
        return {std::string("LD_LIBRARY_PATH=") + libraryDir, "VELMORA_TEST_D2XX_LOG=" + log};
    }
    std::string waitForCall(const std::string& call) const {
        return test_support::waitForFile(
            log, [&](const std::string& text) { return text.find(call) != std::string::npos; });
    }

    std::string log = program_test::scratchPath("calls");
};

// A descriptor the program opens for itself (the display connection, the signal pipe, a tty)
// must never become 0, 1 or 2: what the program and its libraries print would go into it.
struct ClosedRow {
    const char* name;
    const char* program;
    const char* redirections;
    std::vector<int> closed;
};

class ClosedAtStart : public CallLog, public ::testing::WithParamInterface<ClosedRow> {};

TEST_P(ClosedAtStart, DescriptorsAreDevNullAndTheProgramRunsAndEnds) {
    const ClosedRow& row = GetParam();
    auto program = program_test::startFromShell(row.program, {}, environment(), row.redirections);
    const std::string calls = waitForCall("FT_GetQueueStatus");
    ASSERT_NE(calls.find("FT_GetQueueStatus"), std::string::npos) << "no tick ran";
    for (const int fd : row.closed)
        EXPECT_EQ(descriptorTarget(program->pid(), fd), "/dev/null") << "descriptor " << fd;
    kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->waitForExit(std::chrono::seconds(20)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedAtStart,
    ::testing::Values(ClosedRow{"StandardInput", "velmora", "<&-", {0}},
                      ClosedRow{"StandardOutput", "velmora", ">&-", {1}},
                      ClosedRow{"StandardError", "velmora", "2>&-", {2}},
                      ClosedRow{"AllThree", "velmora", "<&- >&- 2>&-", {0, 1, 2}},
                      ClosedRow{"AllThreeM314", "velmora-m314", "<&- >&- 2>&-", {0, 1, 2}}),
    test_support::RowName());

// Standard error a pipe whose reader is gone: each line the program or Qt writes there fails,
// and the program goes on as it would have.
struct BrokenPipeRow {
    const char* name;
    const char* program;
    Strings environment;     ///< besides the call log's
    const char* libraryDir;  ///< the test D2XX library to load
    const char* waitFor;     ///< the call to wait for before SIGTERM; empty: it ends alone
    int status;
};

class BrokenPipe : public CallLog, public ::testing::WithParamInterface<BrokenPipeRow> {};

TEST_P(BrokenPipe, OnStandardErrorIsNotFatal) {
    const BrokenPipeRow& row = GetParam();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const std::string fd = std::to_string(ends[1]);
    Strings env = environment(row.libraryDir);
    env.insert(env.end(), row.environment.begin(), row.environment.end());
    auto program =
        program_test::startFromShell(row.program, {}, env, "2>&" + fd + " " + fd + ">&-");
    close(ends[1]);
    if (*row.waitFor != '\0') {
        const std::string calls = waitForCall(row.waitFor);
        EXPECT_NE(calls.find(row.waitFor), std::string::npos) << calls;
        kill(program->pid(), SIGTERM);
    }
    EXPECT_EQ(program->waitForExit(std::chrono::seconds(20)), row.status);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BrokenPipe,
    ::testing::Values(
        BrokenPipeRow{"NoDisplayLine",
                      "velmora",
                      {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"},
                      VELMORA_TEST_D2XX_DIR,
                      "",
                      1},
        // Qt warns about a missing XDG_RUNTIME_DIR as it starts.
        BrokenPipeRow{"QtWarningAtStart",
                      "velmora",
                      {"XDG_RUNTIME_DIR"},
                      VELMORA_TEST_D2XX_DIR,
                      "FT_GetQueueStatus",
                      0},
        BrokenPipeRow{"QtWarningAtStartM314",
                      "velmora-m314",
                      {"XDG_RUNTIME_DIR"},
                      VELMORA_TEST_D2XX_DIR,
                      "FT_GetQueueStatus",
                      0},
        // The library lacks an operation: the message, then the dialog, ended by SIGTERM.
        BrokenPipeRow{
            "BindFailureMessage", "velmora", {}, VELMORA_TEST_D2XX_MISSING_DIR, "loaded", 1}),
    test_support::RowName());

// Standard error a log file at the file size limit (`ulimit -f`): the line is lost, and the
// program ends as it would have, not by SIGXFSZ.
TEST(FileSizeLimit, OnStandardErrorIsNotFatal) {
    const std::string errors = program_test::scratchPath("errors");
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit none = limit;
    none.rlim_cur = 0;
    // The child takes the limit along; the test sets it back before it writes a file itself.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    test_support::ChildProcess program(
        program_test::programPath("velmora"),
        {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}, {},
        test_support::Redirect{{}, errors});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(20)), 1);
    EXPECT_EQ(fs::file_size(errors), 0u);
    fs::remove(errors);
}

}  // namespace
