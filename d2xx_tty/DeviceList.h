#pragma once
// Which tty is device n: the D2XX_PORTS list when the variable is set, otherwise the ttys
// that the ftdi_sio driver has bound, as sysfs shows them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace d2xx_tty {

inline constexpr const char* kPortsVariable = "D2XX_PORTS";

/// Device paths (/dev/<name>) of the ttys under `sysfsRoot`/class/tty whose device is bound
/// to ftdi_sio, ordered by name prefix, then by tty number (ttyUSB2 before ttyUSB10).
std::vector<std::string> discoverFtdiTtys(const std::filesystem::path& sysfsRoot);

/// The colon-separated entries of a D2XX_PORTS value, device 0 first. An empty entry stays
/// in the list (as an empty path) so the devices after it keep their numbers.
std::vector<std::string> parsePortList(std::string_view value);

/// The tty path of device `deviceNumber`, read afresh on every call; empty when there is no
/// such device.
std::string devicePath(int deviceNumber);

}  // namespace d2xx_tty
