// A peer that stops reading: a write waiting for room ends after the dead-line bound, or when
// a signal handler interrupts its wait, instead of waiting for ever, and never so that a
// caller retrying it sends a part twice; a peer that reads, however slowly, keeps it going.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "D2xxTestSupport.h"
#include "RowName.h"
#include "TtyPort.h"

namespace {

using namespace d2xx_tty_test;
using namespace test_support;
using namespace std::chrono_literals;
using test_support::PrintTo;
using Clock = std::chrono::steady_clock;

// More than a pty takes from a writer whose peer reads nothing (about 68 KiB).
constexpr std::size_t kBeyondThePty = 1 << 20;

class ScopedDeadLineFloor {
public:
    explicit ScopedDeadLineFloor(std::chrono::milliseconds floor)
        : m_previous(d2xx_tty::setDeadLineFloor(floor)) {}
    ~ScopedDeadLineFloor() { d2xx_tty::setDeadLineFloor(m_previous); }
    ScopedDeadLineFloor(const ScopedDeadLineFloor&) = delete;
    ScopedDeadLineFloor& operator=(const ScopedDeadLineFloor&) = delete;

private:
    std::chrono::milliseconds m_previous;
};

struct WriteOutcome {
    FT_STATUS status = FT_OTHER_ERROR;
    FT_DWORD written = 0;
    Clock::duration took{};
    /// False when the write had not returned after a generous bound and the test hung the
    /// line up to end it.
    bool returnedByItself = false;
};

class D2xxStalledWrite : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Open(0, &m_handle), FT_OK);
        ASSERT_EQ(FT_SetTimeouts(m_handle, 0, 0), FT_OK);
    }
    void TearDown() override {
        // What the port still holds unsent would pass to the next opener of the path, which
        // may be the next test's pty under the same number.
        FT_Purge(m_handle, FT_PURGE_TX);
        EXPECT_EQ(FT_Close(m_handle), FT_OK);
    }

    // Writes `sent` on a thread of its own. `whileWriting` runs meanwhile, and returns once
    // the write has returned or it gives up; a write still running then is ended by hanging
    // the line up, so that a fault fails the test instead of hanging it.
    template <typename WhileWriting>
    WriteOutcome write(const Bytes& sent, WhileWriting whileWriting) {
        WriteOutcome outcome;
        std::atomic<bool> done{false};
        std::thread writer([&] {
            const auto start = Clock::now();
            outcome.status = writeBytes(m_handle, sent, outcome.written);
            outcome.took = Clock::now() - start;
            done = true;
        });
        whileWriting(writer, done);
        outcome.returnedByItself = waitUntil([&] { return done.load(); });
        if (!outcome.returnedByItself) m_pty.closeMaster();
        writer.join();
        return outcome;
    }

    // The peer finds on the line the bytes the write says it sent, in order.
    void expectCountHonest(const Bytes& sent, const WriteOutcome& outcome) {
        ASSERT_GT(outcome.written, 0u);
        ASSERT_LT(outcome.written, sent.size());
        const Bytes received = m_pty.read(outcome.written);
        ASSERT_EQ(received.size(), outcome.written);
        EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin()));
    }

    // Once the peer reads again, with the port polled meanwhile as a program's ticks poll it,
    // the peer finds exactly `sent`, and nothing after it.
    void expectDelivered(const Bytes& sent) {
        Bytes received;
        waitUntil([&] {
            FT_DWORD queued = 0;
            FT_GetQueueStatus(m_handle, &queued);
            const Bytes piece = m_pty.read(sent.size() - received.size(), 0ms);
            received.insert(received.end(), piece.begin(), piece.end());
            return received.size() == sent.size();
        });
        ASSERT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent) << "the bytes came out of order";
        EXPECT_TRUE(m_pty.read(1, 0ms).empty()) << "more than was reported written";
    }

    PtyPair m_pty;
    ScopedPorts m_ports{m_pty.slavePath()};
    FT_HANDLE m_handle = nullptr;
};

struct StallRow {
    std::string name;
    FT_ULONG writeTimeoutMs;
    std::chrono::milliseconds floor;
    /// Whether the write accepts every byte, the ones the pty has no room for included, or
    /// makes a short write.
    bool acceptsAll;
};

