// Standard error on a pipe that is full and that nobody reads (a pager stopped in a pipeline,
// a stuck log collector): the library's line about the missing port cannot go in, and velmora
// still polls its device and still ends with status 0 on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

class FullStandardError : public ::testing::Test {
protected:
    void SetUp() override {
        folder = program_test::scratchPath("full-stderr");
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        fifo = folder / "stderr";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Held open, and never read, for as long as velmora runs.
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'f');
        for (std::size_t size = block.size(); size > 0; size /= 2)
            while (write(filler, block.data(), size) > 0) {
            }
    }
    void TearDown() override {
        if (reader >= 0) close(reader);
        if (filler >= 0) close(filler);
        fs::remove_all(folder);
    }

    fs::path folder;
    fs::path fifo;
    int reader = -1;
    int filler = -1;
};

TEST_F(FullStandardError, LeavesVelmoraPollingAndEndingOnSigterm) {
    const fs::path trace = folder / "calls.trace";
    // Each entry joins a literal and a path the build defines, on purpose.
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
    const std::vector<std::string> environment = {"LD_LIBRARY_PATH=" VELMORA_TRACE_D2XX_DIR,
                                                  "VELMORA_TRACE_D2XX_TARGET=" VELMORA_BIN_DIR
                                                  "/FTD2XX.DLL",
                                                  "VELMORA_TRACE_D2XX_LOG=" + trace.string(),
                                                  "D2XX_PORTS=" + (folder / "missing").string(),
                                                  "HOME=" + folder.string(),
                                                  "XDG_RUNTIME_DIR=" + folder.string()};
    test_support::ChildProcess velmora(program_test::programPath("velmora"), environment, {},
                                       test_support::Redirect{{}, fifo});
    program_test::expectATickThenAnEndOnSigterm(velmora, trace.string());
}

}  // namespace
