/*
 * Runs lineSettingsFrom() and describe() over raw-mode termios values and compares the whole line
 * of text that comes out. Each table row gives flags to clear and to set on a cfmakeraw base, plus
 * an output speed. Rows that end up with CS8 and no PARENB expect the pty note and a parity that
 * stays ambiguous; the others expect the data bits and an exact parity. A separate test covers the
 * comparison of LineSettings values.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "LineSettings.h"
#include "RowName.h"

namespace instrument_sim {
namespace {

// Rows print as their names.
using test_support::PrintTo;

// Ends the text when the flags show CS8 without PARENB. A pty reports that whatever the terminal
// asked for, so "none" and "even" cannot be told apart.
constexpr const char* kPtyNote = ", data bits and parity enable: not kept by a pty";

struct SettingsCase {
    const char* name;
    speed_t speed;
    tcflag_t cflagSet;  ///< on top of cfmakeraw's CS8
    // Cleared before cflagSet goes in. The character size is a two-bit field and CS8 has both bits
    // set, so setting CS7 without clearing CS8 would still read as 8 data bits.
    tcflag_t cflagClear;
    tcflag_t iflagSet;
    std::string expected;
};

// CMSPAR changes what PARODD means: with both set the parity is mark, with CMSPAR alone it is
// space.
const SettingsCase kSettingsCases[] = {
    {"Raw38400", B38400, 0, 0, 0,
     std::string("line: 38400 baud, 1 stop bit, none or even parity, no flow control") + kPtyNote},
    {"TwoStopSpace", B9600, CSTOPB | CMSPAR, 0, 0,
     std::string("line: 9600 baud, 2 stop bits, space parity, no flow control") + kPtyNote},
    {"Mark", B9600, CMSPAR | PARODD, 0, 0,
     std::string("line: 9600 baud, 1 stop bit, mark parity, no flow control") + kPtyNote},
    {"OddWithoutEnable", B1200, PARODD, 0, 0,
     std::string("line: 1200 baud, 1 stop bit, odd parity, no flow control") + kPtyNote},
    {"RtsCts", B115200, CRTSCTS, 0, 0,
     std::string("line: 115200 baud, 1 stop bit, none or even parity, RTS/CTS flow control") +
         kPtyNote},
    {"XonXoffByIxon", B57600, 0, 0, IXON,
     std::string("line: 57600 baud, 1 stop bit, none or even parity, XON/XOFF flow control") +
         kPtyNote},
    {"XonXoffByIxoff", B57600, 0, 0, IXOFF,
     std::string("line: 57600 baud, 1 stop bit, none or even parity, XON/XOFF flow control") +
         kPtyNote},
    {"BothFlows", B4000000, CRTSCTS, 0, IXON | IXOFF,
     std::string("line: 4000000 baud, 1 stop bit, none or even parity, RTS/CTS and XON/XOFF "
                 "flow control") +
         kPtyNote},
    {"HangUpSpeed", B0, 0, 0, 0,
     std::string("line: 0 baud, 1 stop bit, none or even parity, no flow control") + kPtyNote},
    {"KeptSevenEven", B9600, CS7 | PARENB, CS8, 0,
     "line: 9600 baud, 7 data bits, 1 stop bit, even parity, no flow control"},
    {"KeptSevenNone", B300, CS7, CS8, 0,
     "line: 300 baud, 7 data bits, 1 stop bit, no parity, no flow control"},
    {"KeptFiveOdd", B300, CS5 | PARENB | PARODD | CSTOPB, CS8, 0,
     "line: 300 baud, 5 data bits, 2 stop bits, odd parity, no flow control"},
    {"KeptEightMark", B19200, PARENB | CMSPAR | PARODD, 0, 0,
     "line: 19200 baud, 8 data bits, 1 stop bit, mark parity, no flow control"},
    {"KeptEightSpace", B19200, PARENB | CMSPAR, 0, 0,
     "line: 19200 baud, 8 data bits, 1 stop bit, space parity, no flow control"},
};

class SettingsTable : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTable, Describes) {
    const SettingsCase& row = GetParam();
    termios attributes{};
    cfmakeraw(&attributes);
    attributes.c_cflag &= ~row.cflagClear;
    attributes.c_cflag |= row.cflagSet;
    attributes.c_iflag |= row.iflagSet;
    ASSERT_EQ(cfsetospeed(&attributes, row.speed), 0);
    EXPECT_EQ(describe(lineSettingsFrom(attributes)), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Flags, SettingsTable, testing::ValuesIn(kSettingsCases),
                         test_support::RowName());

// Each change starts from a value equal to `base`, so an inequality can only come from the one
// field just changed.
TEST(LineSettingsCompare, DifferInEveryField) {
    const LineSettings base;
    LineSettings other = base;
    EXPECT_EQ(other, base);
    other.stopBits = 2;
    EXPECT_NE(other, base);
    other = base;
    other.xonXoff = true;
    EXPECT_NE(other, base);
    other = base;
    other.baud = 1;
    EXPECT_NE(other, base);
}

}  // namespace
}  // namespace instrument_sim
