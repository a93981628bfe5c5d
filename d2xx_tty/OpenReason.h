#pragma once
// Why a device cannot be opened, as a value: what FT_Open tells the user on standard error
// and what velmora-ports shows for each device.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HolderScan.h"
#include "Printable.h"

namespace d2xx_tty {

enum class OpenReasonKind {
    Usable,            ///< nothing wrong: the tty can be opened
    NoAdapter,         ///< no tty is bound to ftdi_sio
    NoSuchDevice,      ///< the device number is not in the list
    NoSuchEntry,       ///< a D2XX_PORTS entry that does not exist
    NotATty,           ///< a D2XX_PORTS entry that is not a tty
    PermissionDenied,  ///< the user may not open the tty
    Busy,              ///< another program holds the tty
    Vanished,          ///< the adapter was there and has gone
    Failed,            ///< any other error from the system
};

struct OpenReason {
    OpenReasonKind kind = OpenReasonKind::Usable;
    std::string path;    ///< the tty concerned; empty when there is none
    std::string detail;  ///< what else helps: the ttys looked at, the holders, a hint

    friend bool operator==(const OpenReason&, const OpenReason&) = default;
};

/// Where the system's own files are; tests point these at fake trees.
struct SystemFiles {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path proc = "/proc";
    std::filesystem::path groups = "/etc/group";
    std::filesystem::path users = "/etc/passwd";
    std::filesystem::path udevData = "/run/udev/data";
};

/// Why device `deviceNumber` has no tty in `ports` (the D2XX_PORTS value when set; otherwise
/// the ttys sysfs shows are meant).
OpenReason noDeviceReason(int deviceNumber, const std::optional<std::string>& ports,
                          const SystemFiles& files);

/// Why opening `path` failed with `error` (an errno value from openPort or probePort).
/// `fromPortsVariable`: the path is a D2XX_PORTS entry; `openedBefore`: this device was open
/// at this path earlier, so a missing tty is one that went away.
OpenReason openErrorReason(const std::string& path, int error, bool fromPortsVariable,
                           bool openedBefore, const SystemFiles& files);

/// Whether device `deviceNumber` of `devices` (listed from `ports` as listDevices does)
/// could be opened right now, and if not, why. The tty is tried as FT_Open would take it,
/// but not kept and not changed.
OpenReason probeDevice(int deviceNumber, const std::vector<std::string>& devices,
                       const std::optional<std::string>& ports, const SystemFiles& files);

/// The reason for a tty whose line hung up while it was open.
OpenReason vanishedReason(const std::string& path);

/// One line for the user, without a trailing newline; control characters from paths,
/// process names and the like are shown escaped.
std::string describe(int deviceNumber, const OpenReason& reason);
/// The same without the device number, for a listing that shows it in its own column.
std::string describe(const OpenReason& reason);

using text_escape::printable;

}  // namespace d2xx_tty
