#pragma once
// Helpers for tests that call the library's operations directly.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "D2xxExports.h"
#include "PtyPair.h"
#include "RowName.h"

namespace d2xx_tty_test {

// Rows print as their names.
using test_support::PrintTo;

/// Checks `condition` every millisecond until it holds or a generous bound has passed;
/// whether it held.
bool waitUntil(const std::function<bool()>& condition);

/// Bytes waiting in a descriptor's receive queue, read on the tty itself so that it works
/// while another thread is inside an operation on the port; -1 on error.
int queuedOn(int fd);

/// Waits, for a generous bound, until the receive queue holds at least `count` bytes (bytes
/// written to a pty master reach the slave asynchronously) and returns what it holds then.
FT_DWORD waitForQueue(FT_HANDLE handle, FT_DWORD count);

/// The descriptor behind an open handle, to inspect the tty itself; -1 if not open.
int descriptorOf(FT_HANDLE handle);

/// How many descriptors this process has open: what the library's open ports hold, seen from
/// outside it, so that a test tells a port left open or a descriptor it should not have closed.
std::size_t openDescriptorCount();

/// Writes all of `bytes` through the handle; the status, with `written` set.
FT_STATUS writeBytes(FT_HANDLE handle, const test_support::Bytes& bytes, FT_DWORD& written);
/// Reads up to `count` bytes through the handle into `bytes`.
FT_STATUS readBytes(FT_HANDLE handle, FT_DWORD count, test_support::Bytes& bytes);

/// Who runs a piece of a test in a child process: this process's own user, or the
/// unprivileged user nobody (65534), to which a test running as root drops.
enum class RunAs { Self, Nobody };
inline constexpr unsigned kNobody = 65534;

/// Runs `body` in a forked child as `who` and returns its exit status (the value `body`
/// returned), or -1 when the child could not be started or did not exit normally. A child
/// that cannot become nobody exits with 77.
int runInChild(RunAs who, const std::function<int()>& body);

/// Whether this process may change its user (it runs as root).
bool canDropPrivileges();

/// One call of each operation that takes a handle, with valid other arguments.
struct HandleOperation {
    std::string name;
    std::function<FT_STATUS(FT_HANDLE)> call;
};
const std::vector<HandleOperation>& handleOperations();

}  // namespace d2xx_tty_test
