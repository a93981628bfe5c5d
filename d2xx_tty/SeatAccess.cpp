#include "SeatAccess.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>

namespace d2xx_tty {

namespace {

// The kernel's form of an access ACL (system.posix_acl_access): a 4-byte version, then
// entries of a 2-byte tag, 2-byte permissions and 4-byte id, all little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kAclUser = 0x02;  // a named user's entry
constexpr std::uint16_t kAclMask = 0x10;  // the most any named entry grants
constexpr std::uint16_t kReadWrite = 0x06;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kMostEntries = 64;  // a longer ACL (getxattr: ERANGE) is read as none

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

std::uint32_t littleEndian(const char* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::vector<AclEntry> accessAcl(const std::string& path) {
    std::array<char, kHeaderSize + kEntrySize * kMostEntries> bytes{};
    const ssize_t size =
        getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    if (size < static_cast<ssize_t>(kHeaderSize) || littleEndian(bytes.data(), 4) != kAclVersion)
        return {};
    std::vector<AclEntry> entries;
    for (std::size_t at = kHeaderSize; at + kEntrySize <= static_cast<std::size_t>(size);
         at += kEntrySize) {
        const char* entry = bytes.data() + at;
        entries.push_back({static_cast<std::uint16_t>(littleEndian(entry, 2)),
                           static_cast<std::uint16_t>(littleEndian(entry + 2, 2)),
                           littleEndian(entry + 4, 4)});
    }
    return entries;
}

std::optional<bool> taggedForTheSeat(const std::string& path,
                                     const std::filesystem::path& udevData) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
    // 'c', not "c": GCC 12 at -O3 takes the copy of a one-character literal put before a string
    // for an overlapping one (a false -Wrestrict).
    std::ifstream in(udevData / ('c' + std::to_string(major(info.st_rdev)) + ":" +
                                 std::to_string(minor(info.st_rdev))));
    if (!in) return std::nullopt;
    // "G:" lists the tags the node ever had, "Q:" those of its last event (udev 247 on).
    for (std::string line; std::getline(in, line);)
        if (line == "G:uaccess" || line == "Q:uaccess") return true;
    return false;
}

}  // namespace

std::optional<std::string> accountName(unsigned id, const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        const auto third = second == std::string::npos ? second : line.find(':', second + 1);
        if (third != std::string::npos &&
            line.compare(second + 1, third - second - 1, std::to_string(id)) == 0)
            return line.substr(0, first);
    }
    return std::nullopt;
}

SeatAccess seatAccess(const std::string& path, const std::filesystem::path& udevData,
                      const std::filesystem::path& users) {
    SeatAccess access;
    const std::vector<AclEntry> entries = accessAcl(path);
    std::uint16_t mask = kReadWrite;
    for (const AclEntry& entry : entries)
        if (entry.tag == kAclMask) mask = entry.permissions;
    for (const AclEntry& entry : entries)
        if (entry.tag == kAclUser && entry.id != geteuid() &&
            (entry.permissions & mask & kReadWrite) == kReadWrite)
            access.otherUsers.push_back(
                accountName(entry.id, users).value_or("user " + std::to_string(entry.id)));
    access.tagged = taggedForTheSeat(path, udevData);
    return access;
}

}  // namespace d2xx_tty
