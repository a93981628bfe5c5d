/*
 * Lets tests wait for what a tty does asynchronously, look behind the library's handles, and run
 * code in a child process under another user. Some helpers go through the FT_ calls, while others
 * ask the kernel directly, so a test can compare the library's answers with the state of the tty.
 * The table of operations at the end feeds the parameterised tests.
 */
#include "D2xxTestSupport.h"

#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>

#include "HandleRegistry.h"

namespace d2xx_tty_test {

using test_support::Bytes;

// The condition is tested before the clock, so it runs at least once. The ten seconds are checked
// between calls only: a condition that blocks is not cut short.
bool waitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        poll(nullptr, 0, 1);
    }
    return true;
}

int queuedOn(int fd) {
    int queued = 0;
    return ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

FT_DWORD waitForQueue(FT_HANDLE handle, FT_DWORD count) {
    FT_DWORD queued = 0;
    // A failing status ends the wait too, so the result can be less than `count`.
    waitUntil([&] { return FT_GetQueueStatus(handle, &queued) != FT_OK || queued >= count; });
    return queued;
}

int descriptorOf(FT_HANDLE handle) {
    int fd = -1;
    // The number is copied out while the registry has the port at hand, and stays -1 if the lambda
    // is not run. It means this port only until the handle is closed.
    d2xx_tty::registry().with(handle, [&](const d2xx_tty::Port& port) {
        fd = port.fd;
        return FT_OK;
    });
    return fd;
}

std::size_t openDescriptorCount() {
    std::error_code error;
    const std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error) return 0;
    // The iterator's own descriptor is among them, each time alike.
    return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

FT_STATUS writeBytes(FT_HANDLE handle, const Bytes& bytes, FT_DWORD& written) {
    Bytes copy = bytes;
    return FT_Write(handle, copy.data(), static_cast<FT_DWORD>(copy.size()), &written);
}

FT_STATUS readBytes(FT_HANDLE handle, FT_DWORD count, Bytes& bytes) {
    // Makes room for `count` bytes, then cuts to what came: asking for 16 and getting 1 leaves a
    // size of 1, ready to compare.
    bytes.assign(count, 0);
    FT_DWORD got = 0;
    const FT_STATUS status = FT_Read(handle, bytes.data(), count, &got);
    bytes.resize(got);
    return status;
}

int runInChild(RunAs who, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Only root has to drop; a process already running as another user runs `body` as itself.
        if (who == RunAs::Nobody && getuid() == 0) {
            // Groups go first and the user last, because a process that has given up root may no
            // longer change its groups.
            if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                setresuid(kNobody, kNobody, kNobody) != 0) {
                _exit(77);
            }
        }
        // Leaves without exit handlers or flushing stdio buffers, which are copies of the parent's
        // and would otherwise be written twice.
        _exit(body());
    }
    int status = 0;
    // A signal may interrupt the wait, which is then simply repeated.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool canDropPrivileges() {
    return geteuid() == 0;
}

const std::vector<HandleOperation>& handleOperations() {
    static const std::vector<HandleOperation> operations = {
        {"Close", [](FT_HANDLE h) { return FT_Close(h); }},
        {"Read",
         [](FT_HANDLE h) {
             unsigned char buffer[16];
             FT_DWORD got = 0;
             return FT_Read(h, buffer, sizeof buffer, &got);
         }},
        {"Write",
         [](FT_HANDLE h) {
             unsigned char buffer[] = {'V', '?', '\r'};
             FT_DWORD written = 0;
             return FT_Write(h, buffer, sizeof buffer, &written);
         }},
        {"SetBaudRate", [](FT_HANDLE h) { return FT_SetBaudRate(h, 9600); }},
        {"SetDataCharacteristics",
         [](FT_HANDLE h) {
             return FT_SetDataCharacteristics(h, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE);
         }},
        {"SetFlowControl", [](FT_HANDLE h) { return FT_SetFlowControl(h, FT_FLOW_NONE, 0, 0); }},
        {"Purge", [](FT_HANDLE h) { return FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX); }},
        {"SetTimeouts", [](FT_HANDLE h) { return FT_SetTimeouts(h, 1000, 0); }},
        {"GetQueueStatus",
         [](FT_HANDLE h) {
             FT_DWORD queued = 0;
             return FT_GetQueueStatus(h, &queued);
         }},
    };
    return operations;
}

}  // namespace d2xx_tty_test
