#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

#include "D2xxTestSupport.h"
#include "RowName.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace d2xx_tty_test;
using namespace test_support;

constexpr FT_ULONG kGenerousMs = 10000;

class D2xxTransfer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Open(0, &m_handle), FT_OK);
        ASSERT_EQ(FT_SetTimeouts(m_handle, kGenerousMs, kGenerousMs), FT_OK);
    }
    void TearDown() override { EXPECT_EQ(FT_Close(m_handle), FT_OK); }

    PtyPair m_pty;
    ScopedPorts m_ports{m_pty.slavePath()};
    FT_HANDLE m_handle = nullptr;
};

TEST_F(D2xxTransfer, WritesEveryByteValueUnchanged) {
    FT_DWORD written = 0;
    ASSERT_EQ(writeBytes(m_handle, allByteValues(), written), FT_OK);
    EXPECT_EQ(written, 256u);
    EXPECT_EQ(m_pty.read(256), allByteValues());
}

TEST_F(D2xxTransfer, ReadsEveryByteValueUnchanged) {
    ASSERT_TRUE(m_pty.write(allByteValues()));
    Bytes got;
    ASSERT_EQ(readBytes(m_handle, 256, got), FT_OK);
    EXPECT_EQ(got, allByteValues());
}

TEST_F(D2xxTransfer, QueueStatusCountsWaitingBytes) {
    FT_DWORD queued = 99;
    ASSERT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u);

    ASSERT_TRUE(m_pty.write(patternBytes(100)));
    EXPECT_EQ(waitForQueue(m_handle, 100), 100u);
    Bytes got;
    ASSERT_EQ(readBytes(m_handle, 40, got), FT_OK);
    ASSERT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_OK);
    EXPECT_EQ(queued, 60u);
    ASSERT_EQ(readBytes(m_handle, 60, got), FT_OK);
    ASSERT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u);
}

// Read system calls this thread has made, from the kernel's I/O accounting; -1 where it keeps
// none. One look makes one read of its own, before its count is taken.
long long readCallsOfThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "syscr:") return value;
    }
    return -1;
}

// A poller asks its quiet line every tick. Once a status has found the tty empty, the ones
// after it make no read on the tty until something comes.
TEST_F(D2xxTransfer, QueueStatusesOnAQuietLineReadTheTtyOnce) {
    const long long first = readCallsOfThisThread();
    if (first < 0) GTEST_SKIP() << "the kernel keeps no I/O accounting";
    const long long ownReads = readCallsOfThisThread() - first;
    const long long before = readCallsOfThisThread();
    FT_DWORD queued = 99;
    for (int tick = 0; tick < 10; ++tick) {
        ASSERT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_OK);
        ASSERT_EQ(queued, 0u);
    }
    EXPECT_EQ(readCallsOfThisThread() - before - ownReads, 1)
        << "reads on the tty over ten statuses of a quiet line";

    ASSERT_TRUE(m_pty.write({'a', 'b'}));
    EXPECT_EQ(waitForQueue(m_handle, 2), 2u) << "what comes after is counted";
}

// More than the library takes off the tty at a time is sent. Reads of any size, each after a
// status query and never more than it counted, get exactly what was counted, and together
// every byte once and in order.
TEST_F(D2xxTransfer, StatusThenReadsOfAnySizeGetEveryByteOnceInOrder) {
    const Bytes sent = patternBytes(10000);
    ASSERT_TRUE(m_pty.write(sent));
    const FT_DWORD sizes[] = {1, 255, 4096, 3000, 1, 7, 10000};
    Bytes received;
    for (std::size_t step = 0; received.size() < sent.size(); ++step) {
        ASSERT_LT(step, 1000u) << "only " << received.size() << " bytes came";
        const FT_DWORD queued = waitForQueue(m_handle, 1);
        ASSERT_GT(queued, 0u) << "after " << received.size();
        const FT_DWORD asked = std::min(sizes[step % std::size(sizes)], queued);
        Bytes got;
        ASSERT_EQ(readBytes(m_handle, asked, got), FT_OK);
        ASSERT_EQ(got.size(), asked) << "a read of what was counted gets all of it";
        received.insert(received.end(), got.begin(), got.end());
    }
    EXPECT_TRUE(received == sent);
    FT_DWORD queued = 99;
    ASSERT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u);
}

TEST_F(D2xxTransfer, ReadReturnsWhatCameWhenTimeoutEnds) {
    ASSERT_EQ(FT_SetTimeouts(m_handle, 50, 0), FT_OK);
    Bytes got;
    ASSERT_EQ(readBytes(m_handle, 20, got), FT_OK);
    EXPECT_EQ(got, Bytes{}) << "nothing sent, nothing read";

    const Bytes sent = patternBytes(10);
    ASSERT_TRUE(m_pty.write(sent));
    ASSERT_EQ(waitForQueue(m_handle, 10), 10u);
    ASSERT_EQ(readBytes(m_handle, 20, got), FT_OK);
    EXPECT_EQ(got, sent);
}

