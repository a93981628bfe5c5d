#include "OpenReason.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>

#include "DeviceList.h"
#include "TtyPort.h"

namespace d2xx_tty {

namespace fs = std::filesystem;

namespace {

// Lists longer than this are shortened to the first and the last name.
constexpr std::size_t kNamesInFull = 3;
constexpr std::size_t kHoldersShown = 3;

std::string joinNames(const std::vector<std::string>& names) {
    if (names.size() > kNamesInFull) return names.front() + " to " + names.back();
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// "ttyS0 to ttyS31 (serial8250, 32 ttys), ttyACM0 (cdc_acm)": the ttys grouped by driver,
// each group in tty order, the groups in the order their first tty comes.
std::string lookedAt(const std::vector<HardwareTty>& ttys) {
    if (ttys.empty()) return "no serial ttys in /sys/class/tty";
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const HardwareTty& tty : ttys) {
        const std::string driver = tty.driver.empty() ? "no driver" : tty.driver;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == driver; });
        if (group == groups.end()) group = groups.insert(groups.end(), {driver, {}});
        group->second.push_back(tty.name);
    }
    std::string text = "ttys looked at: ";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& [driver, names] = groups[i];
        text += (i == 0 ? "" : ", ") + joinNames(names) + " (" + driver;
        if (names.size() > kNamesInFull) text += ", " + std::to_string(names.size()) + " ttys";
        text += ")";
    }
    return text;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::optional<std::string> groupName(gid_t gid, const fs::path& groups) {
    std::ifstream in(groups);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        const auto third = second == std::string::npos ? second : line.find(':', second + 1);
        if (third == std::string::npos) continue;
        if (line.substr(second + 1, third - second - 1) == std::to_string(gid))
            return line.substr(0, first);
    }
    return std::nullopt;
}

std::string permissionHint(const std::string& path, const fs::path& groups) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    if ((info.st_mode & kGroupReadWrite) == kGroupReadWrite) {
        const std::string group =
            groupName(info.st_gid, groups).value_or("number " + std::to_string(info.st_gid));
        return "it belongs to group " + group + "; add yourself with \"sudo adduser $USER " +
               group + "\", then log out and in again";
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    return std::string("its mode is ") + mode + ", which gives its group no read and write access";
}

std::string holdersText(const std::string& path, const fs::path& proc) {
    struct stat info {};
    std::vector<TtyHolder> holders;
    if (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
        holders = findHolders(info.st_rdev, proc);
    if (holders.empty()) return "another program holds it (none that this user may inspect)";
    std::string text = holders.size() == 1 ? "held by process " : "held by processes ";
    for (std::size_t i = 0; i < holders.size() && i < kHoldersShown; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(holders[i].pid);
        if (!holders[i].command.empty()) text += " (" + holders[i].command + ")";
    }
    if (holders.size() > kHoldersShown)
        text += " and " + std::to_string(holders.size() - kHoldersShown) + " more";
    return text;
}

std::string notATtyDetail(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    if (S_ISDIR(info.st_mode)) return "a directory";
    if (S_ISREG(info.st_mode)) return "a regular file";
    if (S_ISCHR(info.st_mode)) return "a character device of another kind";
    return "neither a character device nor a directory";
}

bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool holds(const fs::path& fdDirectory, dev_t device) {
    std::error_code error;
    fs::directory_iterator it(fdDirectory, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        struct stat info {};
        if (stat(it->path().c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device)
            return true;
    }
    return false;
}

std::string commandOf(const fs::path& processDirectory) {
    std::ifstream in(processDirectory / "comm");
    std::string command;
    std::getline(in, command);
    return command;
}

}  // namespace

std::vector<TtyHolder> findHolders(dev_t device, const fs::path& proc) {
    std::vector<TtyHolder> holders;
    std::error_code error;
    fs::directory_iterator it(proc, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!allDigits(name) || name.size() > 9 || !holds(it->path() / "fd", device)) continue;
        holders.push_back({static_cast<pid_t>(std::stol(name)), commandOf(it->path())});
    }
    std::sort(holders.begin(), holders.end(),
              [](const TtyHolder& a, const TtyHolder& b) { return a.pid < b.pid; });
    return holders;
}

