#include "OpenReason.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>

#include "DeviceList.h"
#include "SeatAccess.h"
#include "TtyInfo.h"
#include "TtyPort.h"

namespace d2xx_tty {

namespace fs = std::filesystem;

namespace {

// Lists longer than this are shortened to the first and the last name.
constexpr std::size_t kNamesInFull = 3;
// Further holders are only counted: five of them read as three processes "and 2 more".
constexpr std::size_t kHoldersShown = 3;

// Expects names in tty order, since four names such as ttyUSB0, ttyUSB1, ttyUSB2 and ttyUSB5
// become "ttyUSB0 to ttyUSB5". The range can hide gaps, which is why the callers also state the
// count.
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
        // The label is the grouping key, so on-board ports bound to differently named drivers fall
        // into one group, and unbound ttys into another.
        const std::string driver = tty.driver.empty()                  ? "no driver"
                                   : isOnBoardSerialDriver(tty.driver) ? kOnBoardPort
                                                                       : tty.driver;
        // A linear search over a vector keeps the groups in first-seen order, which a map sorted
        // by driver would lose.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == driver; });
        if (group == groups.end()) group = groups.insert(groups.end(), {driver, {}});
        group->second.push_back(tty.name);
    }
    std::string text = "ttys looked at: ";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& [driver, names] = groups[i];
        text += (i == 0 ? "" : ", ") + joinNames(names) + " (" + driver;
        // Four on-board ports read "ttyS0 to ttyS3 (on-board serial ports, 4 ttys)"; with three or
        // fewer the names are all there and the count is left out.
        if (driver == kOnBoardPort && names.size() > 1) text += "s";
        if (names.size() > kNamesInFull) text += ", " + std::to_string(names.size()) + " ttys";
        text += ")";
    }
    return text;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the seat's udev rule means for this user: the ACL logind keeps on the node names the
// user whose session is active at the seat, and names nobody while no one's is.
std::string seatRuleHint(const std::string& path, const SystemFiles& files) {
    const SeatAccess access = seatAccess(path, files.udevData, files.users);
    if (!access.otherUsers.empty())
        return "another user has the local seat (its ACL gives the adapter to " +
               joinNames(access.otherUsers) + "): switch to your own session at the seat";
    std::string hint = "velmora's udev rule gives FTDI adapters to the user at the local seat";
    // Tagged, the rule has run for this adapter (at its plug, or at the package's install).
    if (access.tagged != true) hint += " (replug one plugged in before the install)";
    return hint;
}

std::string permissionHint(const std::string& path, const SystemFiles& files) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    // The package's udev rule hands the ttys of ftdi_sio to the user at the local seat when
    // the adapter is plugged in; the group is the way for everyone else (ssh, servers).
    const bool seatRule = ttyInfo(path, files.sysfs).driver == kFtdiDriver;
    const std::string rule = seatRule ? seatRuleHint(path, files) + "; over ssh, " : "";
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    if ((info.st_mode & kGroupReadWrite) == kGroupReadWrite) {
        const std::string group = accountName(info.st_gid, files.groups)
                                      .value_or("number " + std::to_string(info.st_gid));
        if (seatRule)
            return rule + "join group " + group + ": \"sudo adduser $USER " + group +
                   "\", then log in again";
        return "it belongs to group " + group + "; add yourself with \"sudo adduser $USER " +
               group + "\", then log out and in again";
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    return rule + "its mode is " + mode + ", which gives its group no read and write access";
}

// The one busy tty that no process has open: a pty slave's exclusive flag stays with the pty
// while its master is open, after the program that set it has ended.
std::string nobodyHoldsText(const std::string& path, const HolderScan& scan, bool ptySlave) {
    // Has three states: set, clear, or unset when the flag could not be learnt. Only a flag known
    // to be set leads to the text about a program that ended without releasing it.
    std::optional<bool> exclusive;
    // O_NOCTTY keeps the tty from becoming this program's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only the exclusive flag refuses the open itself (to anyone but root).
        if (errno == EBUSY) exclusive = true;
    } else {
        int flag = 0;
        // A privileged open succeeds in spite of the flag, so success alone does not show that it
        // is clear and the flag has to be read.
        if (ioctl(fd, TIOCGEXCL, &flag) == 0) exclusive = flag != 0;
        close(fd);
    }
    if (exclusive != true) return "it is locked, but no process has it open now (try again)";
    std::string text =
        "its exclusive flag is set but no process has it open: a program that held it ended "
        "without releasing it; ";
    if (!ptySlave)
        return text +
               "the flag goes when its last descriptor is closed (for an adapter: when "
               "it is unplugged)";
    text += "the flag lasts while the pty's other side is open";
    // The masters come from the same scan and leave out this process, so the text may name nobody
    // even though the other side is open.
    if (!scan.masters.empty()) {
        text += " (process " + std::to_string(scan.masters.front().pid);
        if (!scan.masters.front().command.empty())
            text += " (" + scan.masters.front().command + ")";
        text += ")";
    }
    return text + ", and goes when that side is closed";
}

