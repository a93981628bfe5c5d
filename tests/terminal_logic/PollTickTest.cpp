/*
 * Runs the poll tick against the fake D2XX device and checks both the calls it makes and what it
 * shows. A tick writes the pending command if there is one, asks for the queue count, and reads if
 * bytes are waiting; received text goes through the ring to the screen and the outcome to the
 * status page. When one of these calls fails, the tick skips the rest and reopens the device. The
 * fake's state is global, so the fixture resets it before each test and opens the link before any
 * tick.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeD2xx.h"
#include "PollTick.h"
#include "PrintedPage.h"
#include "Public_Delarations.h"
#include "RowName.h"
#include "ScreenRing.h"

namespace {

using device_link::D2xxLibrary;
using device_link::DeviceLink;
using terminal_logic::PrintedPage;
using terminal_logic::Rgb;
using terminal_logic::ScreenRing;
using test_support::PrintTo;

// The members are declared in dependency order: the link uses d2xx and the ring draws on the
// screen, so each is built after what it refers to.
class PollTick : public ::testing::Test {
protected:
    void SetUp() override {
        fake_d2xx::reset();
        link.OpenDevice();
        ASSERT_EQ(link.StatusText, "Open OK");
        mark = fake_d2xx::state().calls.size();
    }

    // Moves `mark` to the end of the call log first, so tickCalls() covers the latest tick alone
    // and leaves out the opening in SetUp().
    void tick() {
        mark = fake_d2xx::state().calls.size();
        terminal_logic::runPollTick(link, ring, status);
    }
    std::vector<std::string> tickCalls() const { return fake_d2xx::callNames(mark); }
    fake_d2xx::State& device() { return fake_d2xx::state(); }

    D2xxLibrary d2xx{fake_d2xx::table()};
    DeviceLink link{d2xx};
    PrintedPage screen{21};
    ScreenRing ring{screen};
    PrintedPage status{2, Rgb{0, 0, 128}};
    std::size_t mark = 0;
};

// The calls a reopen makes, in order. The comparisons are exact, so an extra, missing or reordered
// call fails the tests that use it.
const std::vector<std::string> kReopen = {"FT_Close",          "FT_Close",
                                          "FT_Open",           "FT_Purge",
                                          "FT_SetBaudRate",    "FT_SetDataCharacteristics",
                                          "FT_SetFlowControl", "FT_SetTimeouts"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(PollTick, IdleDeviceShowsRecBufferEmptyAndLeavesTheScreenAlone) {
    tick();
    EXPECT_EQ(tickCalls(), std::vector<std::string>{"FT_GetQueueStatus"});
    EXPECT_EQ(screen.size(), 0u);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].text, " Rec Buffer Empty");
    EXPECT_EQ(status[0].colour, (Rgb{0, 0, 128}));
}

TEST_F(PollTick, AnswerInOneTickGoesOnARedLineAndStartsOneNewLine) {
    device().received = "OK\r\n";
    tick();
    EXPECT_EQ(tickCalls(), (std::vector<std::string>{"FT_GetQueueStatus", "FT_Read"}));
    EXPECT_EQ(screen[0].text, "OK");
    EXPECT_EQ(screen[0].colour, (Rgb{255, 0, 0}));
    EXPECT_EQ(ring.LineIndex, 1);
    EXPECT_EQ(ring.LineLength, 0);
    EXPECT_EQ(status[0].text, " Read OK");
    EXPECT_TRUE(link.ReceivedText.empty());
}

TEST_F(PollTick, PendingCommandIsWrittenOnceAndEmptied) {
    link.PendingCommand = "ID\r";
    tick();
    // The log entry shows the handle and the bytes in hex: 49 44 0D is "ID\r". calls[mark] is the
    // first call of the tick, so the write comes before the query.
    EXPECT_EQ(device().calls[mark], "FT_Write h1 49 44 0D");
    EXPECT_TRUE(link.PendingCommand.empty());
    tick();
    EXPECT_EQ(tickCalls(), std::vector<std::string>{"FT_GetQueueStatus"});
    EXPECT_EQ(device().written, "ID\r");
}

// One byte of three accepted still empties the command, and the status shows the ordinary idle
// text, so no reopen took place.
TEST_F(PollTick, PartialWriteCountsAsSent) {
    device().writeLimit = 1;
    link.PendingCommand = "ID\r";
    tick();
    EXPECT_TRUE(link.PendingCommand.empty());
    EXPECT_EQ(link.StatusText, " Rec Buffer Empty");
}

// `calls` is the full call list of the tick. `commandKept` is also false in rows that queue no
// command, since pending is then empty anyway.
struct FailingCase {
    const char* name;
    const char* failing;
    bool pending;
    std::vector<std::string> calls;
    bool commandKept;
};

class PollTickFailure : public PollTick, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(PollTickFailure, ReopensAndShowsTheReopenOutcome) {
    const FailingCase& c = GetParam();
    // Bytes are waiting in every row, so the read is reached unless an earlier call fails; in the
    // other rows the absence of FT_Read shows that the tick stopped.
    device().received = "late";
    if (c.pending) link.PendingCommand = "ID\r";
    device().failing.insert(c.failing);

    tick();

    EXPECT_EQ(tickCalls(), c.calls);
    EXPECT_EQ(link.PendingCommand.empty(), !c.commandKept);
    // Only c.failing fails, so the reopen succeeds and its outcome is what the status line ends up
    // showing.
    EXPECT_EQ(status[0].text, "Open OK");
    EXPECT_TRUE(link.ReceivedText.empty());
}

// The command survives only when the write itself fails. Once the write has succeeded, a failing
// query must not keep it, or the next tick would send it twice.
INSTANTIATE_TEST_SUITE_P(
    Branches, PollTickFailure,
    ::testing::Values(FailingCase{"WriteFailsKeepsTheCommandAndNeitherQueriesNorReads", "FT_Write",
                                  true, plus({"FT_Write"}, kReopen), true},
                      FailingCase{"QueryFails", "FT_GetQueueStatus", false,
                                  plus({"FT_GetQueueStatus"}, kReopen), false},
                      FailingCase{"QueryFailsAfterAWriteThatSucceeded", "FT_GetQueueStatus", true,
                                  plus({"FT_Write", "FT_GetQueueStatus"}, kReopen), false},
                      FailingCase{"ReadFails", "FT_Read", false,
                                  plus({"FT_GetQueueStatus", "FT_Read"}, kReopen), false}),
    test_support::RowName());

// While FT_Open fails too, each tick tries the write, fails to reopen and keeps the command.
TEST_F(PollTick, UnpluggedDeviceShowsOpenFailedEveryTickAndSendsTheCommandWhenBack) {
    device().failing = {"FT_GetQueueStatus", "FT_Write", "FT_Open"};
    link.PendingCommand = "ID\r";
    for (int i = 0; i < 3; ++i) {
        tick();
        EXPECT_EQ(status[0].text, "Open Failed");
        EXPECT_EQ(link.PendingCommand, "ID\r");
    }
    device().failing.clear();
    tick();  // the write still goes to the stale handle, which reopens
    EXPECT_EQ(status[0].text, "Open OK");
    EXPECT_EQ(link.PendingCommand, "ID\r");
    // The reopening tick does not retry the write, so the command goes out only on this one.
    tick();
    EXPECT_EQ(device().written, "ID\r");
    EXPECT_EQ(status[0].text, " Rec Buffer Empty");
}

// 300 bytes take two ticks: 256, then the remaining 44. The last logged call names the size asked
// for.
TEST_F(PollTick, ReadsAtMostTheReceiveBufferAndLeavesTheRestQueued) {
    device().received = std::string(300, 'x');
    tick();
    EXPECT_EQ(device().calls.back(), "FT_Read h1 256");
    EXPECT_EQ(device().received.size(), 44u);
    tick();
    EXPECT_EQ(device().calls.back(), "FT_Read h1 44");
    EXPECT_TRUE(device().received.empty());
    EXPECT_EQ(device().largestReadRequest, 256u);
}

TEST_F(PollTick, QueueCountFarAboveTheBufferStillAsksForAtMost256) {
    device().received = std::string(10, 'y');
    // Larger than a signed 32-bit integer can hold, so a limit applied after a signed conversion
    // would see a negative count.
    device().reportedQueue = 4'000'000'000u;
    tick();
    EXPECT_EQ(device().largestReadRequest, 256u);
    EXPECT_EQ(screen[0].text, std::string(10, 'y'));
}

// Six bytes are queued but the read returns two, so the text must be cut by the returned count,
// not the requested one.
TEST_F(PollTick, ShortReadUsesOnlyTheBytesReturned) {
    device().received = "ABCDEF";
    device().readLimit = 2;
    tick();
    EXPECT_EQ(screen[0].text, "AB");
    EXPECT_EQ(status[0].text, " Read OK");
}

// The claimed count is far beyond the three bytes asked for; only "ABC" may reach the screen.
TEST_F(PollTick, LibraryClaimingMoreThanAskedForIsHeldToTheRequest) {
    device().received = "ABC";
    device().claimedRead = 100'000;
    tick();
    EXPECT_EQ(screen[0].text, "ABC");
}

// The status page has room for two lines, so a missing clear would show up as size 2.
TEST_F(PollTick, StatusLineIsClearedBeforeEachPrint) {
    tick();
    tick();
    EXPECT_EQ(status.size(), 1u);
}

}  // namespace
