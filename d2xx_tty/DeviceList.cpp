#include "DeviceList.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <tuple>

namespace d2xx_tty {

namespace fs = std::filesystem;

namespace {

struct TtyName {
    std::string prefix;
    unsigned long long number = 0;
    bool numbered = false;
    std::string name;

    auto key() const { return std::tie(prefix, numbered, number, name); }
};

TtyName splitName(const std::string& name) {
    TtyName split;
    split.name = name;
    const auto digits = name.find_last_not_of("0123456789");
    const std::size_t start = digits == std::string::npos ? 0 : digits + 1;
    split.prefix = name.substr(0, start);
    // More digits than fit are not a tty number any driver hands out; sort them by name.
    if (start < name.size() && name.size() - start <= 18) {
        split.numbered = true;
        split.number = std::stoull(name.substr(start));
    }
    return split;
}

bool boundToFtdiSio(const fs::path& ttyEntry) {
    std::error_code error;
    const fs::path driver = fs::read_symlink(ttyEntry / "device" / "driver", error);
    return !error && driver.filename() == "ftdi_sio";
}

}  // namespace

std::vector<std::string> discoverFtdiTtys(const fs::path& sysfsRoot) {
    std::vector<TtyName> found;
    std::error_code error;
    fs::directory_iterator it(sysfsRoot / "class" / "tty", error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (boundToFtdiSio(it->path())) found.push_back(splitName(it->path().filename()));
    }
    std::sort(found.begin(), found.end(),
              [](const TtyName& a, const TtyName& b) { return a.key() < b.key(); });
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (const TtyName& tty : found) paths.push_back("/dev/" + tty.name);
    return paths;
}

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

std::string devicePath(int deviceNumber) {
    if (deviceNumber < 0) return {};
    const char* listed = std::getenv(kPortsVariable);
    const std::vector<std::string> ports =
        listed != nullptr ? parsePortList(listed) : discoverFtdiTtys("/sys");
    const auto index = static_cast<std::size_t>(deviceNumber);
    return index < ports.size() ? ports[index] : std::string();
}

}  // namespace d2xx_tty