std::string holdersText(const std::string& path, const SystemFiles& files) {
    const HolderTarget target = holderTarget(path, files.sysfs);
    const HolderScan scan = scanHolders(target, files.proc);
    const std::vector<TtyHolder>& holders = scan.holders;
    // The order matters: an empty list proves that no process has the tty open only after a
    // complete scan. Otherwise a holder may be among the processes that were not inspected, and
    // the next line says no more than that.
    if (holders.empty() && scan.complete) return nobodyHoldsText(path, scan, target.ptyIndex >= 0);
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

// The character device wording presumes that the caller has already ruled out the expected kind.
// Sockets, pipes and block devices get the last answer.
std::string kindOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "a directory";
    if (S_ISREG(info.st_mode)) return "a regular file";
    if (S_ISCHR(info.st_mode)) return "a character device of another kind";
    return "neither a character device nor a directory";
}

// For a path that ENOTDIR refused: the first part of it that is there and is no folder.
std::string notAFolderDetail(const std::string& path) {
    // Starts at position 1 to pass over the root slash, then tests each longer prefix. For
    // "/tmp/list/0" where list is a regular file, "/tmp" passes as a folder and "/tmp/list" is
    // reported. The last part is tested only when a slash follows it.
    for (auto slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat info {};
        if (stat(part.c_str(), &info) != 0) return "";
        if (!S_ISDIR(info.st_mode)) return part + " is " + kindOf(info) + ", not a folder";
    }
    return "";
}

// Compares device numbers rather than names, so a symbolic link or a node under another name is
// recognised too.
bool isDevice(const std::string& path, unsigned deviceMajor, unsigned deviceMinor) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == makedev(deviceMajor, deviceMinor);
}

// /dev/tty (5:0) stands for the opener's controlling terminal; /dev/ptmx (5:2) makes a new
// pty at each open.
bool isControllingTerminalAlias(const std::string& path) {
    return isDevice(path, 5, 0);
}
bool isPtyMultiplexer(const std::string& path) {
    return isDevice(path, 5, 2);
}

// Whether a character device that a probe failed on is a tty at all (some drivers answer
// the tty ioctls with EINVAL rather than ENOTTY).
bool isNonTtyDevice(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    // Opened for reading only, because nothing but isatty is asked of it. When even this open
    // fails the answer is no, and the caller falls back on the text of the original error.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool tty = isatty(fd) != 0;
    close(fd);
    return !tty;
}

std::string notATtyDetail(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? kindOf(info) : "";
}

// `entries`: the D2XX_PORTS entries when the caller has them already, so that a listing of
// many empty entries does not split the value again for each.
OpenReason noDeviceReasonIn(int deviceNumber, const std::optional<std::string>& ports,
                            const std::vector<std::string>* entries, const SystemFiles& files) {
    OpenReason reason{OpenReasonKind::NoSuchDevice, "", ""};
    if (deviceNumber < 0) {
        reason.detail = "device numbers start at 0";
        return reason;
    }
    const auto index = static_cast<std::size_t>(deviceNumber);
    if (ports) {
        // Declared outside the inner block because `entries` may point at it until the function
        // returns.
        std::vector<std::string> parsed;
        if (entries == nullptr) {
            parsed = parsePortList(*ports);
            entries = &parsed;
        }
        // An index inside the list can only mean an empty entry here, since a filled one would
        // have given the caller a path to open.
        if (entries->empty()) {
            reason.detail = std::string(kPortsVariable) + " is set but empty";
        } else if (index < entries->size()) {
            reason.detail = std::string(kPortsVariable) + " leaves this entry empty";
        } else {
            reason.detail = std::string(kPortsVariable) + " lists " +
                            plural(entries->size(), "device", "devices");
        }
        return reason;
    }
    const std::vector<HardwareTty> ttys = listHardwareTtys(files.sysfs);
    std::vector<std::string> ftdi;
    for (const HardwareTty& tty : ttys) {
        if (tty.driver == kFtdiDriver) ftdi.push_back(tty.name);
    }
    // With no adapter at all the kind changes to NoAdapter, and the detail shows which other ttys
    // exist. With two adapters, asking for device 5 gives "only 2 adapters are bound to ftdi_sio
    // (ttyUSB0, ttyUSB1)".
    if (ftdi.empty()) return {OpenReasonKind::NoAdapter, "", lookedAt(ttys)};
    reason.detail = "only " + plural(ftdi.size(), "adapter is", "adapters are") +
                    " bound to ftdi_sio (" + joinNames(ftdi) + ")";
    return reason;
}

}  // namespace

