/*
 * Decides which ttys count as devices and in what order. A port list, when given, is split at its
 * colons and used as it stands; otherwise the tty entries under sysfs are filtered to those with a
 * device behind them, sorted by name and number, and narrowed to the FTDI driver's. File system
 * errors shorten the result instead of throwing.
 */
#include "DeviceList.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <tuple>
#include <utility>

namespace d2xx_tty {

namespace fs = std::filesystem;

namespace {

struct TtyName {
    std::string prefix;
    unsigned long long number = 0;
    bool numbered = false;
    std::string name;

    // Numbers compare as numbers, so ttyUSB2 sorts before ttyUSB10; the full name settles ties
    // such as ttyUSB1 and ttyUSB01. The tuple holds references into this object and must not
    // outlive it.
    auto key() const { return std::tie(prefix, numbered, number, name); }
};

TtyName splitName(const std::string& name) {
    TtyName split;
    split.name = name;
    const auto digits = name.find_last_not_of("0123456789");
    // For ttyUSB10 the last non-digit is at 5, so the prefix ends at 6 and the number is 10. A
    // name of digits alone has an empty prefix.
    const std::size_t start = digits == std::string::npos ? 0 : digits + 1;
    split.prefix = name.substr(0, start);
    // More digits than fit are not a tty number any driver hands out; sort them by name.
    if (start < name.size() && name.size() - start <= 18) {
        split.numbered = true;
        // Eighteen digits fit in 64 bits, so stoull cannot throw here.
        split.number = std::stoull(name.substr(start));
    }
    return split;
}

// The name of the driver that the device behind a /sys/class/tty entry is bound to.
std::string driverOf(const fs::path& ttyEntry) {
    std::error_code error;
    const fs::path driver = fs::read_symlink(ttyEntry / "device" / "driver", error);
    return error ? std::string() : driver.filename().string();
}

bool hasDevice(const fs::path& ttyEntry) {
    std::error_code error;
    return fs::exists(ttyEntry / "device", error);
}

}  // namespace

bool isOnBoardSerialDriver(std::string_view driver) {
    return driver == "port" || driver == "serial8250" || driver == "serial";
}

std::vector<HardwareTty> listHardwareTtys(const fs::path& sysfsRoot) {
    std::vector<std::pair<TtyName, std::string>> found;
    std::error_code error;
    fs::directory_iterator it(sysfsRoot / "class" / "tty", error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (!hasDevice(it->path())) continue;
        found.emplace_back(splitName(it->path().filename()), driverOf(it->path()));
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first.key() < b.first.key(); });
    std::vector<HardwareTty> ttys;
    ttys.reserve(found.size());
    for (auto& [name, driver] : found) ttys.push_back({name.name, std::move(driver)});
    return ttys;
}

std::vector<std::string> discoverFtdiTtys(const fs::path& sysfsRoot) {
    std::vector<std::string> paths;
    for (const HardwareTty& tty : listHardwareTtys(sysfsRoot)) {
        if (tty.driver == kFtdiDriver) paths.push_back("/dev/" + tty.name);
    }
    return paths;
}

// Empty entries are kept, so a::b gives three ports and a trailing colon adds an empty one; only a
// wholly empty value gives none.
std::vector<std::string> parsePortList(std::string_view value) {
    std::vector<std::string> ports;
    if (value.empty()) return ports;
    for (;;) {
        const auto colon = value.find(':');
        ports.emplace_back(value.substr(0, colon));
        if (colon == std::string_view::npos) return ports;
        value.remove_prefix(colon + 1);
    }
}

std::optional<std::string> portsVariable() {
    const char* value = std::getenv(kPortsVariable);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

DeviceList listDevices(const std::optional<std::string>& ports, const fs::path& sysfsRoot) {
    // A variable that is set but empty means no devices, and does not fall back to discovery.
    if (ports) return {parsePortList(*ports), true};
    return {discoverFtdiTtys(sysfsRoot), false};
}

}  // namespace d2xx_tty
