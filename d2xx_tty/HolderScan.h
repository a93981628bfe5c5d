#pragma once
// Which processes have a tty open, from /proc/<pid>/fd. Naming the holders of a busy port is
// a courtesy: the scan reads only what /proc itself says (the text of each descriptor's link,
// and a pty master's fdinfo), never follows a link to the file behind it, and is bounded in
// time, so that a stalled file system elsewhere on the machine cannot hold it up.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace d2xx_tty {

/// A process that has a tty open.
struct TtyHolder {
    pid_t pid = 0;
    std::string command;  ///< /proc/<pid>/comm; empty when it could not be read

    friend bool operator==(const TtyHolder&, const TtyHolder&) = default;
};

/// What the scan looks for: the texts that a descriptor's link shows for the tty, and for a
/// pty slave its index, to find the processes that hold its master side.
struct HolderTarget {
    std::vector<std::string> names;  ///< absolute paths, such as /dev/ttyUSB0 or /dev/pts/3
    int ptyIndex = -1;               ///< n of /dev/pts/n; -1 for any other tty
};

struct HolderScan {
    std::vector<TtyHolder> holders;  ///< processes that have the tty open, lowest id first
    /// For a pty: the other processes that have its master open.
    std::vector<TtyHolder> masters;
    /// Every process's descriptors were looked at in time: an empty `holders` then means
    /// that no process has the tty open.
    bool complete = false;
};

/// The target for the tty at `path`: the path itself made absolute, where its links lead,
/// and /dev/<name> for the tty that `sysfsRoot` knows it as.
HolderTarget holderTarget(const std::string& path, const std::filesystem::path& sysfsRoot);

/// Whether a descriptor whose /proc link reads `linkText` is open on one of `names`: the
/// text must be one of them exactly (a node that has been removed reads "<path> (deleted)"
/// and is another file by now).
bool linkNamesTty(std::string_view linkText, const std::vector<std::string>& names);

/// How long a scan may take before it gives up, as incomplete.
inline constexpr std::chrono::milliseconds kHolderScanBudget{500};

/// The processes under `proc` that hold `target`. Processes whose descriptors this user may
/// not read are skipped, and the scan is then not complete.
HolderScan scanHolders(const HolderTarget& target, const std::filesystem::path& proc,
                       std::chrono::milliseconds budget = kHolderScanBudget);

}  // namespace d2xx_tty