OpenReason noDeviceReason(int deviceNumber, const std::optional<std::string>& ports,
                          const SystemFiles& files) {
    return noDeviceReasonIn(deviceNumber, ports, nullptr, files);
}

OpenReason openErrorReason(const std::string& path, int error, bool fromPortsVariable,
                           bool openedBefore, const SystemFiles& files) {
    switch (error) {
        case ENOENT:
            // A path that sysfs listed, or that was opened before, did exist, so its absence means
            // that the device went away. An entry from the variable that was never opened may
            // simply name nothing.
            if (openedBefore || !fromPortsVariable) return vanishedReason(path);
            return {OpenReasonKind::NoSuchEntry, path, ""};
        case ENOTDIR:
            if (openedBefore || !fromPortsVariable) return vanishedReason(path);
            // A trailing / on a file, or a file used as a folder on the way.
            if (std::string detail = notAFolderDetail(path); !detail.empty())
                return {OpenReasonKind::NotATty, path, std::move(detail)};
            return {OpenReasonKind::NoSuchEntry, path, ""};
        case ENOTTY:
        case EISDIR:
            return {OpenReasonKind::NotATty, path, notATtyDetail(path)};
        case EACCES:
        case EPERM:
            return {OpenReasonKind::PermissionDenied, path, permissionHint(path, files)};
        case EBUSY:
            return {OpenReasonKind::Busy, path, holdersText(path, files)};
        case ENXIO:
            // ENXIO from /dev/tty tells about the calling program's session, not about an adapter,
            // so it is singled out before the error is read as a vanished device.
            if (isControllingTerminalAlias(path))
                return {OpenReasonKind::Failed, path,
                        "no controlling terminal (it stands for the controlling terminal of "
                        "the program that opens it, and this one has none)"};
            return vanishedReason(path);
        case ENODEV:
        case EIO:
            return vanishedReason(path);
        default:
            // Asks the device itself, since the errno alone may not tell a device that is no tty
            // from a tty that failed for another reason.
            if (isNonTtyDevice(path)) return {OpenReasonKind::NotATty, path, notATtyDetail(path)};
            return {OpenReasonKind::Failed, path, std::strerror(error)};
    }
}

// Tries one device and reports Usable or the reason against it. `devices` must be the list that
// belongs to `ports`: when the variable is set, the list is reused as its parsed entries.
OpenReason probeDevice(int deviceNumber, const std::vector<std::string>& devices,
                       const std::optional<std::string>& ports, const SystemFiles& files) {
    const auto index = static_cast<std::size_t>(deviceNumber);
    // The negative test comes first, so the huge index that a negative number converts to is never
    // used.
    if (deviceNumber < 0 || index >= devices.size() || devices[index].empty())
        return noDeviceReasonIn(deviceNumber, ports, ports ? &devices : nullptr, files);
    // Has to come before the probe: opening the multiplexer makes a new pty, so a successful probe
    // would say nothing about a device.
    if (isPtyMultiplexer(devices[index]))
        return {OpenReasonKind::NotATty, devices[index],
                "it is the pty multiplexer: each open makes a new pty with nobody on the other "
                "side"};
    const int error = probePort(devices[index]);
    if (error == 0) return {OpenReasonKind::Usable, devices[index], ""};
    // A probe passes false for openedBefore, so a missing D2XX_PORTS entry is reported as one that
    // does not exist, not as a vanished adapter.
    return openErrorReason(devices[index], error, ports.has_value(), false, files);
}

OpenReason vanishedReason(const std::string& path) {
    return {OpenReasonKind::Vanished, path, ""};
}

// Both texts go through printable before they are put into the sentence. An empty detail drops its
// brackets or colon for NotATty and PermissionDenied, whose helpers may find nothing to add.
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
    // Reached only by a kind that has no case above.
    return detail;
}

std::string describe(int deviceNumber, const OpenReason& reason) {
    return "device " + std::to_string(deviceNumber) + ": " + describe(reason);
}

}  // namespace d2xx_tty