class D2xxStalledPeer : public D2xxStalledWrite, public testing::WithParamInterface<StallRow> {};

// Nobody reads the other side: the write fills the pty and then waits for room that never
// comes. After the dead-line bound it accepts the rest, which goes out once the peer reads
// again; until then a later write sends nothing and fails. Only a write timeout shorter than
// the bound makes a short write.
TEST_P(D2xxStalledPeer, EndsTheWriteAfterTheBound) {
    const StallRow& row = GetParam();
    const ScopedDeadLineFloor floor(row.floor);
    ASSERT_EQ(FT_SetTimeouts(m_handle, 0, row.writeTimeoutMs), FT_OK);
    const Bytes sent = patternBytes(kBeyondThePty);
    const WriteOutcome outcome = write(sent, [](std::thread&, std::atomic<bool>&) {});
    ASSERT_TRUE(outcome.returnedByItself) << "the write was still waiting";
    EXPECT_EQ(outcome.status, FT_OK);
    const auto bound = row.writeTimeoutMs != 0
                           ? std::min(row.floor, std::chrono::milliseconds(row.writeTimeoutMs))
                           : row.floor;
    EXPECT_GE(outcome.took, bound) << "gave up before the line had been still that long";
    if (!row.acceptsAll) {
        expectCountHonest(sent, outcome);
        return;
    }
    EXPECT_EQ(outcome.written, sent.size());
    ASSERT_EQ(FT_SetTimeouts(m_handle, 0, 0), FT_OK);
    FT_DWORD written = 1;
    EXPECT_EQ(writeBytes(m_handle, patternBytes(10), written), FT_IO_ERROR);
    EXPECT_EQ(written, 0u);
    expectDelivered(sent);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, D2xxStalledPeer,
                         testing::Values(StallRow{"NoWriteTimeout", 0, 100ms, true},
                                         StallRow{"WriteTimeoutPastTheBound", 3000, 100ms, true},
                                         StallRow{"WriteTimeoutWithinTheBound", 100, 10min, false}),
                         test_support::RowName());

// The peer reads a little at a time, with pauses far shorter than the bound: the write goes
// on for several bounds and delivers everything.
TEST_F(D2xxStalledWrite, ProgressKeepsALongWriteGoingPastTheBound) {
    // Long enough that the reading thread, put off by a loaded machine, does not look dead.
    constexpr auto kFloor = 500ms;
    const ScopedDeadLineFloor floor(kFloor);
    const Bytes sent = patternBytes(256 << 10);
    Bytes received;
    const WriteOutcome outcome = write(sent, [&](std::thread&, std::atomic<bool>& done) {
        const auto slowUntil = Clock::now() + 4 * kFloor;
        while (received.size() < sent.size()) {
            const bool slow = Clock::now() < slowUntil;
            // The peer's own pace, not a wait for the writer: it reads 1 KiB every 10 ms.
            if (slow) std::this_thread::sleep_for(10ms);
            const Bytes piece =
                m_pty.read(slow ? 1024 : sent.size() - received.size(), slow ? 0ms : 2s);
            received.insert(received.end(), piece.begin(), piece.end());
            if (!slow && piece.empty() && done) break;
        }
    });
    ASSERT_TRUE(outcome.returnedByItself);
    EXPECT_EQ(outcome.status, FT_OK);
    EXPECT_EQ(outcome.written, sent.size());
    EXPECT_GE(outcome.took, 3 * kFloor) << "the peer read slowly for four bounds";
    EXPECT_TRUE(received == sent);
}

