#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "PtyPair.h"
#include "RowName.h"

namespace {

namespace fs = std::filesystem;
using namespace d2xx_tty;
using d2xx_tty_test::ScopedPorts;
using d2xx_tty_test::TempDir;
using Paths = std::vector<std::string>;

// A sysfs tree laid out as the kernel does it: /sys/class/tty/<name> links to the tty's
// class device, whose "device" link leads to the serial port device, whose "driver" link
// names the driver it is bound to.
class FakeSysfs : public testing::Test {
protected:
    void addTty(const std::string& name, const std::string& driver) {
        const fs::path port = m_dir.path() / "devices" / "usb1" / "1-1:1.0" / name;
        const fs::path classDevice = port / "tty" / name;
        fs::create_directories(classDevice);
        fs::create_directories(m_dir.path() / "class" / "tty");
        fs::create_symlink(fs::relative(classDevice, m_dir.path() / "class" / "tty"),
                           m_dir.path() / "class" / "tty" / name);
        fs::create_symlink("../../../" + name, classDevice / "device");
        if (!driver.empty()) {
            const fs::path drivers = m_dir.path() / "bus" / "usb-serial" / "drivers";
            fs::create_directories(drivers / driver);
            fs::create_symlink(fs::relative(drivers / driver, port), port / "driver");
        }
    }

    // A virtual tty such as tty0 or console: a class device with no "device" link.
    void addVirtualTty(const std::string& name) {
        const fs::path classDevice = m_dir.path() / "devices" / "virtual" / "tty" / name;
        fs::create_directories(classDevice);
        fs::create_directories(m_dir.path() / "class" / "tty");
        fs::create_symlink(classDevice, m_dir.path() / "class" / "tty" / name);
    }

    const fs::path& root() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

TEST_F(FakeSysfs, NumbersFtdiTtysByTtyNumberNotByName) {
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
    addTty("ttyUSB4", "ftdi_sio_extra");
    addVirtualTty("tty0");
    addVirtualTty("console");
    addTty("ttyUSB5", "ftdi_sio");
    EXPECT_EQ(discoverFtdiTtys(root()), (Paths{"/dev/ttyUSB1", "/dev/ttyUSB5"}));
}

TEST_F(FakeSysfs, FindsNothingWithoutTtyClass) {
    EXPECT_EQ(discoverFtdiTtys(root()), Paths{});
}

TEST(DeviceDiscovery, FindsNothingUnderMissingRoot) {
    EXPECT_EQ(discoverFtdiTtys("/nonexistent/sysfs"), Paths{});
}

struct ListCase {
    std::string name, value;
    Paths ports;

    friend void PrintTo(const ListCase& row, std::ostream* os) { *os << row.name; }
};

class PortList : public testing::TestWithParam<ListCase> {};

TEST_P(PortList, SplitsAtColonsKeepingNumbering) {
    EXPECT_EQ(parsePortList(GetParam().value), GetParam().ports);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PortList,
    testing::Values(ListCase{"Empty", "", {}}, ListCase{"One", "/dev/a", {"/dev/a"}},
                    ListCase{"Two", "/dev/a:/dev/b", {"/dev/a", "/dev/b"}},
                    ListCase{"GapKeepsLaterNumbers", "/dev/a::/dev/b", {"/dev/a", "", "/dev/b"}},
                    ListCase{"LeadingGap", ":/dev/b", {"", "/dev/b"}},
                    ListCase{"TrailingColon", "/dev/a:", {"/dev/a", ""}}),
    test_support::RowName());

TEST(DevicePath, ComesFromPortsVariableReadAtEachCall) {
    {
        ScopedPorts ports("/dev/first:/dev/second::/dev/fourth");
        EXPECT_EQ(devicePath(0), "/dev/first");
        EXPECT_EQ(devicePath(1), "/dev/second");
        EXPECT_EQ(devicePath(2), "");
        EXPECT_EQ(devicePath(3), "/dev/fourth");
        EXPECT_EQ(devicePath(4), "");
        EXPECT_EQ(devicePath(-1), "");
    }
    ScopedPorts changed("/dev/other");
    EXPECT_EQ(devicePath(0), "/dev/other");
    EXPECT_EQ(devicePath(1), "");
}

TEST(DevicePath, EmptyPortsVariableMeansNoDevices) {
    ScopedPorts ports("");
    EXPECT_EQ(devicePath(0), "");
}

}  // namespace
