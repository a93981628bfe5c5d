#pragma once
// Which tty is device n: the D2XX_PORTS list when the variable is set, otherwise the ttys
// that the ftdi_sio driver has bound, as sysfs shows them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace d2xx_tty {

inline constexpr const char* kPortsVariable = "D2XX_PORTS";
inline constexpr const char* kFtdiDriver = "ftdi_sio";
/// What a tty of the serial core's own "port" driver (and of the 8250 drivers before it) is.
inline constexpr const char* kOnBoardPort = "on-board serial port";

/// Whether `driver` is the one that sysfs shows for a computer's own serial ports: "port"
/// for every serial-core port, or on older kernels "serial8250" and 8250_pnp's "serial".
bool isOnBoardSerialDriver(std::string_view driver);

/// A tty that sysfs shows with a device behind it (virtual ttys such as tty0 have none).
struct HardwareTty {
    std::string name;    ///< ttyUSB0
    std::string driver;  ///< the driver its device is bound to; empty when unbound
};

/// The ttys under `sysfsRoot`/class/tty that have a device, ordered by name prefix, then by
/// tty number (ttyUSB2 before ttyUSB10).
std::vector<HardwareTty> listHardwareTtys(const std::filesystem::path& sysfsRoot);

/// Device paths (/dev/<name>) of the ttys under `sysfsRoot`/class/tty whose device is bound
/// to ftdi_sio, in the order of listHardwareTtys.
std::vector<std::string> discoverFtdiTtys(const std::filesystem::path& sysfsRoot);

/// The colon-separated entries of a D2XX_PORTS value, device 0 first. An empty entry stays
/// in the list (as an empty path) so the devices after it keep their numbers.
std::vector<std::string> parsePortList(std::string_view value);

/// The value of D2XX_PORTS, or nothing when it is not set.
std::optional<std::string> portsVariable();

/// The devices as the library numbers them, read afresh on every call.
struct DeviceList {
    std::vector<std::string> paths;  ///< device n is paths[n]; an empty path is no device
    bool fromPortsVariable = false;  ///< from D2XX_PORTS rather than from sysfs
};
DeviceList listDevices(const std::optional<std::string>& ports,
                       const std::filesystem::path& sysfsRoot);

}  // namespace d2xx_tty
