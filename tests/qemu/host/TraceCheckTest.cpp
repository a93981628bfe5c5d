/*
 * Checks the decoding of SET_DATA values and the reading of traces, without running QEMU. The
 * decoding runs as a table with one test per row. Most trace tests read the same sample,
 * kTwoAttachments, and each looks at a different rule of readTrace(), so a change to the sample
 * can affect several of them. Cases that the sample does not contain have short traces of their
 * own.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "RowName.h"
#include "TraceCheck.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

using qemu_host::Attachment;
using qemu_host::decodeSetData;
using qemu_host::readTrace;

// A request value and the fields it must decode to. stopBits may be a plain pointer because the
// decoded side is a std::string, so the texts are compared and not the addresses.
struct SetDataCase {
    const char* name;
    std::uint16_t value;
    int dataBits;
    char parity;
    const char* stopBits;
    bool sendsBreak;
};

class SetDataDecoding : public testing::TestWithParam<SetDataCase> {};

TEST_P(SetDataDecoding, FieldsComeFromTheirBits) {
    const SetDataCase& c = GetParam();
    const qemu_host::LineFormat format = decodeSetData(c.value);
    EXPECT_EQ(format.dataBits, c.dataBits);
    EXPECT_EQ(format.parity, c.parity);
    EXPECT_EQ(format.stopBits, c.stopBits);
    EXPECT_EQ(format.sendsBreak, c.sendsBreak);
}

// Mostly 0x0008 with one field changed. 0x0508 holds parity 5 and 0x1808 holds stop value 3, each
// the first value past its table. 0x4008 also shows that the break bit stays out of the stop bits:
// shifted right by 11 it gives 8, which the mask 0x7 turns into 0.
INSTANTIATE_TEST_SUITE_P(Values, SetDataDecoding,
                         testing::Values(SetDataCase{"SevenSpaceTwo", 0x1407, 7, 'S', "2", false},
                                         SetDataCase{"EightNoneOne", 0x0008, 8, 'N', "1", false},
                                         SetDataCase{"EightOdd", 0x0108, 8, 'O', "1", false},
                                         SetDataCase{"EightEven", 0x0208, 8, 'E', "1", false},
                                         SetDataCase{"SevenMark", 0x0307, 7, 'M', "1", false},
                                         SetDataCase{"OneAndAHalfStop", 0x0808, 8, 'N', "1.5",
                                                     false},
                                         SetDataCase{"UndefinedParity", 0x0508, 8, '?', "1", false},
                                         SetDataCase{"UndefinedStop", 0x1808, 8, 'N', "?", false},
                                         SetDataCase{"Break", 0x4008, 8, 'N', "1", true}),
                         test_support::RowName());

// Shaped like QEMU 7.2's log backend output for one boot with a replug.
constexpr const char* kTwoAttachments = R"(usb_serial_reset dev 0:0 reset
usb_serial_set_flow_control dev 0:0 flow control 0
usb_serial_handle_control dev 0:0 got control 0x5, value 0x1
usb_serial_handle_control dev 0:1 got control 0x8006, value 0x100
usb_serial_handle_control dev 0:0 got control 0x5, value 0x1
usb_serial_handle_control dev 0:1 got control 0x8006, value 0x600
usb_serial_unsupported_control dev 0:1 got unsupported/bogus control 0x8006, value 0x600
usb_serial_handle_control dev 0:1 got control 0x4002, value 0x1311
usb_serial_set_flow_control dev 0:1 flow control 4
usb_serial_handle_control dev 0:1 got control 0x4004, value 0x8
usb_serial_set_data dev 0:1 parity N, data bits 8, stop bits 1
usb_serial_handle_control dev 0:1 got control 0x4003, value 0x4138
usb_serial_set_baud dev 0:1 baud rate 9600
usb_serial_handle_control dev 0:1 got control 0x4004, value 0x1407
usb_serial_unsupported_parity dev 0:1 unsupported parity 1024
usb_serial_unsupported_control dev 0:1 got unsupported/bogus control 0x4004, value 0x1407
usb_serial_handle_control dev 0:1 got control 0x4002, value 0x0
usb_serial_set_flow_control dev 0:1 flow control 0
usb_serial_handle_control dev 0:1 got control 0x4001, value 0x300
usb_serial_reset dev 0:1 reset
usb_serial_set_flow_control dev 0:1 flow control 0
usb_serial_handle_control dev 0:0 got control 0x5, value 0x2
12345@1700000000.000001:usb_serial_handle_control dev 0:2 got control 0x4003, value 0x1a
12345@1700000000.000002:usb_serial_set_baud dev 0:2 baud rate 115200
usb_serial_handle_control dev 0:2 got control 0x4004, value 0x8
usb_serial_set_data dev 0:2 parity N, data bits 8, stop bits 1
usb_serial_handle_control dev 0:2 got control 0x4002, value 0x1311
usb_serial_set_flow_control dev 0:2 flow control 4
usb_serial_reset dev 0:2 reset
usb_serial_set_flow_control dev 0:2 flow control 0
)";

// The sample has three SET_ADDRESS requests, but the first is followed only by a standard request
// before the next one, so it yields no entry.
TEST(TraceReading, OneEntryPerAttachmentThatGotVendorRequests) {
    std::istringstream trace(kTwoAttachments);
    EXPECT_EQ(readTrace(trace).size(), 2u);
}

TEST(TraceReading, LastRequestOfEachKindWins) {
    std::istringstream trace(kTwoAttachments);
    // Copied, not bound to a reference: the vector is a temporary, and a reference to its element
    // would dangle after this statement.
    const Attachment first = readTrace(trace).at(0);
    EXPECT_EQ(first.dataValue, 0x1407);
    EXPECT_EQ(first.baudValue, 0x4138);
    EXPECT_EQ(first.baudRate, 9600);
    // The first flow control request gave mode 4, and the later one with value 0 replaces it.
    EXPECT_EQ(first.flowControl, 0);
    // Two each of 0x4002 and 0x4004, one 0x4003 and one 0x4001; the last counts although no field
    // keeps its value.
    EXPECT_EQ(first.vendorRequests, 6);
}

TEST(TraceReading, StalledSetDataIsMarked) {
    std::istringstream trace(kTwoAttachments);
    const std::vector<Attachment> attachments = readTrace(trace);
    // The refusal follows the second SET_DATA, 0x1407; the earlier 0x0008 was accepted.
    EXPECT_TRUE(attachments.at(0).dataRefused);
    EXPECT_FALSE(attachments.at(1).dataRefused);
}

// The emulated chip resets its flow control to none by itself; only what a request set counts.
TEST(TraceReading, ResetDefaultsAreNotRequests) {
    std::istringstream trace(kTwoAttachments);
    // The second attachment shows the difference: its request set mode 4, and the reset after it
    // logs mode 0. In the first attachment both are 0.
    EXPECT_EQ(readTrace(trace).at(1).flowControl, 4);
}

TEST(TraceReading, EventsAfterALinePrefixAreRead) {
    std::istringstream trace(kTwoAttachments);
    // Both the request and its baud rate event carry a prefix here. If the request were missed,
    // lastRequest would still be SET_ADDRESS and the rate would be ignored.
    EXPECT_EQ(readTrace(trace).at(1).baudRate, 115200);
}

// The second SET_BAUD has no decoding event after it, so the 9600 of the first must be gone.
TEST(TraceReading, SetBaudWithoutQemusDecodingLeavesTheRateUnknown) {
    std::istringstream trace(
        "usb_serial_handle_control dev 0:0 got control 0x5, value 0x1\n"
        "usb_serial_handle_control dev 0:1 got control 0x4003, value 0x4138\n"
        "usb_serial_set_baud dev 0:1 baud rate 9600\n"
        "usb_serial_handle_control dev 0:1 got control 0x4003, value 0x0\n");
    const Attachment only = readTrace(trace).at(0);
    // A value of zero still counts as sent: an empty optional would not compare equal to it.
    EXPECT_EQ(only.baudValue, 0x0);
    EXPECT_FALSE(only.baudRate.has_value());
}

// Neither foreign line gets past event(): in the first the name runs on with an underscore, in the
// second the line ends where a space is needed.
TEST(TraceReading, NothingFromAnEmptyOrForeignTrace) {
    std::istringstream empty("");
    EXPECT_TRUE(readTrace(empty).empty());
    std::istringstream foreign(
        "usb_serial_handle_control_extra dev 0:1 got control 0x4004\n"
        "garbage usb_serial_set_baud\n");
    EXPECT_TRUE(readTrace(foreign).empty());
}

}  // namespace
