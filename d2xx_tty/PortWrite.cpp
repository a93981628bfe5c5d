#include "PortWrite.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TtyWait.h"

namespace d2xx_tty {

namespace {

std::atomic<std::chrono::milliseconds::rep> deadLineFloorMs{kDeadLineFloor.count()};

// How sending some bytes ended: all of them sent, or why not.
enum class SendEnd { Sent, WriteTimeout, DeadLine, Interrupted, Failed };

struct Sending {
    SendEnd end = SendEnd::Sent;
    std::size_t count = 0;  ///< how many went to the tty
};

// Waits until the tty has room: nothing when it has, otherwise why the sending ends.
// `deadLine` is set when the tty first has no room, from the bytes queued ahead.
std::optional<SendEnd> waitForRoom(Port& port, const Deadline& timeout,
                                   std::optional<Deadline>& deadLine) {
    if (!deadLine) {
        int queued = 0;
        if (ioctl(port.fd, TIOCOUTQ, &queued) != 0) {
            failIo(port, errno);
            return SendEnd::Failed;
        }
        const auto bound = deadLineBound(queued > 0 ? static_cast<FT_DWORD>(queued) : 0,
                                         port.baudRate, std::chrono::milliseconds(deadLineFloorMs));
        deadLine.emplace(Deadline::Clock::now() + bound);
    }
    // A signal handler that runs while the write waits for room hands control back to the
    // caller, which may have to act on it: the wait ends there.
    switch (waitFor(port.fd, POLLOUT, timeout.earlier(*deadLine), OnSignal::StopWaiting)) {
        case WaitResult::Ready:
            return std::nullopt;
        case WaitResult::TimedOut:
            // Unless the write timeout came first, the tty took nothing for the whole bound.
            return timeout.expired() ? SendEnd::WriteTimeout : SendEnd::DeadLine;
        case WaitResult::Interrupted:
            return SendEnd::Interrupted;
        case WaitResult::HungUp:
        case WaitResult::Failed:
            break;
    }
    port.hungUp = true;
    return SendEnd::Failed;
}

Sending send(Port& port, const unsigned char* bytes, std::size_t count, const Deadline& timeout) {
    Sending sending;
    // Every byte the tty takes starts the dead-line bound again.
    std::optional<Deadline> deadLine;
    while (sending.count < count) {
        const ssize_t n = write(port.fd, bytes + sending.count, count - sending.count);
        if (n > 0) {
            sending.count += static_cast<std::size_t>(n);
            deadLine.reset();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (const auto end = waitForRoom(port, timeout, deadLine)) {
                sending.end = *end;
                break;
            }
            continue;
        }
        if (n < 0) failIo(port, errno);
        sending.end = SendEnd::Failed;
        break;
    }
    port.outputStalled = sending.end == SendEnd::DeadLine;
    return sending;
}

// The status of a write that sent none of its own bytes.
FT_STATUS nothingSent(SendEnd end) {
    // Only a write timeout makes a short write; the rest are failures the caller may retry
    // by writing everything again.
    return end == SendEnd::Sent || end == SendEnd::WriteTimeout ? FT_OK : FT_IO_ERROR;
}

// What closed ports left unsent, by the path they were opened at. Never destroyed: ports
// close at exit too, when the library's handles go.
struct Unsent {
    dev_t device = 0;  ///< the tty they were meant for, should the path name another one now
    std::vector<unsigned char> bytes;
};
struct KeptUnsent {
    std::mutex mutex;
    std::map<std::string, Unsent> byPath;
};

dev_t deviceOf(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_rdev : 0;
}

KeptUnsent& keptUnsent() {
    static auto* const kept = new KeptUnsent;
    return *kept;
}

}  // namespace

std::chrono::milliseconds setDeadLineFloor(std::chrono::milliseconds floor) {
    return std::chrono::milliseconds(deadLineFloorMs.exchange(floor.count()));
}

std::chrono::milliseconds deadLineBound(FT_DWORD queuedBytes, FT_ULONG baudRate,
                                        std::chrono::milliseconds floor) {
    constexpr std::uint64_t kBitsPerFrame = 12;  // start, 8 data, parity, 2 stop
    const std::uint64_t rate = baudRate != 0 ? baudRate : 9600;
    const std::uint64_t bitMs = std::uint64_t{queuedBytes} * kBitsPerFrame * 1000;
    const auto lineMs = static_cast<std::chrono::milliseconds::rep>((bitMs + rate - 1) / rate);
    return floor + std::chrono::milliseconds(lineMs);
}

FT_STATUS writePort(Port& port, const unsigned char* buffer, FT_DWORD count, FT_DWORD& written) {
    written = 0;
    if (count == 0) return checkLine(port);
    const Deadline timeout(port.writeTimeoutMs);
    // What an earlier write accepted goes first, and nothing of this one before all of it.
    if (!port.unsent.empty()) {
        const Sending earlier = send(port, port.unsent.data(), port.unsent.size(), timeout);
        port.unsent.erase(port.unsent.begin(),
                          port.unsent.begin() + static_cast<std::ptrdiff_t>(earlier.count));
        if (earlier.end != SendEnd::Sent) return nothingSent(earlier.end);
    }
    const Sending sending = send(port, buffer, count, timeout);
    written = static_cast<FT_DWORD>(sending.count);
    if (sending.end == SendEnd::Sent || sending.end == SendEnd::WriteTimeout) return FT_OK;
    if (sending.count == 0 || sending.end == SendEnd::Failed) return nothingSent(sending.end);
    // The line stopped taking bytes, or a signal ended the wait, after part of them went out.
    // Failing now would have the caller write them all again behind that part; the rest is
    // accepted instead and goes out before anything written later.
    port.unsent.assign(buffer + sending.count, buffer + count);
    written = count;
    return FT_OK;
}

void sendUnsentNow(Port& port) {
    std::size_t sent = 0;
    while (sent < port.unsent.size()) {
        const ssize_t n = write(port.fd, port.unsent.data() + sent, port.unsent.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n >= 0 || errno != EINTR) {
            break;  // no room yet; a line gone down is told by the call that follows
        }
    }
    port.unsent.erase(port.unsent.begin(), port.unsent.begin() + static_cast<std::ptrdiff_t>(sent));
}

void keepUnsent(Port& port) {
    // A line that hung up has nobody at the other end to finish a command for.
    if (port.unsent.empty() || port.hungUp) return;
    KeptUnsent& kept = keptUnsent();
    const std::lock_guard lock(kept.mutex);
    kept.byPath[port.path] = Unsent{deviceOf(port.fd), std::exchange(port.unsent, {})};
}

void takeUnsent(Port& port) {
    KeptUnsent& kept = keptUnsent();
    const std::lock_guard lock(kept.mutex);
    const auto found = kept.byPath.find(port.path);
    if (found == kept.byPath.end()) return;
    if (found->second.device == deviceOf(port.fd)) port.unsent = std::move(found->second.bytes);
    kept.byPath.erase(found);
}

void dropUnsent(Port& port) {
    port.unsent.clear();
}

}  // namespace d2xx_tty
