#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "D2xxTestSupport.h"
#include "RowName.h"
#include "ScratchDir.h"

namespace {

using namespace d2xx_tty_test;
using namespace test_support;

// The line's other side goes away, as when the converter is unplugged.
class D2xxHangUp : public testing::Test {
protected:
    void SetUp() override {
        pointSymlink(m_link, m_pty->slavePath());
        ASSERT_EQ(FT_Open(0, &m_handle), FT_OK);
        ASSERT_EQ(FT_SetTimeouts(m_handle, 1000, 1000), FT_OK);
    }
    void TearDown() override { FT_Close(m_handle); }

    ScratchDir m_dir;
    std::filesystem::path m_link = m_dir.path() / "ttyInstrument";
    ScopedPorts m_ports{m_link.string()};
    std::unique_ptr<PtyPair> m_pty = std::make_unique<PtyPair>();
    FT_HANDLE m_handle = nullptr;
};

class D2xxHangUpOperation : public D2xxHangUp,
                            public testing::WithParamInterface<HandleOperation> {};

TEST_P(D2xxHangUpOperation, FailsAtOnceWithIoError) {
    m_pty->closeMaster();
    EXPECT_EQ(GetParam().call(m_handle), FT_IO_ERROR);
    EXPECT_EQ(GetParam().call(m_handle), FT_IO_ERROR) << "and stays failed";
    FT_DWORD queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_IO_ERROR);
}

// Close is the exception: it still releases a hung-up handle (below). The calls that move
// nothing over the tty see the hang-up too.
std::vector<HandleOperation> operationsButClose() {
    std::vector<HandleOperation> operations;
    for (const HandleOperation& operation : handleOperations()) {
        if (operation.name != "Close") operations.push_back(operation);
    }
    unsigned char buffer[1] = {0};
    operations.push_back({"ReadNothing", [buffer](FT_HANDLE h) mutable {
                              FT_DWORD got = 0;
                              return FT_Read(h, buffer, 0, &got);
                          }});
    operations.push_back({"WriteNothing", [buffer](FT_HANDLE h) mutable {
                              FT_DWORD written = 0;
                              return FT_Write(h, buffer, 0, &written);
                          }});
    operations.push_back({"PurgeNothing", [](FT_HANDLE h) { return FT_Purge(h, 0); }});
    return operations;
}

INSTANTIATE_TEST_SUITE_P(Operations, D2xxHangUpOperation, testing::ValuesIn(operationsButClose()),
                         test_support::RowName());

// Bytes the status query took off the tty before the line went down are still counted and
// read; the call after them fails.
TEST_F(D2xxHangUp, BytesCountedBeforeTheHangUpAreStillDelivered) {
    ASSERT_TRUE(m_pty->write({'x', 'y'}));
    ASSERT_EQ(waitForQueue(m_handle, 2), 2u);
    m_pty->closeMaster();
    FT_DWORD queued = 0;
    ASSERT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_OK);
    EXPECT_EQ(queued, 2u);
    Bytes got;
    ASSERT_EQ(readBytes(m_handle, 2, got), FT_OK);
    EXPECT_EQ(got, (Bytes{'x', 'y'}));
    EXPECT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_IO_ERROR);
}

// On a quiet line the statuses after the first do not read the tty: the first one after the
// hang-up still fails, as a poller's next tick would.
TEST_F(D2xxHangUp, TheFirstStatusAfterQuietOnesFails) {
    FT_DWORD queued = 99;
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_OK);
        ASSERT_EQ(queued, 0u);
    }
    m_pty->closeMaster();
    EXPECT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_IO_ERROR);
    EXPECT_EQ(FT_GetQueueStatus(m_handle, &queued), FT_IO_ERROR) << "and stays failed";
}

TEST_F(D2xxHangUp, CloseStillReleasesTheHandle) {
    m_pty->closeMaster();
    EXPECT_EQ(FT_Close(m_handle), FT_OK);
    EXPECT_EQ(FT_Close(m_handle), FT_INVALID_HANDLE);
}

// The hang-up comes while the read waits for more: it has taken the one byte sent off the
// tty. With no read timeout, a read that the hang-up does not wake never returns.
TEST_F(D2xxHangUp, WakesAWaitingReadWhichDeliversWhatCame) {
    ASSERT_EQ(FT_SetTimeouts(m_handle, 0, 0), FT_OK);
    const int fd = descriptorOf(m_handle);
    ASSERT_TRUE(m_pty->write({'x'}));
    ASSERT_TRUE(waitUntil([&] { return queuedOn(fd) == 1; }));
    FT_STATUS status = FT_OTHER_ERROR;
    Bytes got;
    std::thread reader([&] { status = readBytes(m_handle, 16, got); });
    const bool taken = waitUntil([&] { return queuedOn(fd) == 0; });
    m_pty->closeMaster();
    reader.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(status, FT_OK);
    EXPECT_EQ(got, Bytes{'x'});
    EXPECT_EQ(readBytes(m_handle, 16, got), FT_IO_ERROR);
}

// Nobody reads the instrument's side, so the write fills the tty and waits for room. The
// master's line discipline holds just under 4 KiB, with more queued behind it.
TEST_F(D2xxHangUp, WakesAWriteWaitingForRoom) {
    ASSERT_EQ(FT_SetTimeouts(m_handle, 0, 120000), FT_OK);
    const Bytes big = patternBytes(4 << 20);
    FT_STATUS status = FT_OK;
    FT_DWORD written = 0;
    std::thread writer([&] { status = writeBytes(m_handle, big, written); });
    const bool filled = waitUntil([&] { return queuedOn(m_pty->master()) >= 4000; });
    m_pty->closeMaster();
    writer.join();
    ASSERT_TRUE(filled);
    EXPECT_EQ(status, FT_IO_ERROR);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST_F(D2xxHangUp, ReopensOnceTheLineIsBack) {
    m_pty->closeMaster();
    Bytes got;
    ASSERT_EQ(readBytes(m_handle, 4, got), FT_IO_ERROR);
    ASSERT_EQ(FT_Close(m_handle), FT_OK);
    m_handle = nullptr;

    pointSymlink(m_link, m_dir.path() / "gone");
    EXPECT_EQ(FT_Open(0, &m_handle), FT_DEVICE_NOT_FOUND);

    m_pty = std::make_unique<PtyPair>();
    pointSymlink(m_link, m_pty->slavePath());
    ASSERT_EQ(FT_Open(0, &m_handle), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(m_handle, 10000, 10000), FT_OK);
    FT_DWORD written = 0;
    ASSERT_EQ(writeBytes(m_handle, allByteValues(), written), FT_OK);
    EXPECT_EQ(m_pty->read(256), allByteValues());
    ASSERT_TRUE(m_pty->write(allByteValues()));
    ASSERT_EQ(readBytes(m_handle, 256, got), FT_OK);
    EXPECT_EQ(got, allByteValues());
}

}  // namespace
