/*
 * Builds a fake sysfs tree from plain directories, small text files and symlinks under root().
 * Both methods create the device directory first and then link it into class/tty, the common entry
 * point for a lookup. A name can be added only once per tree: creating its class/tty link a second
 * time throws.
 */
#include "SysfsTree.h"

#include <fstream>

namespace d2xx_tty_test {

namespace fs = std::filesystem;

namespace {

// An empty value creates no file at all, so a reader meets a missing attribute, not a blank one.
void writeAttribute(const fs::path& file, const std::string& value) {
    if (value.empty()) return;
    std::ofstream(file) << value << "\n";
}

}  // namespace

void SysfsTree::addTty(const std::string& name, const std::string& driver,
                       const std::optional<UsbStrings>& usb) {
    // The counter gives each tty its own USB device: 1-1, then 1-2, so their attributes stay
    // apart.
    const std::string usbName = "1-" + std::to_string(m_nextUsbDevice++);
    const fs::path usbDevice = root() / "devices" / "usb1" / usbName;
    const fs::path port = usbDevice / (usbName + ":1.0") / name;
    const fs::path classDevice = port / "tty" / name;
    fs::create_directories(classDevice);
    fs::create_directories(root() / "class" / "tty");
    fs::create_symlink(fs::relative(classDevice, root() / "class" / "tty"),
                       root() / "class" / "tty" / name);
    // Resolved from the class device's own directory: three levels up from port/tty/name is the
    // USB interface, and name below it is the port.
    fs::create_symlink("../../../" + name, classDevice / "device");
    if (!driver.empty()) {
        const fs::path drivers = root() / "bus" / "usb-serial" / "drivers";
        fs::create_directories(drivers / driver);
        fs::create_symlink(fs::relative(drivers / driver, port), port / "driver");
    }
    if (usb) {
        writeAttribute(usbDevice / "idVendor", usb->vendorId);
        writeAttribute(usbDevice / "idProduct", usb->productId);
        writeAttribute(usbDevice / "serial", usb->serial);
        writeAttribute(usbDevice / "manufacturer", usb->manufacturer);
        writeAttribute(usbDevice / "product", usb->product);
    }
}

void SysfsTree::addVirtualTty(const std::string& name) {
    const fs::path classDevice = root() / "devices" / "virtual" / "tty" / name;
    fs::create_directories(classDevice);
    fs::create_directories(root() / "class" / "tty");
    fs::create_symlink(classDevice, root() / "class" / "tty" / name);
}

}  // namespace d2xx_tty_test
