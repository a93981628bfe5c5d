/*
 * Calls each handle operation with values that are not open handles, and checks that it refuses
 * them and leaves a live port beside them unharmed. The fixture opens and closes one port, then
 * opens a second; afterwards the descriptor count and an exchange over the second port show
 * whether a refused call had any effect.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "D2xxTestSupport.h"
#include "RowName.h"

namespace {

using namespace d2xx_tty_test;
using namespace test_support;

// Handles that are not open, with a live port beside them. A closed handle's descriptor
// number is normally handed straight to the next port opened, so the live port is the one
// a stale handle would hit.
class D2xxInvalidHandle : public testing::TestWithParam<HandleOperation> {
protected:
    void SetUp() override {
        ScopedPorts ports(m_stale.slavePath() + ":" + m_live.slavePath());
        ASSERT_EQ(FT_Open(0, &m_closed), FT_OK);
        ASSERT_EQ(FT_Close(m_closed), FT_OK);
        ASSERT_EQ(FT_Open(1, &m_liveHandle), FT_OK);
        ASSERT_EQ(FT_SetTimeouts(m_liveHandle, 1000, 1000), FT_OK);
    }
    void TearDown() override { FT_Close(m_liveHandle); }

    void expectLivePortUntouched() {
        FT_DWORD queued = 0;
        EXPECT_EQ(FT_GetQueueStatus(m_liveHandle, &queued), FT_OK);
        const Bytes ping = {'o', 'k'};
        FT_DWORD written = 0;
        EXPECT_EQ(writeBytes(m_liveHandle, ping, written), FT_OK);
        // A stray Write from the operations table would have put 'V' and '?' ahead of the ping,
        // and these two bytes would differ.
        EXPECT_EQ(m_live.read(2), ping) << "nothing else may have reached the live line";
        // Fails with -1 if an operation took the master's descriptor number for a handle and
        // closed it.
        EXPECT_NE(fcntl(m_live.master(), F_GETFD), -1);
    }

    PtyPair m_stale, m_live;
    FT_HANDLE m_closed = nullptr;
    FT_HANDLE m_liveHandle = nullptr;
};

TEST_P(D2xxInvalidHandle, IsRefusedWithoutTouchingAnyDescriptor) {
    int onStack = 0;
    const struct {
        const char* name;
        FT_HANDLE handle;
    } handles[] = {
        {"null", nullptr},
        {"never opened", reinterpret_cast<FT_HANDLE>(std::uintptr_t{0x12345678})},
        {"closed", m_closed},
        {"random pointer", &onStack},
        {"live port's descriptor",
         reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(descriptorOf(m_liveHandle)))},
        {"pty master descriptor",
         reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(m_live.master()))},
    };
    // Counted with the live port open, so a Close that acted on a bare descriptor number would
    // show as one fewer.
    const std::size_t openBefore = openDescriptorCount();
    for (const auto& h : handles) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(GetParam().call(h.handle), FT_INVALID_HANDLE);
        EXPECT_EQ(GetParam().call(h.handle), FT_INVALID_HANDLE) << "and again";
    }
    EXPECT_EQ(openDescriptorCount(), openBefore);
    expectLivePortUntouched();
}

INSTANTIATE_TEST_SUITE_P(Operations, D2xxInvalidHandle, testing::ValuesIn(handleOperations()),
                         test_support::RowName());

}  // namespace
