#pragma once
// A sysfs tree laid out as the kernel does it, in a scratch directory: /sys/class/tty/<name>
// links to the tty's class device, whose "device" link leads to the serial port device,
// whose "driver" link names the driver it is bound to. A USB serial port sits below its USB
// interface, below the USB device that carries idVendor, idProduct and the strings.

#include <filesystem>
#include <optional>
#include <string>

#include "ScratchDir.h"

namespace d2xx_tty_test {

struct UsbStrings {
    std::string vendorId, productId, serial, manufacturer, product;
};

class SysfsTree {
public:
    /// A tty with a device bound to `driver` (none when empty), behind a USB device with
    /// `usb`'s attributes (those that are empty are left out).
    void addTty(const std::string& name, const std::string& driver,
                const std::optional<UsbStrings>& usb = std::nullopt);
    /// A virtual tty such as tty0 or console: a class device with no "device" link.
    void addVirtualTty(const std::string& name);

    const std::filesystem::path& root() const { return m_dir.path(); }

private:
    test_support::ScratchDir m_dir;
    int m_nextUsbDevice = 1;
};

}  // namespace d2xx_tty_test
