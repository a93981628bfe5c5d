#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "D2xxTestSupport.h"
#include "ReasonReporter.h"

namespace {

using namespace d2xx_tty;
using namespace d2xx_tty_test;
using Lines = std::vector<std::string>;

const OpenReason kMissing{OpenReasonKind::NoSuchEntry, "/dev/ttyGone", ""};
const OpenReason kBusy{OpenReasonKind::Busy, "/dev/ttyUSB0", "held by process 7 (minicom)"};

class Reporter : public testing::Test {
protected:
    Lines m_lines;
    ReasonReporter m_reporter{"FTD2XX.DLL",
                              [this](const std::string& line) { m_lines.push_back(line); }};
};

TEST_F(Reporter, RepeatedReasonIsToldOnce) {
    for (int attempt = 0; attempt < 50; ++attempt) m_reporter.failed(0, kMissing);
    EXPECT_EQ(m_lines,
              Lines{"FTD2XX.DLL: device 0: the D2XX_PORTS entry /dev/ttyGone does not exist\n"});
}

TEST_F(Reporter, EachChangeOfReasonIsToldAgain) {
    for (const OpenReason& reason : {kMissing, kMissing, kBusy, kBusy, kMissing})
        m_reporter.failed(0, reason);
    m_reporter.failed(1, kMissing);
    EXPECT_EQ(m_lines,
              (Lines{"FTD2XX.DLL: device 0: the D2XX_PORTS entry /dev/ttyGone does not exist\n",
                     "FTD2XX.DLL: device 0: /dev/ttyUSB0 is busy: held by process 7 (minicom)\n",
                     "FTD2XX.DLL: device 0: the D2XX_PORTS entry /dev/ttyGone does not exist\n",
                     "FTD2XX.DLL: device 1: the D2XX_PORTS entry /dev/ttyGone does not exist\n"}));
}

TEST_F(Reporter, FailureAfterAnOpenIsNewsAgain) {
    m_reporter.failed(0, kBusy);
    m_reporter.opened(0, "/dev/ttyUSB0");
    m_reporter.failed(0, kBusy);
    EXPECT_EQ(m_lines.size(), 2u);
    EXPECT_TRUE(m_reporter.openedBefore(0, "/dev/ttyUSB0"));
    EXPECT_FALSE(m_reporter.openedBefore(0, "/dev/ttyUSB1"));
    EXPECT_FALSE(m_reporter.openedBefore(1, "/dev/ttyUSB0"));
}

TEST_F(Reporter, ToldLastMatchesDeviceKindAndPath) {
    EXPECT_FALSE(m_reporter.toldLast(0, OpenReasonKind::Busy, "/dev/ttyUSB0"));
    m_reporter.failed(0, kBusy);
    EXPECT_TRUE(m_reporter.toldLast(0, OpenReasonKind::Busy, "/dev/ttyUSB0"));
    EXPECT_FALSE(m_reporter.toldLast(1, OpenReasonKind::Busy, "/dev/ttyUSB0"));
    EXPECT_FALSE(m_reporter.toldLast(0, OpenReasonKind::Busy, "/dev/ttyUSB1"));
    EXPECT_FALSE(m_reporter.toldLast(0, OpenReasonKind::Vanished, "/dev/ttyUSB0"));
    m_reporter.opened(0, "/dev/ttyUSB0");
    EXPECT_FALSE(m_reporter.toldLast(0, OpenReasonKind::Busy, "/dev/ttyUSB0"));
}

// Standard error redirected to a file for the lifetime of the object.
class CapturedStandardError {
public:
    CapturedStandardError() {
        m_saved = dup(STDERR_FILENO);
        const int file = open(m_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~CapturedStandardError() {
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    Lines lines() const {
        std::ifstream in(m_file);
        Lines lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    TempDir m_dir;
    std::filesystem::path m_file = m_dir.path() / "stderr";
    int m_saved = -1;
};

// The prefix is the file name of whatever holds the library's code: here the test program.
std::string withoutPrefix(const std::string& line) {
    const auto colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

TEST(D2xxOpenReason, FiftyFailedOpensTellOneLineAndAChangeTellsAnother) {
    TempDir dir;
    const std::string missing = (dir.path() / "ttyGone").string();
    CapturedStandardError captured;
    {
        ScopedPorts ports(missing);
        FT_HANDLE handle = nullptr;
        for (int attempt = 0; attempt < 50; ++attempt)
            ASSERT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
    }
    ASSERT_EQ(captured.lines().size(), 1u);
    EXPECT_EQ(withoutPrefix(captured.lines()[0]),
              "device 0: the D2XX_PORTS entry " + missing + " does not exist");
    EXPECT_EQ(captured.lines()[0].rfind(ownFileName() + ": ", 0), 0u);
    {
        ScopedPorts ports(dir.path().string());
        FT_HANDLE handle = nullptr;
        for (int attempt = 0; attempt < 50; ++attempt)
            ASSERT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_OPENED);
    }
    ASSERT_EQ(captured.lines().size(), 2u);
    EXPECT_EQ(withoutPrefix(captured.lines()[1]),
              "device 0: " + dir.path().string() + " is not a tty (a directory)");
}

TEST(D2xxOpenReason, BusyPortRetriedTellsOneLineNamingTheHolder) {
    PtyPair pty;
    ScopedPorts ports(pty.slavePath());
    const int held = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::string comm;
    std::ifstream("/proc/self/comm") >> comm;
    CapturedStandardError captured;
    FT_HANDLE handle = nullptr;
    for (int tick = 0; tick < 50; ++tick) ASSERT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_OPENED);
    close(held);
    ASSERT_EQ(captured.lines().size(), 1u);
    EXPECT_EQ(withoutPrefix(captured.lines()[0]), "device 0: " + pty.slavePath() +
                                                      " is busy: held by process " +
                                                      std::to_string(getpid()) + " (" + comm + ")");
}

// Unplugging while open: the hang-up is told once, and the reopens that fail after it (as
// velmora's tick makes them) add nothing while the reason stays the same.
TEST(D2xxOpenReason, UnplugIsToldOnceThroughTheReopens) {
    TempDir dir;
    const std::filesystem::path link = dir.path() / "ttyInstrument";
    auto pty = std::make_unique<PtyPair>();
    pointSymlink(link, pty->slavePath());
    ScopedPorts ports(link.string());
    CapturedStandardError captured;
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    EXPECT_EQ(captured.lines(), Lines{}) << "an open that works tells nothing";
    pty->closeMaster();
    FT_DWORD queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_IO_ERROR);
    for (int tick = 0; tick < 50; ++tick) {
        FT_Close(handle);
        handle = nullptr;
        EXPECT_NE(FT_Open(0, &handle), FT_OK);
    }
    ASSERT_EQ(captured.lines().size(), 1u);
    EXPECT_EQ(withoutPrefix(captured.lines()[0]),
              "device 0: the adapter at " + link.string() +
                  " vanished (unplugged, or its driver let go of it)");

    pty = std::make_unique<PtyPair>();
    pointSymlink(link, pty->slavePath());
    ASSERT_EQ(FT_Open(0, &handle), FT_OK) << "plugged in again";
    EXPECT_EQ(captured.lines().size(), 1u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST(StandardErrorLine, ClosedPipeRaisesNoSignal) {
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    close(channel[0]);
    const int saved = dup(STDERR_FILENO);
    dup2(channel[1], STDERR_FILENO);
    close(channel[1]);
    writeToStandardError("nobody reads this\n");
    dup2(saved, STDERR_FILENO);
    close(saved);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE is left pending";
    // Reaching this line at all means SIGPIPE did not end the test program.
}

}  // namespace
