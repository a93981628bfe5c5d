/*
 * Finds the processes that have a given tty open by comparing text. holderTarget first collects
 * the spellings that a descriptor's link may show for the tty, plus an index when it is a pty
 * slave. scanHolders then walks the numeric entries of a /proc directory and has useOf compare
 * each process's descriptors with that target. A process that cannot be inspected, or a deadline
 * that passes, leaves the result marked incomplete, so an empty list counts as proof only when the
 * scan is complete.
 */
#include "HolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "TtyInfo.h"

namespace d2xx_tty {

namespace fs = std::filesystem;

namespace {

// Unix 98 pty slaves have majors 136 to 143, 256 minors each.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
constexpr unsigned kMinorsPerMajor = 256;

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty names must stay out: linkText returns empty text for a link it cannot read, so an empty
// name in the list would make such a descriptor count as the tty.
void addName(std::vector<std::string>& names, std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The text of a descriptor's link, without following it.
std::string linkText(int fdDirectory, const char* name) {
    char text[PATH_MAX];
    // readlinkat writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlinkat(fdDirectory, name, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// Each pty master shows the same link text whichever pty it belongs to, so a match here only says
// that ptyIndexOf is worth asking.
bool isPtyMaster(std::string_view link) {
    return link == "/dev/ptmx" || link == "/dev/pts/ptmx";
}

// The "tty-index:" line of a pty master's fdinfo: which slave it is the other side of.
int ptyIndexOf(int processDirectory, const char* fd) {
    const int info =
        openat(processDirectory, ("fdinfo/" + std::string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    // Failures give -1, which cannot match because useOf compares only when the target's index is
    // 0 or more.
    if (info < 0) return -1;
    char text[512];
    // One byte is held back for the terminator that strstr and atoi rely on.
    const ssize_t length = read(info, text, sizeof text - 1);
    close(info);
    if (length <= 0) return -1;
    text[length] = '\0';
    const char* line = std::strstr(text, "tty-index:");
    return line == nullptr ? -1 : std::atoi(line + std::strlen("tty-index:"));
}

std::string commandOf(const fs::path& processDirectory) {
    std::ifstream in(processDirectory / "comm");
    std::string command;
    std::getline(in, command);
    return command;
}

struct ProcessUse {
    bool opened = false;  ///< its descriptors could be read (or it had already gone)
    bool holds = false;
    bool holdsMaster = false;
};

// Works through descriptors of the process's own directories, so a process id reused halfway
// cannot mix the files of two processes.
ProcessUse useOf(int procDirectory, const char* pid, const HolderTarget& target) {
    ProcessUse use;
    const int processDirectory = openat(procDirectory, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (processDirectory < 0) {
        // A process that ended after /proc was listed holds nothing, so it counts as looked at;
        // other errors, such as EACCES, leave its descriptors unknown.
        use.opened = errno == ENOENT || errno == ESRCH;
        return use;
    }
    const int fdDirectory = openat(processDirectory, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory < 0) {
        use.opened = errno == ENOENT || errno == ESRCH;
        close(processDirectory);
        return use;
    }
    use.opened = true;
    // On success fdopendir takes over fdDirectory and closedir closes it; on failure it still has
    // to be closed by hand.
    const Dir fds(fdopendir(fdDirectory));
    if (!fds) {
        close(fdDirectory);
        close(processDirectory);
        use.opened = false;
        return use;
    }
    while (const dirent* entry = readdir(fds.get())) {
        if (!allDigits(entry->d_name)) continue;
        const std::string link = linkText(dirfd(fds.get()), entry->d_name);
        if (linkNamesTty(link, target.names)) use.holds = true;
        if (target.ptyIndex >= 0 && isPtyMaster(link) &&
            ptyIndexOf(processDirectory, entry->d_name) == target.ptyIndex)
            use.holdsMaster = true;
        // For an ordinary tty the first match settles it; for a pty slave the loop goes on until
        // both sides are found, since one process may hold both.
        if (use.holds && (use.holdsMaster || target.ptyIndex < 0)) break;
    }
    close(processDirectory);
    return use;
}

void byProcessId(std::vector<TtyHolder>& holders) {
    std::sort(holders.begin(), holders.end(),
              [](const TtyHolder& a, const TtyHolder& b) { return a.pid < b.pid; });
}

}  // namespace

HolderTarget holderTarget(const std::string& path, const fs::path& sysfsRoot) {
    HolderTarget target;
    if (path.empty()) return target;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (!error) addName(target.names, absolute.lexically_normal().string());
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        addName(target.names, resolved);
        std::free(resolved);
    }
    const std::string name = ttyInfo(path, sysfsRoot).name;
    if (!name.empty()) addName(target.names, "/dev/" + name);
    struct stat info {};
    // The index continues across the slave majors: major 137, minor 5 gives (137 - 136) * 256 + 5
    // = 261, that is /dev/pts/261.
    if (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        const unsigned deviceMajor = major(info.st_rdev);
        if (deviceMajor >= kFirstPtySlaveMajor &&
            deviceMajor < kFirstPtySlaveMajor + kPtySlaveMajors)
            target.ptyIndex = static_cast<int>(
                (deviceMajor - kFirstPtySlaveMajor) * kMinorsPerMajor + minor(info.st_rdev));
    }
    return target;
}

bool linkNamesTty(std::string_view linkText, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), linkText) != names.end();
}

HolderScan scanHolders(const HolderTarget& target, const fs::path& proc,
                       std::chrono::milliseconds budget) {
    HolderScan scan;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    const Dir processes(opendir(proc.c_str()));
    // An unreadable /proc returns the default scan, empty and incomplete, so nobody concludes that
    // the tty is free.
    if (!processes) return scan;
    scan.complete = true;
    while (const dirent* entry = readdir(processes.get())) {
        const std::string_view name = entry->d_name;
        // Nine digits at most keep the number within a 32-bit pid_t.
        if (!allDigits(name) || name.size() > 9) continue;
        // Checked between processes only, so the one being read when time runs out is still
        // finished.
        if (std::chrono::steady_clock::now() > deadline) {
            scan.complete = false;
            break;
        }
        const ProcessUse use = useOf(dirfd(processes.get()), entry->d_name, target);
        if (!use.opened) scan.complete = false;
        if (!use.holds && !use.holdsMaster) continue;
        const TtyHolder holder{static_cast<pid_t>(std::atol(entry->d_name)),
                               commandOf(proc / entry->d_name)};
        if (use.holds) scan.holders.push_back(holder);
        // The program asking is not the other side it is looking for, even when it inherited
        // a master descriptor.
        if (use.holdsMaster && holder.pid != getpid()) scan.masters.push_back(holder);
    }
    byProcessId(scan.holders);
    byProcessId(scan.masters);
    return scan;
}

}  // namespace d2xx_tty
