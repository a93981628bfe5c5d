/*
 * Checks over pseudo-terminals that the library's handle registry keeps its promises under several
 * threads, and when it is full. Each test joins the slave paths of its ptys into a colon-separated
 * port list, and the index given to FT_Open picks a path from it. Worker threads make no
 * assertions: they count failures in an atomic or store a status, and the main thread judges these
 * after joining them. Where ports are opened in numbers, the descriptor count of the whole process
 * before and after tells whether one was left open.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "D2xxTestSupport.h"
#include "HandleRegistry.h"

namespace {

using namespace d2xx_tty_test;
using namespace test_support;

// Every worker keeps to its own device index, so the threads compete for the registry's slots and
// not for a tty.
TEST(D2xxConcurrency, ThreadsOpeningAndClosingKeepTheRegistryWhole) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::string list;
    for (int i = 0; i < kThreads; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        list += (i != 0 ? ":" : "") + ptys.back()->slavePath();
    }
    ScopedPorts ports(list);
    // Taken once the ptys exist, because their own descriptors count too; from here on only the
    // library's ports should change the number.
    const std::size_t openBefore = openDescriptorCount();

    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                FT_HANDLE handle = nullptr;
                FT_DWORD queued = 0;
                // The chain stops at its first failure, so a round adds at most one. The second
                // close must be refused even if another thread has opened a port in between: a
                // handle value reused at once would let this call close that thread's port.
                if (FT_Open(i, &handle) != FT_OK || FT_SetTimeouts(handle, 10, 10) != FT_OK ||
                    FT_GetQueueStatus(handle, &queued) != FT_OK || FT_Close(handle) != FT_OK ||
                    FT_Close(handle) != FT_INVALID_HANDLE) {
                    ++failures;
                }
            }
        });
    }
    // Offers an address that was never a handle, so that failing lookups run while the workers
    // fill and empty slots.
    std::thread prober([&] {
        int local = 0;
        while (!done) {
            if (FT_Close(&local) != FT_INVALID_HANDLE) ++failures;
        }
    });
    // The workers are joined before `done` is set, which keeps the prober running for as long as
    // they do.
    for (std::thread& t : threads) t.join();
    done = true;
    prober.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(openDescriptorCount(), openBefore) << "every port opened was closed again";
}

// One handle more than the registry holds: that open is refused as out of resources, and
// leaves its tty as free as it found it.
TEST(D2xxRegistry, OpenBeyondTheLastSlotIsRefusedAndReleasesItsTty) {
    constexpr std::size_t kSlots = d2xx_tty::HandleRegistry::kSlots;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::string list;
    // The bound is inclusive: this makes kSlots + 1 ptys, so the extra open has a tty of its own
    // and is refused for want of a slot.
    for (std::size_t i = 0; i <= kSlots; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        list += (i != 0 ? ":" : "") + ptys.back()->slavePath();
    }
    ScopedPorts ports(list);
    const std::size_t openBefore = openDescriptorCount();
    std::vector<FT_HANDLE> handles(kSlots, nullptr);
    for (std::size_t i = 0; i < kSlots; ++i)
        ASSERT_EQ(FT_Open(static_cast<int>(i), &handles[i]), FT_OK) << "device " << i;
    const std::size_t openFull = openDescriptorCount();

    const int last = static_cast<int>(kSlots);
    FT_HANDLE extra = nullptr;
    EXPECT_EQ(FT_Open(last, &extra), FT_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(openDescriptorCount(), openFull) << "the refused open left its tty open";

    // One freed slot must be enough for the same device to open. Handle 0 is gone after this, so
    // the closing loop below starts at 1.
    ASSERT_EQ(FT_Close(handles[0]), FT_OK);
    ASSERT_EQ(FT_Open(last, &extra), FT_OK) << "the refused open kept its tty";
    EXPECT_EQ(FT_Close(extra), FT_OK);
    for (std::size_t i = 1; i < kSlots; ++i) EXPECT_EQ(FT_Close(handles[i]), FT_OK);
    EXPECT_EQ(openDescriptorCount(), openBefore);
}

// Whether thread `tid` of this process sits in poll() (system call 7 on x86-64).
bool inPoll(pid_t tid) {
    // The first field of this file is the number of the system call the thread is blocked in. A
    // running thread shows a word there instead, and a thread that has ended has no file; both
    // give false.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    return in >> number && number == "7";
}

// A read that waits for bytes holds its own port and nothing else: calls on another handle,
// and opening and closing a third, go ahead meanwhile.
TEST(D2xxConcurrency, AWaitingReadHoldsUpNoOtherHandle) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "tells a thread's wait from /proc the x86-64 way";
#endif
    PtyPair waiting;
    PtyPair other;
    PtyPair third;
    ScopedPorts ports(waiting.slavePath() + ":" + other.slavePath() + ":" + third.slavePath());
    FT_HANDLE reading = nullptr;
    FT_HANDLE busy = nullptr;
    ASSERT_EQ(FT_Open(0, &reading), FT_OK);
    ASSERT_EQ(FT_Open(1, &busy), FT_OK);
    // Zero means no read timeout, so the read cannot end by itself and the byte sent below is what
    // lets the reader be joined.
    ASSERT_EQ(FT_SetTimeouts(reading, 0, 0), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(busy, 1000, 1000), FT_OK);

    std::atomic<pid_t> readerTid{0};
    Bytes got;
    FT_STATUS readStatus = FT_OTHER_ERROR;
    std::thread reader([&] {
        // The kernel's thread id names the folder under /proc/self/task; it stays 0 until stored,
        // and the wait below does not look before that.
        readerTid = gettid();
        readStatus = readBytes(reading, 1, got);
    });
    // The other calls start only after this wait, or they could finish before the read began and
    // prove nothing. The result is kept and asserted after the joins, since leaving the test with
    // a joinable std::thread would terminate the program.
    const bool readerWaits = waitUntil([&] { return readerTid != 0 && inPoll(readerTid); });

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread caller([&] {
        FT_DWORD queued = 0;
        FT_DWORD written = 0;
        FT_HANDLE opened = nullptr;
        if (FT_GetQueueStatus(busy, &queued) != FT_OK) ++failures;
        if (writeBytes(busy, {'o', 'k'}, written) != FT_OK) ++failures;
        if (FT_Open(2, &opened) != FT_OK || FT_Close(opened) != FT_OK) ++failures;
        if (FT_Close(busy) != FT_OK) ++failures;
        done = true;
    });
    const bool wentAhead = waitUntil([&] { return done.load(); });
    // The byte the read waits for ends it, whatever happened.
    const bool sent = waiting.write({'x'});
    caller.join();
    reader.join();

    ASSERT_TRUE(readerWaits) << "the read never waited";
    EXPECT_TRUE(wentAhead) << "calls on other handles waited for the read";
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(sent);
    EXPECT_EQ(readStatus, FT_OK);
    EXPECT_EQ(got, Bytes{'x'});
    EXPECT_EQ(other.read(2), (Bytes{'o', 'k'}));
    EXPECT_EQ(FT_Close(reading), FT_OK);
}

}  // namespace