OpenReason noDeviceReason(int deviceNumber, const std::optional<std::string>& ports,
                          const SystemFiles& files) {
    OpenReason reason{OpenReasonKind::NoSuchDevice, "", ""};
    if (deviceNumber < 0) {
        reason.detail = "device numbers start at 0";
        return reason;
    }
    const auto index = static_cast<std::size_t>(deviceNumber);
    if (ports) {
        const std::vector<std::string> entries = parsePortList(*ports);
        if (entries.empty()) {
            reason.detail = std::string(kPortsVariable) + " is set but empty";
        } else if (index < entries.size()) {
            reason.detail = std::string(kPortsVariable) + " leaves this entry empty";
        } else {
            reason.detail = std::string(kPortsVariable) + " lists " +
                            plural(entries.size(), "device", "devices");
        }
        return reason;
    }
    const std::vector<HardwareTty> ttys = listHardwareTtys(files.sysfs);
    std::vector<std::string> ftdi;
    for (const HardwareTty& tty : ttys) {
        if (tty.driver == kFtdiDriver) ftdi.push_back(tty.name);
    }
    if (ftdi.empty()) return {OpenReasonKind::NoAdapter, "", lookedAt(ttys)};
    reason.detail = "only " + plural(ftdi.size(), "adapter is", "adapters are") +
                    " bound to ftdi_sio (" + joinNames(ftdi) + ")";
    return reason;
}

OpenReason openErrorReason(const std::string& path, int error, bool fromPortsVariable,
                           bool openedBefore, const SystemFiles& files) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            if (openedBefore || !fromPortsVariable) return vanishedReason(path);
            return {OpenReasonKind::NoSuchEntry, path, ""};
        case ENOTTY:
        case EISDIR:
            return {OpenReasonKind::NotATty, path, notATtyDetail(path)};
        case EACCES:
        case EPERM:
            return {OpenReasonKind::PermissionDenied, path, permissionHint(path, files.groups)};
        case EBUSY:
            return {OpenReasonKind::Busy, path, holdersText(path, files.proc)};
        case ENODEV:
        case ENXIO:
        case EIO:
            return vanishedReason(path);
        default:
            return {OpenReasonKind::Failed, path, std::strerror(error)};
    }
}

OpenReason probeDevice(int deviceNumber, const std::vector<std::string>& devices,
                       const std::optional<std::string>& ports, const SystemFiles& files) {
    const auto index = static_cast<std::size_t>(deviceNumber);
    if (deviceNumber < 0 || index >= devices.size() || devices[index].empty())
        return noDeviceReason(deviceNumber, ports, files);
    const int error = probePort(devices[index]);
    if (error == 0) return {OpenReasonKind::Usable, devices[index], ""};
    return openErrorReason(devices[index], error, ports.has_value(), false, files);
}

OpenReason vanishedReason(const std::string& path) {
    return {OpenReasonKind::Vanished, path, ""};
}

std::string describe(const OpenReason& reason) {
    const std::string path = printable(reason.path);
    std::string detail = printable(reason.detail);
    const std::string entry = "the " + std::string(kPortsVariable) + " entry " + path;
    switch (reason.kind) {
        case OpenReasonKind::Usable:
            return "usable";
        case OpenReasonKind::NoAdapter:
            return "no adapter bound to ftdi_sio (" + detail + ")";
        case OpenReasonKind::NoSuchDevice:
            return "no such device: " + detail;
        case OpenReasonKind::NoSuchEntry:
            return entry + " does not exist";
        case OpenReasonKind::NotATty:
            return path + " is not a tty" + (detail.empty() ? "" : " (" + detail + ")");
        case OpenReasonKind::PermissionDenied:
            return "permission denied on " + path + (detail.empty() ? "" : ": " + detail);
        case OpenReasonKind::Busy:
            return path + " is busy: " + detail;
        case OpenReasonKind::Vanished:
            return "the adapter at " + path + " vanished (unplugged, or its driver let go of it)";
        case OpenReasonKind::Failed:
            return "cannot open " + path + ": " + detail;
    }
    return detail;
}

std::string describe(int deviceNumber, const OpenReason& reason) {
    return "device " + std::to_string(deviceNumber) + ": " + describe(reason);
}

}  // namespace d2xx_tty
