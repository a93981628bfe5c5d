#pragma once
// What sysfs tells about a tty: the USB device behind it and the driver it is bound to.

#include <filesystem>
#include <string>

namespace d2xx_tty {

struct TtyInfo {
    std::string name;         ///< the tty's name in /sys/class/tty; empty when sysfs has none
    std::string driver;       ///< the driver its device is bound to
    std::string vendorId;     ///< USB idVendor, four hex digits
    std::string productId;    ///< USB idProduct
    std::string serial;       ///< the USB serial number string
    std::string description;  ///< the USB manufacturer and product strings
};

/// What `sysfsRoot` shows for the tty at `path` (a device node or a link to one); the fields
/// sysfs does not have stay empty (a pseudo-terminal has none of them).
TtyInfo ttyInfo(const std::string& path, const std::filesystem::path& sysfsRoot);

}  // namespace d2xx_tty
