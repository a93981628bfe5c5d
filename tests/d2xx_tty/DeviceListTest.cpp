/*
 * Checks which ttys become devices, in what order, and what is told about each. The device list
 * comes from D2XX_PORTS when that is set, even to nothing, and otherwise from the ttys that sysfs
 * shows bound to ftdi_sio. The functions that read sysfs take its root as an argument, so the
 * tests hand them small made-up trees and do not depend on the hardware of the machine. Settings
 * of D2XX_PORTS last for a scope, so one test does not leave its list to the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "PtyPair.h"
#include "RowName.h"
#include "ScratchDir.h"
#include "SysfsTree.h"
#include "TtyInfo.h"

namespace {

// Rows print as their names.
using test_support::PrintTo;

namespace fs = std::filesystem;
using namespace d2xx_tty;
using test_support::ScopedPorts;
using Paths = std::vector<std::string>;

// Each test gets a fresh tree, so ttys added in one are not seen in another.
class FakeSysfs : public testing::Test {
protected:
    void addTty(const std::string& name, const std::string& driver) { m_tree.addTty(name, driver); }
    void addVirtualTty(const std::string& name) { m_tree.addVirtualTty(name); }
    const fs::path& root() const { return m_tree.root(); }

private:
    d2xx_tty_test::SysfsTree m_tree;
};

TEST_F(FakeSysfs, NumbersFtdiTtysByTtyNumberNotByName) {
    // Added out of order on purpose. Sorted as text, ttyUSB10 and ttyUSB100 would come before
    // ttyUSB2 and take its device number.
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyUSB100", "ttyUSB3"}) {
        addTty(name, "ftdi_sio");
    }
    EXPECT_EQ(discoverFtdiTtys(root()), (Paths{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB3",
                                               "/dev/ttyUSB10", "/dev/ttyUSB100"}));
}

TEST_F(FakeSysfs, LeavesOutTtysOfOtherDriversUnboundAndVirtual) {
    addTty("ttyUSB0", "pl2303");
    addTty("ttyUSB1", "ftdi_sio");
    addTty("ttyUSB2", "");
    addTty("ttyACM0", "cdc_acm");
    addTty("ttyS0", "serial8250");
    // This driver's name only begins with ftdi_sio; the whole name has to match.
    addTty("ttyUSB4", "ftdi_sio_extra");
    addVirtualTty("tty0");
    addVirtualTty("console");
    addTty("ttyUSB5", "ftdi_sio");
    EXPECT_EQ(discoverFtdiTtys(root()), (Paths{"/dev/ttyUSB1", "/dev/ttyUSB5"}));
}

TEST_F(FakeSysfs, ListsTtysWithADeviceAndTheirDrivers) {
    addTty("ttyUSB1", "ftdi_sio");
    addTty("ttyACM0", "cdc_acm");
    addTty("ttyUSB0", "");
    addVirtualTty("tty0");
    // Unlike the discovery, this listing keeps ttys of other drivers and those with no driver,
    // whose driver is then empty. Only tty0 drops out, having no device.
    const std::vector<HardwareTty> ttys = listHardwareTtys(root());
    std::vector<std::string> shown;
    shown.reserve(ttys.size());
    for (const HardwareTty& tty : ttys) shown.push_back(tty.name + "=" + tty.driver);
    EXPECT_EQ(shown, (Paths{"ttyACM0=cdc_acm", "ttyUSB0=", "ttyUSB1=ftdi_sio"}));
}

TEST_F(FakeSysfs, FindsNothingWithoutTtyClass) {
    EXPECT_EQ(discoverFtdiTtys(root()), Paths{});
}

// The driver and the usb strings go into the tree, and the driver and the remaining fields are
// expected back. Without usb strings the tty has no USB device above it.
struct InfoCase {
    std::string name;
    std::optional<d2xx_tty_test::UsbStrings> usb;
    std::string driver, vendorId, productId, serial, description;
};

class SysfsTtyInfo : public testing::TestWithParam<InfoCase> {};

TEST_P(SysfsTtyInfo, ComesFromTheUsbDeviceAboveTheTty) {
    const InfoCase& c = GetParam();
    d2xx_tty_test::SysfsTree tree;
    tree.addTty("ttyUSB7", c.driver, c.usb);
    const TtyInfo info = ttyInfo("/dev/ttyUSB7", tree.root());
    EXPECT_EQ(info.name, "ttyUSB7");
    EXPECT_EQ(info.driver, c.driver);
    EXPECT_EQ(info.vendorId, c.vendorId);
    EXPECT_EQ(info.productId, c.productId);
    EXPECT_EQ(info.serial, c.serial);
    EXPECT_EQ(info.description, c.description);
}

// The description is maker and product joined by a space, as in FTDI FT232R USB UART; when one of
// them is empty the other stands alone, with no stray space. The USB columns do not need a driver:
// the unbound tty still has its ids.
INSTANTIATE_TEST_SUITE_P(
    Devices, SysfsTtyInfo,
    testing::Values(
        InfoCase{"AllStrings",
                 d2xx_tty_test::UsbStrings{"0403", "6001", "A10K1234", "FTDI", "FT232R USB UART"},
                 "ftdi_sio", "0403", "6001", "A10K1234", "FTDI FT232R USB UART"},
        InfoCase{"NoSerialNoMaker", d2xx_tty_test::UsbStrings{"0403", "6015", "", "", "FT231X"},
                 "ftdi_sio", "0403", "6015", "", "FT231X"},
        InfoCase{"NoUsbDevice", std::nullopt, "serial8250", "", "", "", ""},
        InfoCase{"Unbound", d2xx_tty_test::UsbStrings{"0403", "6001", "", "FTDI", ""}, "", "0403",
                 "6001", "", "FTDI"}),
    test_support::RowName());

TEST(SysfsTtyInfoOf, PseudoTerminalHasNone) {
    test_support::PtyPair pty;
    d2xx_tty_test::SysfsTree tree;
    const TtyInfo info = ttyInfo(pty.slavePath(), tree.root());
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.driver, "");
}

struct NamedLikeATtyCase {
    std::string name;
    std::string path;  // {DIR} is a scratch folder holding a regular file named ttyS0
    std::string ttyName;
};

class NamedLikeATty : public testing::TestWithParam<NamedLikeATtyCase> {};

// Only the tty itself, or the node the library names after it, gets sysfs's columns.
TEST_P(NamedLikeATty, GetsTheTtysInfoOnlyWhenItIsThatTty) {
    d2xx_tty_test::SysfsTree tree;
    // The tree knows a ttyS0 in every row, so a lookup that went by the last part of the path
    // alone would wrongly find it for the first two.
    tree.addTty("ttyS0", "port");
    const test_support::ScratchDir dir;
    std::ofstream(dir.path() / "ttyS0") << "not a tty\n";
    std::string path = GetParam().path;
    // The scratch folder is known only at run time, so the table holds a marker of 5 characters:
    // {DIR}/ttyS0 keeps /ttyS0 after the folder's path.
    if (path.rfind("{DIR}", 0) == 0) path = dir.path().string() + path.substr(5);
    const TtyInfo info = ttyInfo(path, tree.root());
    EXPECT_EQ(info.name, GetParam().ttyName);
    EXPECT_EQ(info.driver, GetParam().ttyName.empty() ? "" : "port");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NamedLikeATty,
    testing::Values(NamedLikeATtyCase{"MissingPathElsewhere", "/nonexistent/ttyS0", ""},
                    NamedLikeATtyCase{"RegularFile", "{DIR}/ttyS0", ""},
                    NamedLikeATtyCase{"TheNodeOfThatName", "/dev/ttyS0", "ttyS0"}),
    test_support::RowName());

TEST(DeviceDiscovery, FindsNothingUnderMissingRoot) {
    EXPECT_EQ(discoverFtdiTtys("/nonexistent/sysfs"), Paths{});
}

struct ListCase {
    std::string name, value;
    Paths ports;
};

class PortList : public testing::TestWithParam<ListCase> {};

TEST_P(PortList, SplitsAtColonsKeepingNumbering) {
    EXPECT_EQ(parsePortList(GetParam().value), GetParam().ports);
}

// A list with n colons has n + 1 entries, except that the empty string has none. Gaps stay in as
// empty paths: in /dev/a::/dev/b the last entry is device 2, not 1.
INSTANTIATE_TEST_SUITE_P(
    Values, PortList,
    testing::Values(ListCase{"Empty", "", {}}, ListCase{"One", "/dev/a", {"/dev/a"}},
                    ListCase{"Two", "/dev/a:/dev/b", {"/dev/a", "/dev/b"}},
                    ListCase{"GapKeepsLaterNumbers", "/dev/a::/dev/b", {"/dev/a", "", "/dev/b"}},
                    ListCase{"LeadingGap", ":/dev/b", {"", "/dev/b"}},
                    ListCase{"TrailingColon", "/dev/a:", {"/dev/a", ""}}),
    test_support::RowName());

// D2XX_PORTS set to `value`, or unset when there is none, until the end of the scope.
class PortsSetting {
public:
    // With no value given, the variable is first set to an empty string and then removed. That
    // removal comes after m_restore is built, which leaves putting the earlier setting back to its
    // destructor.
    explicit PortsSetting(const std::optional<std::string>& value) : m_restore(value.value_or("")) {
        if (!value) unsetenv(kPortsVariable);
    }

private:
    ScopedPorts m_restore;
};

// The devices as FT_Open numbers them: listDevices over portsVariable() at that moment, beside
// a sysfs with two ttys of ftdi_sio. (FT_Open's numbers past the list, negative ones among
// them, are rows of OpenCloseTest.)
class LibraryDevices : public testing::Test {
protected:
    // Added in reverse, so that the expected order has to come from the tty numbers and not from
    // the order of creation.
    LibraryDevices() {
        m_tree.addTty("ttyUSB1", "ftdi_sio");
        m_tree.addTty("ttyUSB0", "ftdi_sio");
    }
    // The variable is read anew here at each call, so a test can change it between two calls.
    DeviceList listNow() const { return listDevices(portsVariable(), m_tree.root()); }

private:
    d2xx_tty_test::SysfsTree m_tree;
};

const Paths kFtdiTtys = {"/dev/ttyUSB0", "/dev/ttyUSB1"};

// Unset and empty are different settings: an empty value means no devices and still counts as
// coming from the variable, while an unset one turns to sysfs.
struct LibraryDevicesCase {
    std::string name;
    std::optional<std::string> ports;  // nothing: D2XX_PORTS is not set
    Paths paths;
    bool fromPortsVariable;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LibraryDevicesFrom : public LibraryDevices,
                           public testing::WithParamInterface<LibraryDevicesCase> {};

TEST_P(LibraryDevicesFrom, ThePortsVariableWhenSetElseSysfs) {
    const PortsSetting ports(GetParam().ports);
    const DeviceList devices = listNow();
    EXPECT_EQ(devices.paths, GetParam().paths);
    EXPECT_EQ(devices.fromPortsVariable, GetParam().fromPortsVariable);
}

INSTANTIATE_TEST_SUITE_P(Settings, LibraryDevicesFrom,
                         testing::Values(
                             // Device 2 is the empty entry, and there is no device 4.
                             LibraryDevicesCase{"EntriesInOrderWithTheirGap",
                                                "/dev/first:/dev/second::/dev/fourth",
                                                {"/dev/first", "/dev/second", "", "/dev/fourth"},
                                                true},
                             LibraryDevicesCase{"SetButEmptyMeansNoDevices", "", {}, true},
                             LibraryDevicesCase{"UnsetMeansTheFtdiTtys", std::nullopt, kFtdiTtys,
                                                false}),
                         test_support::RowName());

// Three settings in a row, each checked against a list of its own: a list remembered from the
// first call would fail the second check, and one remembered from the second would fail the last.
TEST_F(LibraryDevices, ReadsThePortsVariableAtEachCall) {
    {
        const ScopedPorts ports("/dev/first:/dev/second::/dev/fourth");
        EXPECT_EQ(listNow().paths, (Paths{"/dev/first", "/dev/second", "", "/dev/fourth"}));
    }
    {
        const ScopedPorts changed("/dev/other");
        EXPECT_EQ(listNow().paths, Paths{"/dev/other"});
    }
    const PortsSetting unset(std::nullopt);
    EXPECT_EQ(listNow().paths, kFtdiTtys);
}

}  // namespace
