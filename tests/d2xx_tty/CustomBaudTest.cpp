// termios2 lives in the kernel's header, which cannot meet <termios.h>; so this file alone.
#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CustomBaud.h"
#include "RowName.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace d2xx_tty;

TEST(CustomBaudRate, SelectsTheRateByNumberForBothDirections) {
    termios2 t{};
    // The input rate starts out different from the output rate, so one left in place would show,
    // and the other flags must come through untouched.
    t.c_cflag = B9600 | (B4800 << IBSHIFT) | CS7 | CSTOPB | CREAD | CLOCAL;
    t.c_iflag = IGNPAR;
    applyCustomBaudRate(t, 250000);

    EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t{BOTHER});
    EXPECT_EQ((t.c_cflag >> IBSHIFT) & CBAUD, 0u) << "input rate must follow the output rate";
    EXPECT_EQ(t.c_ospeed, 250000u);
    EXPECT_EQ(t.c_ispeed, 250000u);
    // Masking out both rate fields leaves just the flags that have nothing to do with speed.
    EXPECT_EQ(t.c_cflag & ~tcflag_t{CBAUD | (CBAUD << IBSHIFT)},
              tcflag_t{CS7 | CSTOPB | CREAD | CLOCAL});
    EXPECT_EQ(t.c_iflag, tcflag_t{IGNPAR});
}

// The requested rate, the one read back, and whether they are close enough to count as the same.
struct AcceptCase {
    std::string name;
    FT_ULONG requested, actual;
    bool accepted;
};

class BaudRateReadBack : public testing::TestWithParam<AcceptCase> {};

TEST_P(BaudRateReadBack, TellsRoundingFromFallback) {
    const AcceptCase& c = GetParam();
    EXPECT_EQ(baudRateAccepted(c.requested, c.actual), c.accepted);
}

// The tolerance is three percent of the requested rate, bound included: for 9600 that is 288, so
// 9888 passes and 9889 does not. The rates of 4000000000 lie so near the top of 32 bits that even
// doubling them there would wrap.
INSTANTIATE_TEST_SUITE_P(Rates, BaudRateReadBack,
                         testing::Values(AcceptCase{"Exact", 9600, 9600, true},
                                         AcceptCase{"ThreePercentHigh", 9600, 9888, true},
                                         AcceptCase{"OverThreePercentHigh", 9600, 9889, false},
                                         AcceptCase{"ThreePercentLow", 10000, 9700, true},
                                         AcceptCase{"FellBackTo9600", 250000, 9600, false},
                                         AcceptCase{"ClampedToMaximum", 4000000, 3000000, false},
                                         AcceptCase{"HugeRatesDoNotOverflow", 4000000000u,
                                                    4000000000u, true},
                                         AcceptCase{"HugeApart", 4000000000u, 1, false}),
                         test_support::RowName());

}  // namespace
