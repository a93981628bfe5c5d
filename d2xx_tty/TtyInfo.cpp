#include "TtyInfo.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <system_error>

namespace d2xx_tty {

namespace fs = std::filesystem;

namespace {

// A USB device sits a few levels above its tty's port device (interface, device).
constexpr int kLevelsToUsbDevice = 4;
constexpr std::streamsize kAttributeLimit = 256;

std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value(static_cast<std::size_t>(kAttributeLimit), '\0');
    in.read(value.data(), kAttributeLimit);
    value.resize(static_cast<std::size_t>(in.gcount()));
    if (const auto end = value.find('\n'); end != std::string::npos) value.resize(end);
    return value;
}

// The name under class/tty: through the device number, so that links such as
// /dev/serial/by-id/... are followed. A node that is not there goes by its name only where
// the name is the one the library gives it (/dev/<name>); a file that is no device, or a
// missing path elsewhere, is no tty of sysfs even when it is named like one.
std::string classTtyName(const std::string& path, const fs::path& sysfsRoot) {
    std::error_code error;
    struct stat info {};
    const bool found = stat(path.c_str(), &info) == 0;
    if (found && !S_ISCHR(info.st_mode)) return {};
    const std::string name = fs::path(path).filename().string();
    if (found) {
        const std::string number =
            std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
        const fs::path target = fs::read_symlink(sysfsRoot / "dev" / "char" / number, error);
        if (!error && fs::exists(sysfsRoot / "class" / "tty" / target.filename(), error))
            return target.filename().string();
        // sysfs without the number's link: the class tty of that name, if its number agrees.
        if (name.empty() || !fs::exists(sysfsRoot / "class" / "tty" / name, error)) return {};
        const std::string dev = attribute(sysfsRoot / "class" / "tty" / name / "dev");
        return dev.empty() || dev == number ? name : std::string();
    }
    if (name.empty() || path != "/dev/" + name) return {};
    return fs::exists(sysfsRoot / "class" / "tty" / name, error) ? name : std::string();
}

}  // namespace

TtyInfo ttyInfo(const std::string& path, const fs::path& sysfsRoot) {
    TtyInfo info;
    info.name = classTtyName(path, sysfsRoot);
    if (info.name.empty()) return info;
    std::error_code error;
    const fs::path device =
        fs::canonical(sysfsRoot / "class" / "tty" / info.name / "device", error);
    if (error) return info;
    const fs::path driver = fs::read_symlink(device / "driver", error);
    if (!error) info.driver = driver.filename().string();
    fs::path usb = device;
    for (int level = 0; level < kLevelsToUsbDevice && usb.has_relative_path(); ++level) {
        if (fs::exists(usb / "idVendor", error)) {
            info.vendorId = attribute(usb / "idVendor");
            info.productId = attribute(usb / "idProduct");
            info.serial = attribute(usb / "serial");
            const std::string maker = attribute(usb / "manufacturer");
            const std::string product = attribute(usb / "product");
            info.description =
                maker.empty() || product.empty() ? maker + product : maker + " " + product;
            break;
        }
        usb = usb.parent_path();
    }
    return info;
}

}  // namespace d2xx_tty