TEST_F(D2xxTransfer, ZeroLengthReadReturnsAtOnceEvenWithoutTimeout) {
    ASSERT_EQ(FT_SetTimeouts(m_handle, 0, 0), FT_OK);
    unsigned char buffer[1] = {0x5a};
    FT_DWORD got = 7;
    EXPECT_EQ(FT_Read(m_handle, buffer, 0, &got), FT_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buffer[0], 0x5a);
}

// With read timeout 0 a read waits for all it asked for. The second half is sent only once
// the read has taken the first half off the tty, so it is sent while the read is waiting.
TEST_F(D2xxTransfer, ReadWithoutTimeoutWaitsForFullCount) {
    ASSERT_EQ(FT_SetTimeouts(m_handle, 0, 0), FT_OK);
    const int fd = descriptorOf(m_handle);
    const Bytes sent = patternBytes(8);
    ASSERT_TRUE(m_pty.write(Bytes(sent.begin(), sent.begin() + 4)));
    ASSERT_EQ(waitForQueue(m_handle, 4), 4u);
    Bytes got;
    FT_STATUS status = FT_OTHER_ERROR;
    std::thread reader([&] { status = readBytes(m_handle, 8, got); });
    waitUntil([&] { return queuedOn(fd) == 0; });
    const bool wrote = m_pty.write(Bytes(sent.begin() + 4, sent.end()));
    reader.join();
    ASSERT_TRUE(wrote);
    EXPECT_EQ(status, FT_OK);
    EXPECT_EQ(got, sent);
}

// Nobody reads the other end, so the tty's buffers fill and the write timeout ends it.
TEST_F(D2xxTransfer, WriteTimeoutReportsHowMuchWentOut) {
    ASSERT_EQ(FT_SetTimeouts(m_handle, 0, 50), FT_OK);
    const Bytes sent = patternBytes(1 << 20);
    FT_DWORD written = 0;
    ASSERT_EQ(writeBytes(m_handle, sent, written), FT_OK);
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, sent.size());
    EXPECT_EQ(m_pty.read(written), Bytes(sent.begin(), sent.begin() + written));
}

TEST_F(D2xxTransfer, WriteWithoutTimeoutSendsEverything) {
    ASSERT_EQ(FT_SetTimeouts(m_handle, 0, 0), FT_OK);
    const Bytes sent = patternBytes(1 << 20);
    FT_DWORD written = 0;
    FT_STATUS status = FT_OTHER_ERROR;
    std::thread writer([&] { status = writeBytes(m_handle, sent, written); });
    const Bytes received = m_pty.read(sent.size(), std::chrono::seconds(60));
    writer.join();
    EXPECT_EQ(status, FT_OK);
    EXPECT_EQ(written, sent.size());
    EXPECT_TRUE(received == sent);
}

struct PurgeCase {
    std::string name;
    FT_ULONG mask;
    bool discardsReceived;
};

class D2xxPurge : public D2xxTransfer, public testing::WithParamInterface<PurgeCase> {};

TEST_P(D2xxPurge, DiscardsReceivedBytesOnlyWhenAsked) {
    ASSERT_TRUE(m_pty.write(patternBytes(50)));
    ASSERT_EQ(waitForQueue(m_handle, 50), 50u);
    ASSERT_EQ(FT_Purge(m_handle, GetParam().mask), FT_OK);
    FT_DWORD queued = 0;
    ASSERT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_OK);
    EXPECT_EQ(queued, GetParam().discardsReceived ? 0u : 50u);

    // The line still works after a purge.
    ASSERT_EQ(FT_Purge(m_handle, FT_PURGE_RX), FT_OK);
    const Bytes after = {'o', 'k'};
    ASSERT_TRUE(m_pty.write(after));
    Bytes got;
    ASSERT_EQ(readBytes(m_handle, 2, got), FT_OK);
    EXPECT_EQ(got, after);
}

INSTANTIATE_TEST_SUITE_P(Masks, D2xxPurge,
                         testing::Values(PurgeCase{"Rx", FT_PURGE_RX, true},
                                         PurgeCase{"RxTx", FT_PURGE_RX | FT_PURGE_TX, true},
                                         PurgeCase{"Tx", FT_PURGE_TX, false},
                                         PurgeCase{"Nothing", 0, false}),
                         test_support::RowName());

}  // namespace
