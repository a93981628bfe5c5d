#include "LoadFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>

namespace device_link {

namespace {

constexpr std::string_view kPrefix = "velmora-load-";

// When the process `pid` started, in clock ticks since boot (/proc/PID/stat, field 22), or
// nothing if there is no such process.
std::optional<unsigned long long> startTime(const std::string& pid) {
    std::string stat(4096, '\0');
    const int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? read(fd, stat.data(), stat.size()) : -1;
    if (fd >= 0) close(fd);
    stat.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // The command name, field 2, is in parentheses and may hold anything, spaces included.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::size_t at = end + 1;
    for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    if (at == std::string::npos) return std::nullopt;
    return std::strtoull(stat.c_str() + at + 1, nullptr, 10);
}

// This process's part of a load folder's name: "PID-START-".
std::string ownStamp() {
    const std::string pid = std::to_string(getpid());
    return pid + "-" + std::to_string(startTime(pid).value_or(0)) + "-";
}

// Whether the process a load folder's name stands for is still the one that made it. Names
// not of the form PREFIX PID-START-XXXXXX are left alone.
bool ownerIsGone(std::string_view name) {
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    const std::size_t second = dash == std::string_view::npos ? dash : name.find('-', dash + 1);
    if (second == std::string_view::npos) return false;
    const std::string pid(name.substr(0, dash));
    const std::string start(name.substr(dash + 1, second - dash - 1));
    if (pid.empty() || start.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
        start.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::optional<unsigned long long> now = startTime(pid);
    return !now || std::to_string(*now) != start;
}

// Empties the folder `name` in `parent` of what is not a folder, then removes it. Nothing is
// followed: a link inside is removed, not what it points at.
void removeFolder(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* folder = fdopendir(fd)) {
        while (const dirent* entry = readdir(folder))
            unlinkat(fd, entry->d_name, 0);  // "." and "..", and any folder, fail and stay
        closedir(folder);
    } else {
        close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// A folder nobody but this user (and root) can rename things in, so that no one can put
// another library in place of the link between its making and the load.
bool isPrivateEnough(const std::string& folder) {
    struct stat status {};
    if (folder.empty() || folder.front() != '/' || lstat(folder.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return false;
    const bool ownerTrusted = status.st_uid == geteuid() || status.st_uid == 0;
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return ownerTrusted && (!othersWrite || (status.st_mode & S_ISVTX) != 0);
}

}  // namespace

std::vector<std::string> loadFolderParents() {
    std::vector<std::string> parents;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && isPrivateEnough(value)) parents.emplace_back(value);
    }
    if (isPrivateEnough("/tmp")) parents.emplace_back("/tmp");
    return parents;
}

void removeStaleLoadFolders(const std::string& parent) {
    const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kPrefix)) continue;
        struct stat status {};
        if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != geteuid() || !ownerIsGone(name))
            continue;
        removeFolder(fd, entry->d_name);
    }
    closedir(folder);
}

NamedLink::NamedLink(const std::string& fileName, int fd) {
    const std::string target = "/proc/self/fd/" + std::to_string(fd);
    const std::string name = std::string(kPrefix) + ownStamp() + "XXXXXX";
    for (const std::string& parent : loadFolderParents()) {
        removeStaleLoadFolders(parent);
        std::string folder = parent + "/" + name;
        if (mkdtemp(folder.data()) == nullptr) continue;
        const std::string link = folder + "/" + fileName;
        if (symlink(target.c_str(), link.c_str()) == 0) {
            m_folder = std::move(folder);
            m_link = link;
            return;
        }
        rmdir(folder.c_str());
    }
}

NamedLink::~NamedLink() {
    if (!m_link.empty()) unlink(m_link.c_str());
    if (!m_folder.empty()) rmdir(m_folder.c_str());
}

}  // namespace device_link
