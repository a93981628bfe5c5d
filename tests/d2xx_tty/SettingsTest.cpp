/*
 * Runs the D2XX calls that configure a serial line against a pseudo-terminal and judges them by
 * what the terminal then holds. A fixture opens port 0 on a fresh pty, keeps the handle and its
 * descriptor, and reads the line's termios and speed back through that descriptor. The tests cover
 * a whole open sequence with data passing both ways, repeated opens, standard and custom rates,
 * and software flow control. A parameterised suite built on the same fixture makes one bad call
 * per row and compares the line before and after.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "CustomBaud.h"
#include "D2xxTestSupport.h"
#include "RowName.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace d2xx_tty_test;
using namespace test_support;

class D2xxSettings : public testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body, but GoogleTest still runs TearDown.
        ASSERT_EQ(FT_Open(0, &m_handle), FT_OK);
        m_fd = descriptorOf(m_handle);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override { EXPECT_EQ(FT_Close(m_handle), FT_OK); }

    // EXPECT rather than ASSERT, because ASSERT returns void and cannot be used in a function that
    // returns a value.
    termios current() const {
        termios t{};
        EXPECT_EQ(tcgetattr(m_fd, &t), 0);
        return t;
    }
    // The rate comes back as a plain number, since rates such as 250000 have no B constant for
    // cfgetospeed to be compared with.
    FT_ULONG baudRate() const {
        FT_ULONG rate = 0;
        EXPECT_EQ(d2xx_tty::readOutputBaudRate(m_fd, rate), 0);
        return rate;
    }

    // Must stay above m_ports: members are initialised in declaration order and m_ports takes its
    // path from m_pty.
    PtyPair m_pty;
    ScopedPorts m_ports{m_pty.slavePath()};
    FT_HANDLE m_handle = nullptr;
    int m_fd = -1;
};

// A pty keeps no data bits or parity, but speed, stop bits and CMSPAR do stick.
TEST_F(D2xxSettings, ProgramOpenSequenceLeavesALineThatPassesEveryByte) {
    ASSERT_EQ(FT_Purge(m_handle, FT_PURGE_RX), FT_OK);
    ASSERT_EQ(FT_SetBaudRate(m_handle, 9600), FT_OK);
    ASSERT_EQ(FT_SetDataCharacteristics(m_handle, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE),
              FT_OK);
    ASSERT_EQ(FT_SetFlowControl(m_handle, FT_FLOW_NONE, 0, 0), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(m_handle, 1000, 0), FT_OK);

    const termios t = current();
    EXPECT_EQ(cfgetospeed(&t), speed_t{B9600});
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CMSPAR, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // ISTRIP would turn 0x80 into 0x00, and IXON would swallow the stop and start characters, so
    // either would break the byte check below.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ISTRIP), 0u);

    // Each direction has its own hazards: output processing can turn 0x0a into 0x0d 0x0a, and
    // input processing can turn 0x0d into 0x0a.
    FT_DWORD written = 0;
    ASSERT_EQ(writeBytes(m_handle, allByteValues(), written), FT_OK);
    EXPECT_EQ(m_pty.read(256), allByteValues());
    ASSERT_TRUE(m_pty.write(allByteValues()));
    Bytes got;
    ASSERT_EQ(readBytes(m_handle, 256, got), FT_OK);
    EXPECT_EQ(got, allByteValues());
}

// The program reopens the same port after every failure; a pty that already carries CSTOPB and
// CMSPAR from the last open must take the same settings again.
TEST_F(D2xxSettings, OpenSequenceSucceedsAgainAfterAReopen) {
    // Pass 0 uses the handle from SetUp; passes 1 and 2 close it and open again on the same pty.
    // The new handle replaces m_handle, so TearDown closes the last one.
    for (int open = 0; open < 3; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        if (open > 0) {
            ASSERT_EQ(FT_Close(m_handle), FT_OK);
            ASSERT_EQ(FT_Open(0, &m_handle), FT_OK);
            m_fd = descriptorOf(m_handle);
        }
        EXPECT_EQ(FT_Purge(m_handle, FT_PURGE_RX), FT_OK);
        EXPECT_EQ(FT_SetBaudRate(m_handle, 9600), FT_OK);
        EXPECT_EQ(FT_SetDataCharacteristics(m_handle, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE),
                  FT_OK);
        // The same call again within one open: settings already in place must be accepted too.
        EXPECT_EQ(FT_SetDataCharacteristics(m_handle, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE),
                  FT_OK);
        EXPECT_EQ(FT_SetFlowControl(m_handle, FT_FLOW_NONE, 0, 0), FT_OK);
        EXPECT_EQ(FT_SetTimeouts(m_handle, 1000, 0), FT_OK);
    }
}

TEST_F(D2xxSettings, BaudRatesWithAndWithoutTermiosConstant) {
    // 115200, 9600 and 1000000 have a termios constant; 250000, 31250 and 12000000 do not. The
    // order moves from constant to custom, custom to custom and back, so a leftover of either kind
    // would show.
    for (const FT_ULONG rate : {115200u, 250000u, 31250u, 9600u, 1000000u, 12000000u}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(FT_SetBaudRate(m_handle, rate), FT_OK);
        EXPECT_EQ(baudRate(), rate);
    }
    // A refused rate must leave the last good one, 12000000, in force.
    EXPECT_EQ(FT_SetBaudRate(m_handle, 0), FT_INVALID_BAUD_RATE);
    EXPECT_EQ(baudRate(), 12000000u);
}

TEST_F(D2xxSettings, CustomRateSurvivesLaterSettings) {
    ASSERT_EQ(FT_SetBaudRate(m_handle, 250000), FT_OK);
    ASSERT_EQ(FT_SetDataCharacteristics(m_handle, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_MARK),
              FT_OK);
    ASSERT_EQ(FT_SetFlowControl(m_handle, FT_FLOW_RTS_CTS, 0, 0), FT_OK);
    ASSERT_EQ(FT_Purge(m_handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    // The CSTOPB and CRTSCTS checks below prove that the later calls did change the line, so the
    // rate did not survive merely because nothing happened.
    EXPECT_EQ(baudRate(), 250000u);
    const termios t = current();
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
}

TEST_F(D2xxSettings, SoftwareFlowControlUsesTheGivenCharacters) {
    // 0x05 and 0x06 differ from the usual 0x11 and 0x13, so default characters cannot pass for the
    // given ones.
    ASSERT_EQ(FT_SetFlowControl(m_handle, FT_FLOW_XON_XOFF, 0x05, 0x06), FT_OK);
    termios t = current();
    // Comparing with both flags fails if just one is set, which a test for non-zero would miss.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
    EXPECT_EQ(t.c_cc[VSTART], 0x05);
    EXPECT_EQ(t.c_cc[VSTOP], 0x06);

    ASSERT_EQ(FT_SetFlowControl(m_handle, FT_FLOW_NONE, 0, 0), FT_OK);
    t = current();
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
}

// The call takes its handle as an argument because the rows are built before any fixture has
// opened a port.
struct BadCall {
    std::string name;
    std::function<FT_STATUS(FT_HANDLE)> call;
    FT_STATUS status;
};

class D2xxBadArguments : public D2xxSettings, public testing::WithParamInterface<BadCall> {};

TEST_P(D2xxBadArguments, AreRefusedLeavingTheLineAsItWas) {
    const termios before = current();
    EXPECT_EQ(GetParam().call(m_handle), GetParam().status);
    const termios after = current();
    // Every byte, fields the library does not name included; both start zeroed, padding too.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The handle is still good.
    EXPECT_EQ(FT_SetFlowControl(m_handle, FT_FLOW_NONE, 0, 0), FT_OK);
}

// Asks for 4 bytes, the size of gBuffer, so that a null pointer is the only thing wrong with the
// call.
FT_STATUS readInto(FT_HANDLE h, void* buffer, FT_DWORD* got) {
    return FT_Read(h, buffer, 4, got);
}
FT_STATUS writeFrom(FT_HANDLE h, void* buffer, FT_DWORD* written) {
    return FT_Write(h, buffer, 4, written);
}
// At namespace scope, so the rows' lambdas need no capture and the storage outlives them.
unsigned char gBuffer[4];
FT_DWORD gCount;

// Each row spoils one argument and keeps the others valid. StopBits1Literal passes 1, which is not
// FT_STOP_BITS_1 (0), and PurgeMask5 joins the valid receive bit 1 to the unknown bit 4, so a
// valid bit must not excuse an unknown one.
INSTANTIATE_TEST_SUITE_P(
    Calls, D2xxBadArguments,
    testing::Values(
        BadCall{"WordLength6",
                [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 6, FT_STOP_BITS_1, 0); },
                FT_INVALID_PARAMETER},
        BadCall{"WordLength9",
                [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, 9, FT_STOP_BITS_1, 0); },
                FT_INVALID_PARAMETER},
        BadCall{"StopBits1Literal",
                [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, FT_BITS_8, 1, 0); },
                FT_INVALID_PARAMETER},
        BadCall{
            "Parity9",
            [](FT_HANDLE h) { return FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, 9); },
            FT_INVALID_PARAMETER},
        BadCall{"FlowDtrDsr",
                [](FT_HANDLE h) { return FT_SetFlowControl(h, FT_FLOW_DTR_DSR, 0, 0); },
                FT_INVALID_PARAMETER},
        BadCall{"FlowUnknown", [](FT_HANDLE h) { return FT_SetFlowControl(h, 0x0800, 0, 0); },
                FT_INVALID_PARAMETER},
        BadCall{"PurgeMask4", [](FT_HANDLE h) { return FT_Purge(h, 4); }, FT_INVALID_PARAMETER},
        BadCall{"PurgeMask5", [](FT_HANDLE h) { return FT_Purge(h, 5); }, FT_INVALID_PARAMETER},
        BadCall{"BaudRate0", [](FT_HANDLE h) { return FT_SetBaudRate(h, 0); },
                FT_INVALID_BAUD_RATE},
        BadCall{"ReadNullBuffer", [](FT_HANDLE h) { return readInto(h, nullptr, &gCount); },
                FT_INVALID_PARAMETER},
        BadCall{"ReadNullCount", [](FT_HANDLE h) { return readInto(h, gBuffer, nullptr); },
                FT_INVALID_PARAMETER},
        BadCall{"WriteNullBuffer", [](FT_HANDLE h) { return writeFrom(h, nullptr, &gCount); },
                FT_INVALID_PARAMETER},
        BadCall{"WriteNullCount", [](FT_HANDLE h) { return writeFrom(h, gBuffer, nullptr); },
                FT_INVALID_PARAMETER},
        BadCall{"QueueNullCount", [](FT_HANDLE h) { return FT_GetQueueStatus(h, nullptr); },
                FT_INVALID_PARAMETER}),
    test_support::RowName());

}  // namespace