// The poll tick's way with a peer that has stopped reading: every tick writes the pending
// command, and a failed write closes and reopens the port and leaves the command pending for
// the next tick. Once the peer reads again it finds each command reported written, whole and
// in order, and nothing else: neither the reopens' closes nor a write that gave up partway
// leave a copy short, and no part of a command is followed by the whole of it again.
TEST_F(D2xxStalledWrite, CommandsReportedWrittenArriveWholeAcrossReopens) {
    const ScopedDeadLineFloor floor(20ms);
    const Bytes command = patternBytes(1000);
    constexpr int kTicks = 120;  // 120 KB, well past what the pty holds
    std::size_t reportedWritten = 0;
    int failed = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
        FT_DWORD written = 0;
        if (writeBytes(m_handle, command, written) == FT_OK) {
            EXPECT_EQ(written, command.size()) << "tick " << tick;
            ++reportedWritten;
            continue;
        }
        ++failed;
        EXPECT_EQ(written, 0u) << "tick " << tick << ": part of a command went out, and the "
                               << "next tick writes all of it again behind that part";
        FT_Close(m_handle);
        ASSERT_EQ(FT_Open(0, &m_handle), FT_OK);
        ASSERT_EQ(FT_SetTimeouts(m_handle, 1000, 0), FT_OK);
    }
    ASSERT_GT(failed, 0) << "the pty never filled";

    Bytes copies;
    for (std::size_t copy = 0; copy < reportedWritten; ++copy)
        copies.insert(copies.end(), command.begin(), command.end());
    expectDelivered(copies);
}

struct SignalRow {
    std::string name;
    int flags;
};

class D2xxSignalDuringWrite : public D2xxStalledWrite,
                              public testing::WithParamInterface<SignalRow> {
protected:
    static void onSignal(int /*number*/) {}

    void SetUp() override {
        D2xxStalledWrite::SetUp();
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = GetParam().flags;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &m_previous), 0);
    }
    void TearDown() override {
        sigaction(SIGUSR1, &m_previous, nullptr);
        D2xxStalledWrite::TearDown();
    }

    struct sigaction m_previous {};
};

// A program's signal handler records the signal and leaves acting on it to the code it
// interrupted: a write stuck waiting for room has to return. poll() is never restarted, so
// SA_RESTART changes nothing. The line itself would stay stalled for an hour.
TEST_P(D2xxSignalDuringWrite, EndsTheWaitForRoom) {
    const ScopedDeadLineFloor floor(std::chrono::hours(1));
    const Bytes sent = patternBytes(kBeyondThePty);
    const WriteOutcome outcome = write(sent, [&](std::thread& writer, std::atomic<bool>& done) {
        if (!waitUntil([&] { return queuedOn(m_pty.master()) >= 4000; })) return;
        // A signal that comes while the write is between two waits does not interrupt one,
        // so it is sent again until the write returns.
        const auto giveUp = Clock::now() + 10s;
        while (!done && Clock::now() < giveUp) {
            pthread_kill(writer.native_handle(), SIGUSR1);
            poll(nullptr, 0, 5);
        }
    });
    ASSERT_TRUE(outcome.returnedByItself) << "the signal did not end the write";
    // Part had gone out: failing would have the caller write all of it again behind that part.
    EXPECT_EQ(outcome.status, FT_OK);
    EXPECT_EQ(outcome.written, sent.size());
    expectDelivered(sent);
}

INSTANTIATE_TEST_SUITE_P(Handlers, D2xxSignalDuringWrite,
                         testing::Values(SignalRow{"Plain", 0},
                                         SignalRow{"Restarting", SA_RESTART}),
                         test_support::RowName());

struct BoundRow {
    std::string name;
    FT_DWORD queued;
    FT_ULONG baudRate;
    std::chrono::milliseconds expected;
};

class D2xxDeadLineBound : public testing::TestWithParam<BoundRow> {};

// Room comes only as the bytes queued ahead go out at the line's rate, so they lengthen the
// bound; the floor covers the rest.
TEST_P(D2xxDeadLineBound, AllowsTheQueuedBytesTheirTimeOnTheLine) {
    const BoundRow& row = GetParam();
    EXPECT_EQ(d2xx_tty::deadLineBound(row.queued, row.baudRate, 1000ms), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, D2xxDeadLineBound,
                         testing::Values(BoundRow{"NothingQueued", 0, 9600, 1000ms},
                                         BoundRow{"OneByteRoundsUp", 1, 9600, 1002ms},
                                         BoundRow{"FullFifoAt9600", 4096, 9600, 6120ms},
                                         BoundRow{"FullFifoAt300", 4096, 300, 164840ms},
                                         BoundRow{"FullFifoAt3M", 4096, 3000000, 1017ms},
                                         BoundRow{"UnknownRateCountsAs9600", 4096, 0, 6120ms},
                                         BoundRow{"LargestQueueDoesNotOverflow", 0xffffffffu, 1,
                                                  51539607541000ms}),
                         test_support::RowName());

}  // namespace
