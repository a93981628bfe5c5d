#pragma once
// The kernel's own view of the converter, read beside the library so that the library's
// answers can be checked against it.

#include <string>
#include <vector>

namespace qemu_guest {

/// "/dev/<name>" of every tty whose device is bound to ftdi_sio, from sysfs.
std::vector<std::string> ftdiSioTtys();

/// The descriptor this process holds on `path`, or -1.
int descriptorOn(const std::string& path);

/// The kernel log, one entry per line.
std::vector<std::string> kernelLog();

/// The entries of `log` that contain `text`.
std::vector<std::string> linesWith(const std::vector<std::string>& log, const std::string& text);

}  // namespace qemu_guest
