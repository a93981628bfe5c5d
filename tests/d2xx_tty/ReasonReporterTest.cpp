/*
 * Checks how often a failed open is told and what is remembered of it. The first tests drive a
 * ReasonReporter directly, with a callback collecting its lines or dropping them: a reason is told
 * when it changes, and a successful open clears it. The next ones go through the exported calls,
 * comparing the lines caught on standard error with the return codes and with the text from
 * Velmora_GetLastOpenReason. Tests of the buffer rules of that call follow. The last ones replace
 * standard error by a pipe and check that writing a line neither raises SIGPIPE nor waits for a
 * reader.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CapturedStandardError.h"
#include "D2xxTestSupport.h"
#include "ReasonReporter.h"
#include "RowName.h"
#include "ScratchDir.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace d2xx_tty;
using namespace d2xx_tty_test;
using namespace test_support;
using Lines = std::vector<std::string>;

// The values are kind, path and detail. This reason needs no detail, while the busy one below
// prints its detail after "is busy: ".
const OpenReason kMissing{OpenReasonKind::NoSuchEntry, "/dev/ttyGone", ""};
const OpenReason kBusy{OpenReasonKind::Busy, "/dev/ttyUSB0", "held by process 7 (minicom)"};

// GoogleTest builds a new fixture object for each test, so the reporter starts without any memory
// of earlier failures.
class Reporter : public testing::Test {
protected:
    // Declared before the reporter whose callback writes to it, so it is built first and destroyed
    // last.
    Lines m_lines;
    ReasonReporter m_reporter{"FTD2XX.DLL",
                              [this](const std::string& line) { m_lines.push_back(line); }};
};

TEST_F(Reporter, RepeatedReasonIsToldOnce) {
    // Fifty equal failures stand for a program that keeps retrying; one line is expected, with the
    // prefix in front and a newline at the end.
    for (int attempt = 0; attempt < 50; ++attempt) m_reporter.failed(0, kMissing);
    EXPECT_EQ(m_lines,
              Lines{"FTD2XX.DLL: device 0: the D2XX_PORTS entry /dev/ttyGone does not exist\n"});
}

TEST_F(Reporter, EachChangeOfReasonIsToldAgain) {
    // Five failures give three lines, one per change. The return to the first reason is told
    // again, so the comparison is with the last reason and not with all those told before.
    for (const OpenReason& reason : {kMissing, kMissing, kBusy, kBusy, kMissing})
        m_reporter.failed(0, reason);
    // The reason equals the last one told, but it concerns another device and so is news.
    m_reporter.failed(1, kMissing);
    EXPECT_EQ(m_lines,
              (Lines{"FTD2XX.DLL: device 0: the D2XX_PORTS entry /dev/ttyGone does not exist\n",
                     "FTD2XX.DLL: device 0: /dev/ttyUSB0 is busy: held by process 7 (minicom)\n",
                     "FTD2XX.DLL: device 0: the D2XX_PORTS entry /dev/ttyGone does not exist\n",
                     "FTD2XX.DLL: device 1: the D2XX_PORTS entry /dev/ttyGone does not exist\n"}));
}

TEST_F(Reporter, FailureAfterAnOpenIsNewsAgain) {
    m_reporter.failed(0, kBusy);
    // The open between two equal failures makes the second one count as new, which gives two lines
    // instead of one.
    m_reporter.opened(0, "/dev/ttyUSB0");
    m_reporter.failed(0, kBusy);
    EXPECT_EQ(m_lines.size(), 2u);
    // Still true although device 0 has failed again since: a failure does not erase the memory of
    // the open. Number and path must both match, as the next two checks show.
    EXPECT_TRUE(m_reporter.openedBefore(0, "/dev/ttyUSB0"));
    EXPECT_FALSE(m_reporter.openedBefore(0, "/dev/ttyUSB1"));
    EXPECT_FALSE(m_reporter.openedBefore(1, "/dev/ttyUSB0"));
}

TEST_F(Reporter, ToldLastMatchesDeviceKindAndPath) {
    EXPECT_FALSE(m_reporter.toldLast(0, OpenReasonKind::Busy, "/dev/ttyUSB0"));
    m_reporter.failed(0, kBusy);
    EXPECT_TRUE(m_reporter.toldLast(0, OpenReasonKind::Busy, "/dev/ttyUSB0"));
    // This check and the next two change one thing at a time, the device, the path and the kind,
    // so each is shown to matter by itself.
    EXPECT_FALSE(m_reporter.toldLast(1, OpenReasonKind::Busy, "/dev/ttyUSB0"));
    EXPECT_FALSE(m_reporter.toldLast(0, OpenReasonKind::Busy, "/dev/ttyUSB1"));
    EXPECT_FALSE(m_reporter.toldLast(0, OpenReasonKind::Vanished, "/dev/ttyUSB0"));
    m_reporter.opened(0, "/dev/ttyUSB0");
    // A successful open clears what was told last, so the same busy reason would be told afresh.
    EXPECT_FALSE(m_reporter.toldLast(0, OpenReasonKind::Busy, "/dev/ttyUSB0"));
}

// What the reporter remembers as device 0's reason after a sequence of events.
struct Event {
    // For Opened, just the path inside `reason` is used; its kind and detail have no effect.
    enum { Failed, Opened } what;
    int deviceNumber;
    OpenReason reason;
};
// `asked` is the device whose reason is requested after the events, and an empty `reason` means
// that none is remembered for it.
struct LastReasonRow {
    const char* name;
    std::vector<Event> events;
    int asked;
    std::string reason;
};

class LastReason : public testing::TestWithParam<LastReasonRow> {};

TEST_P(LastReason, IsTheLatestFailureOfThatDeviceUntilItOpens) {
    // The lines themselves are dropped, since this test looks only at what lastReason returns.
    ReasonReporter reporter("FTD2XX.DLL", [](const std::string&) {});
    for (const Event& event : GetParam().events) {
        if (event.what == Event::Failed)
            reporter.failed(event.deviceNumber, event.reason);
        else
            reporter.opened(event.deviceNumber, event.reason.path);
    }
    EXPECT_EQ(reporter.lastReason(GetParam().asked), GetParam().reason);
}

// The remembered text has neither the library's prefix nor the newline that the told lines carry.
const std::string kMissingText = "device 0: the D2XX_PORTS entry /dev/ttyGone does not exist";
const std::string kBusyText = "device 0: /dev/ttyUSB0 is busy: held by process 7 (minicom)";
const OpenReason kPath{OpenReasonKind::Usable, "/dev/ttyUSB0", ""};

// Reasons are kept per device, so a failure or an open of device 1 must leave device 0's
// untouched. The last two rows use numbers outside the range kept, kKeptReasons itself and -1, and
// expect an empty text although those numbers did fail.
INSTANTIATE_TEST_SUITE_P(
    Events, LastReason,
    testing::Values(
        LastReasonRow{"NeverFailed", {}, 0, ""},
        LastReasonRow{"Failed", {{Event::Failed, 0, kMissing}}, 0, kMissingText},
        LastReasonRow{"ChangedReason",
                      {{Event::Failed, 0, kMissing}, {Event::Failed, 0, kBusy}},
                      0,
                      kBusyText},
        // The line for device 1 is the one told last; device 0's reason has not changed.
        LastReasonRow{"AnotherDeviceFailedSince",
                      {{Event::Failed, 0, kBusy}, {Event::Failed, 1, kMissing}},
                      0,
                      kBusyText},
        LastReasonRow{
            "RetoldAfterAnotherDevice",
            {{Event::Failed, 0, kBusy}, {Event::Failed, 1, kMissing}, {Event::Failed, 0, kMissing}},
            0,
            kMissingText},
        LastReasonRow{"OpenedSince", {{Event::Failed, 0, kBusy}, {Event::Opened, 0, kPath}}, 0, ""},
        LastReasonRow{
            "FailedAgainAfterOpening",
            {{Event::Failed, 0, kBusy}, {Event::Opened, 0, kPath}, {Event::Failed, 0, kBusy}},
            0,
            kBusyText},
        LastReasonRow{"AnotherDeviceOpened",
                      {{Event::Failed, 0, kBusy}, {Event::Opened, 1, kPath}},
                      0,
                      kBusyText},
        LastReasonRow{"OfTheDeviceAskedFor",
                      {{Event::Failed, 0, kBusy}, {Event::Failed, 1, kMissing}},
                      1,
                      "device 1: the D2XX_PORTS entry /dev/ttyGone does not exist"},
        LastReasonRow{"NumberBeyondThoseKept",
                      {{Event::Failed, ReasonReporter::kKeptReasons, kMissing}},
                      ReasonReporter::kKeptReasons,
                      ""},
        LastReasonRow{"NegativeNumber", {{Event::Failed, -1, kMissing}}, -1, ""}),
    test_support::RowName());

using test_support::CapturedStandardError;

// The prefix is the file name of whatever holds the library's code: here the test program.
std::string withoutPrefix(const std::string& line) {
    // Cuts at the first ": " alone, because the reason contains more of them: "FTD2XX.DLL: device
    // 0: no such device" becomes "device 0: no such device". A line without one is returned whole.
    const auto colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

TEST(D2xxOpenReason, FiftyFailedOpensTellOneLineAndAChangeTellsAnother) {
    ScratchDir dir;
    const std::string missing = (dir.path() / "ttyGone").string();
    CapturedStandardError captured;
    {
        // The port list applies within this block, so the second block can give the same device
        // number another path.
        ScopedPorts ports(missing);
        FT_HANDLE handle = nullptr;
        for (int attempt = 0; attempt < 50; ++attempt)
            ASSERT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
    }
    // The line count is checked before the first element is used, because an ASSERT ends the test
    // and so prevents reading from an empty list.
    ASSERT_EQ(captured.lines().size(), 1u);
    EXPECT_EQ(withoutPrefix(captured.lines()[0]),
              "device 0: the D2XX_PORTS entry " + missing + " does not exist");
    // rfind with position 0 can match at the start alone, so this checks that the line begins with
    // the prefix.
    EXPECT_EQ(captured.lines()[0].rfind(ownFileName() + ": ", 0), 0u);
    {
        // Device 0 is now a directory. That changes both the return code and the reason, so fifty
        // more failures are expected to add exactly one line.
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
    // A lock belongs to one open of the file, so this one also shuts out the library's own open in
    // the same process. The expected holder is therefore the test program itself, by its process
    // id and its name.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::string comm;
    std::ifstream("/proc/self/comm") >> comm;
    CapturedStandardError captured;
    FT_HANDLE handle = nullptr;
    for (int tick = 0; tick < 50; ++tick) ASSERT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_OPENED);
    // Closing drops the lock before the checks below, which may end the test early.
    close(held);
    ASSERT_EQ(captured.lines().size(), 1u);
    EXPECT_EQ(withoutPrefix(captured.lines()[0]), "device 0: " + pty.slavePath() +
                                                      " is busy: held by process " +
                                                      std::to_string(getpid()) + " (" + comm + ")");
}

// Unplugging while open: the hang-up is told once, and the reopens that fail after it (as
// velmora's tick makes them) add nothing while the reason stays the same.
TEST(D2xxOpenReason, UnplugIsToldOnceThroughTheReopens) {
    ScratchDir dir;
    // The link plays the part of the device node: its path stays the same while its target changes
    // from a pty to nothing and then to another pty.
    const std::filesystem::path link = dir.path() / "ttyInstrument";
    auto pty = std::make_unique<PtyPair>();
    pointSymlink(link, pty->slavePath());
    ScopedPorts ports(link.string());
    CapturedStandardError captured;
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    EXPECT_EQ(captured.lines(), Lines{}) << "an open that works tells nothing";
    // Closing the master hangs up the slave side, as far as the open handle can tell the same as
    // an unplugged adapter. The status call below is the first to meet it.
    pty->closeMaster();
    FT_DWORD queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_IO_ERROR);
    // The pty's number is free again and another program's new pty may take it while the
    // reopens run; an unplugged adapter's node is simply gone, so the link now points nowhere.
    pointSymlink(link, dir.path() / "unplugged");
    // The first round closes the handle that was hung up, and the others repeat the failing open.
    // Together with the hang-up itself they may tell one line in all.
    for (int tick = 0; tick < 50; ++tick) {
        FT_Close(handle);
        handle = nullptr;
        EXPECT_NE(FT_Open(0, &handle), FT_OK);
    }
    ASSERT_EQ(captured.lines().size(), 1u);
    // An entry that had been open is said to have vanished; "does not exist" is the wording for
    // one that never opened.
    EXPECT_EQ(withoutPrefix(captured.lines()[0]),
              "device 0: the adapter at " + link.string() +
                  " vanished (unplugged, or its driver let go of it)");

    // A new pty behind the same link is the adapter coming back. The open works and adds no line.
    pty = std::make_unique<PtyPair>();
    pointSymlink(link, pty->slavePath());
    ASSERT_EQ(FT_Open(0, &handle), FT_OK) << "plugged in again";
    EXPECT_EQ(captured.lines().size(), 1u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// The exported reason is device 0's, the same words as its line on standard error.
std::string exportedReason() {
    // Asks twice, as a caller would: first without a buffer to learn the length, then with a
    // buffer of that size.
    FT_DWORD needed = 0;
    EXPECT_EQ(Velmora_GetLastOpenReason(nullptr, 0, &needed), FT_OK);
    // The length told leaves out the closing NUL, so one byte more is needed. For an empty reason
    // the buffer is a single byte.
    std::string reason(needed + 1, '\0');
    EXPECT_EQ(Velmora_GetLastOpenReason(reason.data(), needed + 1, &needed), FT_OK);
    EXPECT_EQ(reason.back(), '\0');
    // Removes the NUL, so that the result compares equal to ordinary strings.
    reason.resize(needed);
    return reason;
}

TEST(D2xxOpenReasonExport, IsTheStandardErrorLineUntilAnOpenWorks) {
    PtyPair pty;
    ScratchDir dir;
    const std::string missing = (dir.path() / "ttyGone").string();
    CapturedStandardError captured;
    FT_HANDLE handle = nullptr;
    {
        // Device 0 is the working pty and device 1 the missing path, so the two numbers can have
        // different outcomes within one list.
        ScopedPorts ports(pty.slavePath() + ":" + missing);
        ASSERT_EQ(FT_Open(1, &handle), FT_DEVICE_NOT_FOUND);
        ASSERT_EQ(FT_Open(0, &handle), FT_OK);
        EXPECT_EQ(exportedReason(), "") << "device 1's reason is not device 0's";
        ASSERT_EQ(FT_Close(handle), FT_OK);
    }
    {
        ScopedPorts ports(missing);
        ASSERT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
    }
    // The first line came from device 1 and the second from device 0, so the exported text is
    // compared with the second.
    ASSERT_EQ(captured.lines().size(), 2u);
    EXPECT_EQ(exportedReason(), withoutPrefix(captured.lines()[1]));
    {
        ScopedPorts ports(pty.slavePath());
        ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    }
    // Checked while the handle is still open: it is the successful open that clears the reason,
    // not the close.
    EXPECT_EQ(exportedReason(), "");
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// Retries of a busy port skip looking for its holders again, and keep the reason told.
TEST(D2xxOpenReasonExport, BusyPortRetriedKeepsItsReason) {
    PtyPair pty;
    ScopedPorts ports(pty.slavePath());
    const int held = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    CapturedStandardError captured;
    FT_HANDLE handle = nullptr;
    for (int tick = 0; tick < 5; ++tick) {
        // The first round finds the holder and tells it. In the later ones the line count must
        // stay at 1 while the exported text still equals that line.
        ASSERT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_OPENED);
        ASSERT_EQ(captured.lines().size(), 1u);
        EXPECT_EQ(exportedReason(), withoutPrefix(captured.lines()[0])) << "tick " << tick;
    }
    close(held);
}

// The caller's buffer is never overrun, always ends in a NUL, and the whole length is told.
struct BufferRow {
    const char* name;
    FT_DWORD (*size)(FT_DWORD length);  ///< the buffer size passed, for a reason of `length`
    bool askLength;
    std::size_t (*copied)(std::size_t length);  ///< how much of the reason the buffer gets
};
// Bytes placed behind the part of the buffer that the call is told about; any change in them shows
// that it wrote too far.
constexpr std::size_t kGuard = 8;

class ReasonBuffer : public testing::TestWithParam<BufferRow> {};

TEST_P(ReasonBuffer, HoldsWhatFitsAndTellsTheWholeLength) {
    const BufferRow& row = GetParam();
    ScratchDir dir;
    const std::string missing = (dir.path() / "ttyGone").string();
    {
        // Catches the line told by the failed open, which is not what this test looks at. The
        // reason stays available after the capture ends.
        CapturedStandardError captured;
        ScopedPorts ports(missing);
        FT_HANDLE handle = nullptr;
        ASSERT_EQ(FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
    }
    const std::string reason = "device 0: the D2XX_PORTS entry " + missing + " does not exist";
    const FT_DWORD size = row.size(static_cast<FT_DWORD>(reason.size()));
    // The filler '#' differs from the NUL and from the reason's text, so untouched bytes can be
    // recognised.
    std::string buffer(size + kGuard, '#');
    // Any value that cannot be the real length will do, so that a call which leaves `needed` alone
    // is noticed.
    FT_DWORD needed = 12345;
    // A size of 0 goes with a null buffer, which is how a caller asks for the length alone.
    ASSERT_EQ(Velmora_GetLastOpenReason(size == 0 ? nullptr : buffer.data(), size,
                                        row.askLength ? &needed : nullptr),
              FT_OK);
    if (row.askLength) {
        EXPECT_EQ(needed, reason.size());
    }
    EXPECT_EQ(buffer.substr(size), std::string(kGuard, '#')) << "written past the buffer";
    // With no buffer there is no text and no NUL to look at.
    if (size == 0) return;
    // For a size of 5, four characters are copied and the NUL is at index 4. For a size larger
    // than needed, it follows the whole reason.
    EXPECT_EQ(buffer[row.copied(reason.size())], '\0');
    EXPECT_EQ(buffer.substr(0, row.copied(reason.size())),
              reason.substr(0, row.copied(reason.size())));
}

// The sizes lie around the point where the reason just fits. For a reason of 60 characters, a
// buffer of 60 holds 59 and the NUL, while 61 holds it whole. The last row passes no place for the
// length, which must be accepted.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReasonBuffer,
    testing::Values(BufferRow{"LengthOnly", [](FT_DWORD) -> FT_DWORD { return 0; }, true,
                              [](std::size_t) -> std::size_t { return 0; }},
                    BufferRow{"RoomForTheNulOnly", [](FT_DWORD) -> FT_DWORD { return 1; }, true,
                              [](std::size_t) -> std::size_t { return 0; }},
                    BufferRow{"Five", [](FT_DWORD) -> FT_DWORD { return 5; }, true,
                              [](std::size_t) -> std::size_t { return 4; }},
                    BufferRow{"NoRoomForTheNul", [](FT_DWORD length) { return length; }, true,
                              [](std::size_t length) { return length - 1; }},
                    BufferRow{"Exact", [](FT_DWORD length) { return length + 1; }, true,
                              [](std::size_t length) { return length; }},
                    BufferRow{"Larger", [](FT_DWORD length) { return length + 100; }, true,
                              [](std::size_t length) { return length; }},
                    BufferRow{"WithoutTheLength", [](FT_DWORD length) { return length + 1; }, false,
                              [](std::size_t length) { return length; }}),
    test_support::RowName());

TEST(D2xxOpenReasonExport, NullBufferWithASizeIsRefused) {
    // A null buffer is accepted with size 0 alone; with any room promised, the call has nowhere to
    // write.
    FT_DWORD needed = 0;
    EXPECT_EQ(Velmora_GetLastOpenReason(nullptr, 16, &needed), FT_INVALID_PARAMETER);
}

TEST(StandardErrorLine, ClosedPipeRaisesNoSignal) {
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    // With no read end left, a plain write to the pipe fails with EPIPE and raises SIGPIPE, which
    // by default ends the program.
    close(channel[0]);
    const int saved = dup(STDERR_FILENO);
    dup2(channel[1], STDERR_FILENO);
    close(channel[1]);
    writeToStandardError("nobody reads this\n");
    // Standard error is put back before anything is checked, so later output does not go into the
    // dead pipe.
    dup2(saved, STDERR_FILENO);
    close(saved);
    sigset_t pending;
    // Blocking the signal during the write is not enough: one that was held back and never
    // consumed would appear here.
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE is left pending";
    // Reaching this line at all means SIGPIPE did not end the test program.
}

// Standard error on a pipe: the line goes in whole while the pipe has room for it. Once a pipe
// that nobody reads is full, the line is dropped after a moment instead of holding up the
// caller, a window's thread, until somebody reads.
struct PipeRow {
    const char* name;
    bool full;
};

class StandardErrorPipe : public testing::TestWithParam<PipeRow> {};

// Writes into `fd` until it has no room left; how much it took.
std::size_t fill(int fd) {
    // Filling must stop instead of waiting when the pipe is full, so the descriptor is made
    // non-blocking for the time being. The old flags are put back because the write under test has
    // to meet an ordinary blocking pipe.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'f');
    std::size_t taken = 0;
    // On Linux a write of up to 4096 bytes to a pipe goes in whole or not at all. Halving the size
    // from 4096 down to 1 therefore uses up gaps that a larger block does not fit into.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        ssize_t n = 0;
        while ((n = write(fd, block.data(), size)) > 0) taken += static_cast<std::size_t>(n);
    }
    fcntl(fd, F_SETFL, flags);
    return taken;
}

// Everything the pipe holds, without waiting.
std::string drain(int fd) {
    std::string held;
    char buffer[4096];
    ssize_t n = 0;
    // Ends when the pipe is empty or has no writer left. The read end has to be non-blocking, or
    // the call would wait for more.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        held.append(buffer, static_cast<std::size_t>(n));
    return held;
}

TEST_P(StandardErrorPipe, TakesTheLineOrDropsItAfterAMoment) {
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    // The two ends of a pipe have separate flags, so this leaves the write end blocking.
    ASSERT_EQ(fcntl(channel[0], F_SETFL, O_NONBLOCK), 0);
    const std::size_t filler = GetParam().full ? fill(channel[1]) : 0;
    const int saved = dup(STDERR_FILENO);
    dup2(channel[1], STDERR_FILENO);
    // Standard error is now the only write end, so restoring it later closes the pipe for writing.
    close(channel[1]);
    const std::string line = "FTD2XX.DLL: device 0: no such device\n";
    std::atomic<bool> done{false};
    // The write runs in a thread of its own, so the test can notice one that does not return.
    std::thread writer([&] {
        writeToStandardError(line);
        done = true;
    });
    const bool returned = waitUntil([&] { return done.load(); });
    // A write still waiting for a reader is let go, so that the test fails instead of hanging.
    std::string held;
    // Normally skipped. If the write is still waiting, emptying the pipe makes room until it
    // finishes; the bytes are kept for the comparison below, and the poll call just sleeps for a
    // millisecond.
    while (!done) {
        held += drain(channel[0]);
        poll(nullptr, 0, 1);
    }
    // The thread has to be finished before standard error is switched back under it.
    writer.join();
    dup2(saved, STDERR_FILENO);
    close(saved);
    held += drain(channel[0]);
    close(channel[0]);
    EXPECT_TRUE(returned) << "the write waited for somebody to read the pipe";
    if (GetParam().full) {
        // The line has to be dropped whole: exactly the filler must be left in the pipe, with no
        // piece of the line after it.
        EXPECT_EQ(held, std::string(filler, 'f')) << "a full pipe took part of the line";
    } else {
        EXPECT_EQ(held, line);
    }
}

INSTANTIATE_TEST_SUITE_P(Pipes, StandardErrorPipe,
                         testing::Values(PipeRow{"WithRoom", false},
                                         PipeRow{"FullAndUnread", true}),
                         test_support::RowName());

}  // namespace
