/*
 * Runs DeviceLink's open sequence against a fake D2XX table and checks the status text, the handle
 * kept and the order of calls. The fake's state is shared by the tests, so the fixture resets it
 * before each one. A test makes steps fail by putting their names in `failing`, and afterwards
 * reads `calls` to see what the link did. The table-driven test covers a single open; the others
 * follow the handle from one open to the next.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeD2xx.h"
#include "OpenSequenceRows.h"
#include "Public_Delarations.h"
#include "RowName.h"

namespace {

using namespace open_sequence_rows;

using device_link::D2xxLibrary;
using device_link::DeviceLink;

// A handle as the fake device names it in the calls it records ("h1").
std::string handleName(FT_HANDLE handle) {
    // 'h', not "h": GCC 12 at -O3 takes the copy of a one-character literal put before a string for
    // an overlapping one (a false -Wrestrict).
    return 'h' + std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

class OpenSequence : public ::testing::Test {
protected:
    void SetUp() override { fake_d2xx::reset(); }

    // Stays above `link`, which is built from it: members are constructed in the order they are
    // declared.
    D2xxLibrary d2xx{fake_d2xx::table()};
    DeviceLink link{d2xx};
};

class OpenOutcome : public OpenSequence, public ::testing::WithParamInterface<Outcome> {};

TEST_P(OpenOutcome, StopsAtTheFailingStepWithItsText) {
    const Outcome& outcome = GetParam();
    // An empty name is the row in which no step is made to fail.
    if (*outcome.failing != '\0') fake_d2xx::state().failing.insert(outcome.failing);

    link.OpenDevice();

    EXPECT_EQ(link.StatusText, outcome.status);
    // Compares the whole list, so a call made after the failing step fails the test as well.
    EXPECT_EQ(fake_d2xx::state().calls, firstCalls(outcome.callsMade));
}

INSTANTIATE_TEST_SUITE_P(AllSeven, OpenOutcome, ::testing::ValuesIn(kOutcomes),
                         test_support::RowName());

TEST_F(OpenSequence, FirstCloseFailsOnHandleZeroAndTheOpenStillSucceeds) {
    link.OpenDevice();
    EXPECT_EQ(link.StatusText, "Open OK");
    EXPECT_EQ(link.DeviceHandle, fake_d2xx::state().openHandle);
    // Two null handles would also compare equal above; this rules that out.
    EXPECT_NE(link.DeviceHandle, nullptr);
}

TEST_F(OpenSequence, PartlyConfiguredDeviceStaysOpenAndIsClosedByTheNextOpen) {
    fake_d2xx::state().failing.insert("FT_SetBaudRate");
    link.OpenDevice();
    ASSERT_EQ(link.StatusText, "SetBaudRate Failed");
    EXPECT_EQ(fake_d2xx::state().openHandle, link.DeviceHandle);
    const FT_HANDLE first = link.DeviceHandle;

    fake_d2xx::state().failing.clear();
    // The number of calls so far is the index of the next open's first call.
    const std::size_t before = fake_d2xx::state().calls.size();
    link.OpenDevice();
    EXPECT_EQ(fake_d2xx::state().calls[before], "FT_Close " + handleName(first));
    EXPECT_EQ(link.StatusText, "Open OK");
    EXPECT_NE(link.DeviceHandle, first) << "a new handle";
    EXPECT_EQ(link.DeviceHandle, fake_d2xx::state().openHandle) << "the one the open returned";
}

TEST_F(OpenSequence, ReopenClosesTwiceAndTheSecondCloseChangesNothing) {
    link.OpenDevice();
    const std::size_t before = fake_d2xx::state().calls.size();
    const std::string first = "FT_Close " + handleName(link.DeviceHandle);

    link.ReopenDevice();

    const std::vector<std::string> reopen(
        fake_d2xx::state().calls.begin() + static_cast<std::ptrdiff_t>(before),
        fake_d2xx::state().calls.end());
    // Stops here on a short list, since the lines below index up to 2.
    ASSERT_GE(reopen.size(), 3u);
    EXPECT_EQ(reopen[0], first);
    // The same handle again: the link still holds the old value after the first close.
    EXPECT_EQ(reopen[1], first);
    EXPECT_EQ(reopen[2], "FT_Open 0");
    EXPECT_EQ(link.StatusText, "Open OK");
}

TEST_F(OpenSequence, NoDeviceLeavesOpenFailedUntilTheDeviceIsBack) {
    fake_d2xx::state().failing.insert("FT_Open");
    link.OpenDevice();
    link.ReopenDevice();
    EXPECT_EQ(link.StatusText, "Open Failed");

    fake_d2xx::state().failing.clear();
    link.ReopenDevice();
    EXPECT_EQ(link.StatusText, "Open OK");
}

}  // namespace
