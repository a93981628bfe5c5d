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
// /dev/serial/by-id/... are followed; else by the node's own name.
std::string classTtyName(const std::string& path, const fs::path& sysfsRoot) {
    std::error_code error;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        const fs::path byNumber =
            sysfsRoot / "dev" / "char" /
            (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev)));
        const fs::path target = fs::read_symlink(byNumber, error);
        if (!error && fs::exists(sysfsRoot / "class" / "tty" / target.filename(), error))
            return target.filename().string();
    }
    std::string name = fs::path(path).filename().string();
    if (!name.empty() && fs::exists(sysfsRoot / "class" / "tty" / name, error)) return name;
    return {};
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
