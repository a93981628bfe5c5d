/*
 * Answers three questions about the running system from sysfs, procfs and the kernel's log buffer.
 * The functions share no state and can be called in any order. A directory that cannot be opened
 * or a log that cannot be read gives an empty list or -1, not an exception.
 */
#include "GuestSystem.h"

#include <sys/klog.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace qemu_guest {

namespace fs = std::filesystem;

namespace {
constexpr int kSyslogReadAll = 3;
constexpr int kSyslogSizeBuffer = 10;
}  // namespace

std::vector<std::string> ftdiSioTtys() {
    std::vector<std::string> ttys;
    std::error_code error;
    for (fs::directory_iterator it("/sys/class/tty", error), end; !error && it != end;
         it.increment(error)) {
        // Kept apart from `error`, which ends the loop: a tty without a device/driver link is
        // merely skipped.
        std::error_code linkError;
        const fs::path driver = fs::read_symlink(it->path() / "device" / "driver", linkError);
        if (!linkError && driver.filename() == "ftdi_sio") {
            ttys.push_back("/dev/" + it->path().filename().string());
        }
    }
    std::sort(ttys.begin(), ttys.end());
    return ttys;
}

int descriptorOn(const std::string& path) {
    std::error_code error;
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code linkError;
        // Compares the link's text, so `path` must be the absolute name the kernel reports;
        // another symlink to the same device does not match.
        if (fs::read_symlink(it->path(), linkError) == path && !linkError) {
            return std::stoi(it->path().filename().string());
        }
    }
    return -1;
}

std::vector<std::string> kernelLog() {
    // This is the capacity of the kernel's buffer, not the length of its text, so the read below
    // may return less and the resize drops the unused tail.
    const int size = klogctl(kSyslogSizeBuffer, nullptr, 0);
    if (size <= 0) return {};
    std::string buffer(static_cast<std::size_t>(size), '\0');
    const int got = klogctl(kSyslogReadAll, buffer.data(), size);
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::vector<std::string> lines;
    std::istringstream in(buffer);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> linesWith(const std::vector<std::string>& log, const std::string& text) {
    std::vector<std::string> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return found;
}

}  // namespace qemu_guest
