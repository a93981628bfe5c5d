/*
 * Checks the functions that edit a termios in memory and the one that turns a purge mask into a
 * queue selector; no tty is opened. The termios tests start from cookedTermios(), apply one
 * setting to a copy and compare the result with the start, so a change to an unrelated field fails
 * as surely as a missing one. The tables pair accepted inputs with ones that must be turned down,
 * and for those the termios has to stay identical byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "RowName.h"
#include "TermiosSettings.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace d2xx_tty;

// Roughly what a tty driver hands out before anyone configures it: cooked, echoing, with
// software flow control and a few bits that no setting here should disturb.
termios cookedTermios() {
    termios t{};
    t.c_iflag = ICRNL | IXON | IXANY | IMAXBEL | BRKINT | INPCK;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS7 | PARENB | HUPCL | CSTOPB;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // Has to follow the c_cflag assignment: on Linux the speed code is kept in the CBAUD bits of
    // that field, and a later assignment would wipe it.
    cfsetspeed(&t, B38400);
    return t;
}

// Every byte, fields the settings do not name included; each copy starts zeroed, padding too.
bool sameTermios(const termios& a, const termios& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

// The cooked start has 7 data bits, parity, VMIN 0 and VTIME 5, so each of those checks can pass
// only if raw mode really changed the value.
TEST(TermiosRawMode, PassesEveryByteUnchangedAndKeepsLineSettings) {
    termios t = cookedTermios();
    applyRawMode(t);

    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXANY | IXOFF | IMAXBEL | BRKINT | INPCK | ISTRIP |
                           INLCR | IGNCR | PARMRK),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN), 0u);
    // CSIZE is a field of several bits, so it is compared whole with CS8; a test for nonzero would
    // also accept the CS7 it started with. PARENB in the mask shows that parity went off in the
    // same step.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), tcflag_t{CS8});
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
    // VMIN 1 with VTIME 0 makes a blocking read wait for at least one byte, with no timer.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // Speed, stop bits and hang-up on close are the line's, not the mode's.
    EXPECT_EQ(cfgetospeed(&t), speed_t{B38400});
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & HUPCL, 0u);
}

// Rows of kind Custom or Invalid carry B0 as a filler; the test returns before it would compare
// code.
struct BaudCase {
    std::string name;
    FT_ULONG rate;
    BaudRateKind kind;
    speed_t code;  // for Standard
};

class TermiosBaudRate : public testing::TestWithParam<BaudCase> {};

TEST_P(TermiosBaudRate, SetsOnlyTheSpeed) {
    const BaudCase& c = GetParam();
    const termios before = cookedTermios();
    termios t = before;
    ASSERT_EQ(applyBaudRate(t, c.rate), c.kind);
    // Only a Standard rate may touch the termios. For 31250 the answer is Custom and the speed
    // stays at B38400, which leaves setting the rate to the caller.
    if (c.kind != BaudRateKind::Standard) {
        EXPECT_TRUE(sameTermios(t, before));
        return;
    }
    EXPECT_EQ(cfgetospeed(&t), c.code);
    EXPECT_EQ(cfgetispeed(&t), c.code);
    // CBAUD is masked out on both sides because the speed itself lives there; the remaining bits,
    // such as CS7 and HUPCL, must match the start.
    EXPECT_EQ(t.c_cflag & ~tcflag_t{CBAUD}, before.c_cflag & ~tcflag_t{CBAUD});
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_EQ(t.c_oflag, before.c_oflag);
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(t.c_cc, before.c_cc, sizeof t.c_cc), 0);
}

// 9601 sits one above a standard rate and must come back as Custom, not be rounded to 9600.
// 12000000 shows that a rate above the highest standard row is still Custom; zero is the Invalid
// one.
INSTANTIATE_TEST_SUITE_P(
    Rates, TermiosBaudRate,
    testing::Values(BaudCase{"Slowest50", 50, BaudRateKind::Standard, B50},
                    BaudCase{"Rate9600", 9600, BaudRateKind::Standard, B9600},
                    BaudCase{"Rate115200", 115200, BaudRateKind::Standard, B115200},
                    BaudCase{"Rate921600", 921600, BaudRateKind::Standard, B921600},
                    BaudCase{"Fastest4000000", 4000000, BaudRateKind::Standard, B4000000},
                    BaudCase{"Midi31250", 31250, BaudRateKind::Custom, B0},
                    BaudCase{"Rate250000", 250000, BaudRateKind::Custom, B0},
                    BaudCase{"Rate9601", 9601, BaudRateKind::Custom, B0},
                    BaudCase{"Above4000000", 12000000, BaudRateKind::Custom, B0},
                    BaudCase{"Zero", 0, BaudRateKind::Invalid, B0}),
    test_support::RowName());

// The bits of c_cflag that word length, stop bits and parity may change; the test requires the
// rest of the field to be kept.
constexpr tcflag_t kCharacterBits = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

struct CharacterCase {
    std::string name;
    FT_UCHAR wordLength, stopBits, parity;
    FT_STATUS status;
    tcflag_t bits;  // expected c_cflag & kCharacterBits when status is FT_OK
};

class TermiosDataCharacteristics : public testing::TestWithParam<CharacterCase> {};

// Two starts are needed. From bare CS5 a row has to set its bits; from CS8 with the stop and
// parity bits all on it has to clear the others. Eight1None, for example, must drop CSTOPB,
// PARENB, PARODD and CMSPAR in the second pass to leave CS8 alone.
TEST_P(TermiosDataCharacteristics, SetsExactlyItsBitsFromAnyStart) {
    const CharacterCase& c = GetParam();
    for (const tcflag_t start :
         {tcflag_t{CS5}, tcflag_t{CS8 | CSTOPB | PARENB | PARODD | CMSPAR}}) {
        SCOPED_TRACE(start);
        termios before = cookedTermios();
        before.c_cflag = (before.c_cflag & ~kCharacterBits) | start;
        termios t = before;
        ASSERT_EQ(applyDataCharacteristics(t, c.wordLength, c.stopBits, c.parity), c.status);
        if (c.status != FT_OK) {
            EXPECT_TRUE(sameTermios(t, before));
            // Goes on instead of returning, so that a refused row is tried from the second start
            // too.
            continue;
        }
        EXPECT_EQ(t.c_cflag & kCharacterBits, c.bits);
        EXPECT_EQ(t.c_cflag & ~kCharacterBits, before.c_cflag & ~kCharacterBits);
        EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before));
        EXPECT_EQ(t.c_iflag, before.c_iflag);
        EXPECT_EQ(t.c_lflag, before.c_lflag);
    }
}

// Mark and space parity both use CMSPAR, and PARODD tells them apart: set for mark, clear for
// space. StopBits1Literal shows that the stop bits argument is a code, not a count: a plain 1 is
// refused where FT_STOP_BITS_1 is accepted. Word lengths 6 and 9 lie just outside the accepted 7
// and 8.
INSTANTIATE_TEST_SUITE_P(
    Settings, TermiosDataCharacteristics,
    testing::Values(
        CharacterCase{"Eight1None", FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE, FT_OK, CS8},
        CharacterCase{"Seven2Space", FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE, FT_OK,
                      CS7 | CSTOPB | PARENB | CMSPAR},
        CharacterCase{"Seven1Mark", FT_BITS_7, FT_STOP_BITS_1, FT_PARITY_MARK, FT_OK,
                      CS7 | PARENB | PARODD | CMSPAR},
        CharacterCase{"Eight1Odd", FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_ODD, FT_OK,
                      CS8 | PARENB | PARODD},
        CharacterCase{"Eight2Even", FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_EVEN, FT_OK,
                      CS8 | CSTOPB | PARENB},
        CharacterCase{"WordLength6", 6, FT_STOP_BITS_1, FT_PARITY_NONE, FT_INVALID_PARAMETER, 0},
        CharacterCase{"WordLength9", 9, FT_STOP_BITS_1, FT_PARITY_NONE, FT_INVALID_PARAMETER, 0},
        CharacterCase{"WordLength0", 0, FT_STOP_BITS_1, FT_PARITY_NONE, FT_INVALID_PARAMETER, 0},
        CharacterCase{"StopBits1Literal", FT_BITS_8, 1, FT_PARITY_NONE, FT_INVALID_PARAMETER, 0},
        CharacterCase{"StopBits3", FT_BITS_8, 3, FT_PARITY_NONE, FT_INVALID_PARAMETER, 0},
        CharacterCase{"Parity5", FT_BITS_8, FT_STOP_BITS_1, 5, FT_INVALID_PARAMETER, 0},
        CharacterCase{"Parity9", FT_BITS_8, FT_STOP_BITS_1, 9, FT_INVALID_PARAMETER, 0}),
    test_support::RowName());

constexpr tcflag_t kSoftwareFlowBits = IXON | IXOFF | IXANY;

struct FlowCase {
    std::string name;
    FT_USHORT flow;
    FT_STATUS status;
    tcflag_t hardware;  // expected c_cflag & CRTSCTS
    tcflag_t software;  // expected c_iflag & kSoftwareFlowBits
    // True when VSTART and VSTOP must take the characters passed in; false when they must keep
    // their earlier values.
    bool setsCharacters;
};

class TermiosFlowControl : public testing::TestWithParam<FlowCase> {};

TEST_P(TermiosFlowControl, SetsExactlyItsBitsFromAnyStart) {
    const FlowCase& c = GetParam();
    // These differ from the 0x11 and 0x13 of cookedTermios(), so the checks can tell a character
    // that was stored from one left alone.
    constexpr FT_UCHAR kXon = 0x05;
    constexpr FT_UCHAR kXoff = 0x06;
    for (const bool startWithFlow : {false, true}) {
        SCOPED_TRACE(startWithFlow);
        termios before = cookedTermios();
        // Both kinds of flow control are forced off or on together, since the cooked start has
        // IXON and IXANY but no CRTSCTS. In the second pass the XonXoff row must clear CRTSCTS and
        // IXANY and keep IXON and IXOFF.
        before.c_cflag =
            startWithFlow ? (before.c_cflag | CRTSCTS) : (before.c_cflag & ~tcflag_t{CRTSCTS});
        before.c_iflag = startWithFlow ? (before.c_iflag | kSoftwareFlowBits)
                                       : (before.c_iflag & ~kSoftwareFlowBits);
        termios t = before;
        ASSERT_EQ(applyFlowControl(t, c.flow, kXon, kXoff), c.status);
        if (c.status != FT_OK) {
            EXPECT_TRUE(sameTermios(t, before));
            continue;
        }
        EXPECT_EQ(t.c_cflag & CRTSCTS, c.hardware);
        EXPECT_EQ(t.c_iflag & kSoftwareFlowBits, c.software);
        EXPECT_EQ(t.c_cflag & ~tcflag_t{CRTSCTS}, before.c_cflag & ~tcflag_t{CRTSCTS});
        EXPECT_EQ(t.c_iflag & ~kSoftwareFlowBits, before.c_iflag & ~kSoftwareFlowBits);
        EXPECT_EQ(t.c_cc[VSTART], c.setsCharacters ? kXon : before.c_cc[VSTART]);
        EXPECT_EQ(t.c_cc[VSTOP], c.setsCharacters ? kXoff : before.c_cc[VSTOP]);
    }
}

// The flow value is one choice, not a set of flags: RTS/CTS and XON/XOFF are each accepted alone,
// but their combination is refused.
INSTANTIATE_TEST_SUITE_P(
    Settings, TermiosFlowControl,
    testing::Values(FlowCase{"None", FT_FLOW_NONE, FT_OK, 0, 0, false},
                    FlowCase{"RtsCts", FT_FLOW_RTS_CTS, FT_OK, CRTSCTS, 0, false},
                    FlowCase{"XonXoff", FT_FLOW_XON_XOFF, FT_OK, 0, IXON | IXOFF, true},
                    FlowCase{"DtrDsr", FT_FLOW_DTR_DSR, FT_INVALID_PARAMETER, 0, 0, false},
                    FlowCase{"RtsCtsAndXonXoff", FT_FLOW_RTS_CTS | FT_FLOW_XON_XOFF,
                             FT_INVALID_PARAMETER, 0, 0, false},
                    FlowCase{"Unknown0800", 0x0800, FT_INVALID_PARAMETER, 0, 0, false}),
    test_support::RowName());

struct PurgeCase {
    std::string name;
    FT_ULONG mask;
    FT_STATUS status;
    // The expected tcflush selector, or -1 for no queue; not compared when status is an error.
    int queue;
};

class PurgeMask : public testing::TestWithParam<PurgeCase> {};

TEST_P(PurgeMask, SelectsTheQueues) {
    const PurgeCase& c = GetParam();
    // No row expects this value, so a call that reports FT_OK without storing a selector fails the
    // comparison.
    int queue = 12345;
    ASSERT_EQ(purgeQueueSelector(c.mask, queue), c.status);
    if (c.status == FT_OK) {
        EXPECT_EQ(queue, c.queue);
    }
}

// An empty mask is valid and gives -1, because 0 is already taken: it is TCIFLUSH on Linux. One
// unknown bit spoils the whole mask, even beside a known one, as RxAndBit4 shows.
INSTANTIATE_TEST_SUITE_P(
    Masks, PurgeMask,
    testing::Values(PurgeCase{"Nothing", 0, FT_OK, -1},
                    PurgeCase{"Rx", FT_PURGE_RX, FT_OK, TCIFLUSH},
                    PurgeCase{"Tx", FT_PURGE_TX, FT_OK, TCOFLUSH},
                    PurgeCase{"RxTx", FT_PURGE_RX | FT_PURGE_TX, FT_OK, TCIOFLUSH},
                    PurgeCase{"Bit4", 4, FT_INVALID_PARAMETER, 0},
                    PurgeCase{"RxAndBit4", FT_PURGE_RX | 4, FT_INVALID_PARAMETER, 0},
                    PurgeCase{"TopBit", 0x80000000u, FT_INVALID_PARAMETER, 0}),
    test_support::RowName());

}  // namespace
