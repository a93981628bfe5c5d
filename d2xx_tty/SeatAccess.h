#pragma once
// How the local seat's access to a tty stands: whom the device node's ACL gives it to (logind
// puts an entry there for the user whose session is active at the seat, as udev's uaccess tag
// asks), and whether udev tagged the node so at all.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace d2xx_tty {

struct SeatAccess {
    /// Users other than this process's whom the node's ACL lets read and write it, by name
    /// (or "user N" for a uid `users` does not list), in the ACL's order.
    std::vector<std::string> otherUsers;
    /// Whether udev's database tags the node "uaccess"; nothing when udev has no entry for it
    /// (no udev running, or a node udev did not make).
    std::optional<bool> tagged;
};

/// The name of the entry whose id (the third field) is `id` in a file laid out as /etc/passwd
/// and /etc/group are; nothing when no entry has it.
std::optional<std::string> accountName(unsigned id, const std::filesystem::path& file);

/// What the ACL of the node at `path` and udev's database under `udevData` (/run/udev/data)
/// say; `users` is the passwd file that names the ACL's uids.
SeatAccess seatAccess(const std::string& path, const std::filesystem::path& udevData,
                      const std::filesystem::path& users);

}  // namespace d2xx_tty
