#include "TtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "CustomBaud.h"
#include "PortWrite.h"
#include "TermiosSettings.h"
#include "TtyWait.h"

namespace d2xx_tty {

namespace {

// The errors a tty gives once its device is gone or its other side has closed.
bool isHangUpError(int error) {
    return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE || error == EBADF;
}

FT_STATUS openFailure(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO || error == EIO
               ? FT_DEVICE_NOT_FOUND
               : FT_DEVICE_NOT_OPENED;
}

// Whether the port holds `wanted` in everything but the data bits and parity enable, which a
// pseudo-terminal never keeps (it forces CS8 and clears PARENB).
bool keptApartFromDataBitsAndParity(int fd, const termios& wanted) {
    termios now{};
    if (tcgetattr(fd, &now) != 0) return false;
    constexpr tcflag_t kNotKept = CSIZE | PARENB | CREAD;
    return now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag &&
           now.c_lflag == wanted.c_lflag &&
           (now.c_cflag & ~kNotKept) == (wanted.c_cflag & ~kNotKept) &&
           std::memcmp(now.c_cc, wanted.c_cc, sizeof now.c_cc) == 0;
}

template <typename Change>
FT_STATUS updateTermios(Port& port, Change change) {
    termios t{};
    if (tcgetattr(port.fd, &t) != 0) return failIo(port, errno);
    if (const FT_STATUS status = change(t); status != FT_OK) return status;
    if (tcsetattr(port.fd, TCSANOW, &t) != 0) {
        // glibc reads the settings back and answers EINVAL when the data bits or the parity
        // enable did not stick; on a pty that is expected, and everything else did take.
        const int error = errno;
        if (error != EINVAL || !keptApartFromDataBitsAndParity(port.fd, t))
            return failIo(port, error);
    }
    return FT_OK;
}

}  // namespace

FT_STATUS failIo(Port& port, int error) {
    if (isHangUpError(error)) port.hungUp = true;
    return FT_IO_ERROR;
}

Port::Port(Port&& other) noexcept {
    *this = std::move(other);
}

Port& Port::operator=(Port&& other) noexcept {
    if (this == &other) return *this;
    if (fd >= 0) closePort(*this);
    fd = std::exchange(other.fd, -1);
    deviceNumber = other.deviceNumber;
    path = std::move(other.path);
    hungUp = other.hungUp;
    readTimeoutMs = other.readTimeoutMs;
    writeTimeoutMs = other.writeTimeoutMs;
    baudRate = other.baudRate;
    outputStalled = other.outputStalled;
    unsent = std::exchange(other.unsent, {});
    received = std::move(other.received);
    receivedBegin = std::exchange(other.receivedBegin, 0);
    receivedEnd = std::exchange(other.receivedEnd, 0);
    readySet = std::exchange(other.readySet, -1);
    askSetFirst = std::exchange(other.askSetFirst, false);
    return *this;
}

Port::~Port() {
    if (fd >= 0) closePort(*this);
}

namespace {

// A descriptor on 0, 1 or 2 would take the place of a closed standard stream, and whatever
// the program writes to that stream would go down the serial line.
int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

// Opens `path` and takes the tty's lock: the descriptor, or -1 with the reason in `error`
// (EBUSY when another opener holds the tty).
int acquireTty(const std::string& path, int& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = errno;
        return -1;
    }
    // Only character devices can be ttys; anything else is not even opened.
    if (!S_ISCHR(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : ENOTTY;
        return -1;
    }
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) fd = aboveStandardStreams(fd);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // flock keeps out every other opener, root included; TIOCEXCL also keeps out programs
    // that open the tty without taking the lock. The kernel lets root past another
    // program's TIOCEXCL, so the flag is asked for first: taking such a port would also
    // clear the other program's flag on close.
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
        error = errno;
    } else if (exclusive != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = EBUSY;
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

// An epoll set holding `tty` for reading (a hang-up and an error are always reported), or -1:
// a port works without one, reading the tty at every queue status.
int makeReadySet(int tty) {
    const int set = epoll_create1(EPOLL_CLOEXEC);
    if (set < 0) return -1;
    const int placed = aboveStandardStreams(set);
    if (placed < 0) return -1;
    epoll_event watched{};
    watched.events = EPOLLIN;
    if (epoll_ctl(placed, EPOLL_CTL_ADD, tty, &watched) == 0) return placed;
    close(placed);
    return -1;
}

// A pty's close never waits for its output, and its peer can still read what is queued, so
// nothing is ever discarded there. The last close of any other tty waits for its output to
// drain (30 s at most by default) and the driver then drops what is left.
bool closeWaitsForOutput(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return true;
    constexpr unsigned kFirstPtySlaveMajor = 136;  // the Unix 98 pty slaves: 136 to 143
    const unsigned number = major(info.st_rdev);
    return number < kFirstPtySlaveMajor || number >= kFirstPtySlaveMajor + 8;
}

}  // namespace

FT_STATUS openPort(Port& port, const std::string& path, int& error) {
    error = 0;
    const int fd = acquireTty(path, error);
    if (fd < 0) return openFailure(error);
    if (ioctl(fd, TIOCEXCL) != 0) {
        error = errno;
    } else {
        termios t{};
        if (tcgetattr(fd, &t) != 0) {
            error = errno;
        } else {
            applyRawMode(t);
            if (tcsetattr(fd, TCSANOW, &t) != 0) error = errno;
        }
        if (error != 0) ioctl(fd, TIOCNXCL);
    }
    if (error != 0) {
        close(fd);
        return openFailure(error);
    }
    port.fd = fd;
    port.path = path;
    takeUnsent(port);
    port.hungUp = false;
    port.outputStalled = false;
    port.receivedBegin = port.receivedEnd = 0;
    port.readySet = makeReadySet(fd);
    port.askSetFirst = false;
    if (FT_ULONG rate = 0; readOutputBaudRate(fd, rate) == 0 && rate != 0) port.baudRate = rate;
    return FT_OK;
}

int probePort(const std::string& path) {
    int error = 0;
    const int fd = acquireTty(path, error);
    if (fd >= 0) close(fd);
    return fd >= 0 ? 0 : error;
}

void closePort(Port& port) {
    // The exclusive flag belongs to the tty, not the descriptor: a pty slave whose master
    // stays open would otherwise refuse the next non-root opener.
    ioctl(port.fd, TIOCNXCL);
    // Where the close would wait for a line that a write found dead, what the tty holds is
    // discarded, and with it the rest of the command whose start it may hold.
    if (port.outputStalled && closeWaitsForOutput(port.fd)) {
        tcflush(port.fd, TCOFLUSH);
        dropUnsent(port);
    }
    keepUnsent(port);
    if (port.readySet >= 0) close(port.readySet);
    port.readySet = -1;
    port.askSetFirst = false;
    close(port.fd);
    port.fd = -1;
    port.receivedBegin = port.receivedEnd = 0;
}

namespace {

std::size_t bytesWaiting(const Port& port) {
    return port.receivedEnd - port.receivedBegin;
}

// Moves up to `count` of the bytes already taken off the tty to `buffer`; returns how many.
FT_DWORD takeReceived(Port& port, unsigned char* buffer, FT_DWORD count) {
    const auto taken = static_cast<FT_DWORD>(std::min<std::size_t>(count, bytesWaiting(port)));
    if (taken == 0) return 0;
    std::memcpy(buffer, port.received.get() + port.receivedBegin, taken);
    port.receivedBegin += taken;
    if (port.receivedBegin == port.receivedEnd) port.receivedBegin = port.receivedEnd = 0;
    return taken;
}

// Whether the ready set has the tty neither readable nor hung up. Its answer comes from the
// set's own list, which the tty fills as bytes reach its line discipline and at a hang-up.
bool setSaysNothingWaits(const Port& port) {
    epoll_event event{};
    return epoll_wait(port.readySet, &event, 1, 0) == 0;
}

}  // namespace

FT_STATUS checkLine(Port& port) {
    if (!port.hungUp && lineDown(port.fd)) port.hungUp = true;
    return port.hungUp ? FT_IO_ERROR : FT_OK;
}

FT_STATUS readPort(Port& port, unsigned char* buffer, FT_DWORD count, FT_DWORD& got) {
    got = 0;
    if (count == 0) return checkLine(port);
    // What the queue status already took in comes first, and when it is enough the tty is
    // not asked again.
    got = takeReceived(port, buffer, count);
    if (got == count) return FT_OK;
    const Deadline deadline(port.readTimeoutMs);
    while (got < count) {
        const ssize_t n = read(port.fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<FT_DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const WaitResult wait = waitFor(port.fd, POLLIN, deadline);
            if (wait == WaitResult::Ready) continue;
            if (wait == WaitResult::TimedOut) return FT_OK;
            port.hungUp = true;
        } else {
            // A raw tty with VMIN 1 reads 0 bytes only at end of file, i.e. after a hang-up.
            if (n == 0 || isHangUpError(errno)) port.hungUp = true;
        }
        // What arrived before the line went down is still delivered; the next call fails.
        return got > 0 ? FT_OK : FT_IO_ERROR;
    }
    return FT_OK;
}

// Takes what waits on the tty into the port's buffer, as far as it has room, and counts what
// the buffer then holds; only a full buffer asks the tty how much more is queued. A line that
// has hung up fails at once, unless bytes that came before are still to be read: those are
// counted, and the next call after them fails. After a status that found the tty empty, the
// ready set is asked first, and the tty is read only when the set has it ready: an idle line
// costs no read a tick, a busy one no call more than the read.
FT_STATUS queueStatus(Port& port, FT_DWORD& rxBytes) {
    sendUnsentNow(port);
    // The flag is set only with the buffer empty, and only this function fills the buffer.
    if (port.askSetFirst && setSaysNothingWaits(port)) {
        rxBytes = 0;
        return FT_OK;
    }
    port.askSetFirst = false;
    if (!port.received)
        port.received = std::make_unique_for_overwrite<unsigned char[]>(kReceiveBufferBytes);
    if (port.receivedBegin > 0) {
        std::memmove(port.received.get(), port.received.get() + port.receivedBegin,
                     bytesWaiting(port));
        port.receivedEnd -= port.receivedBegin;
        port.receivedBegin = 0;
    }
    if (port.receivedEnd < kReceiveBufferBytes) {
        ssize_t n = 0;
        do {
            n = read(port.fd, port.received.get() + port.receivedEnd,
                     kReceiveBufferBytes - port.receivedEnd);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            port.receivedEnd += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            port.askSetFirst = port.readySet >= 0 && bytesWaiting(port) == 0;
        } else if (bytesWaiting(port) == 0) {
            // A raw tty with VMIN 1 reads 0 bytes only at end of file, i.e. after a hang-up.
            if (n == 0) port.hungUp = true;
            return n == 0 ? FT_IO_ERROR : failIo(port, errno);
        }
    }
    std::size_t queued = bytesWaiting(port);
    if (port.receivedEnd == kReceiveBufferBytes) {
        int more = 0;
        if (ioctl(port.fd, FIONREAD, &more) == 0 && more > 0)
            queued += static_cast<std::size_t>(more);
    }
    rxBytes = static_cast<FT_DWORD>(std::min<std::size_t>(queued, 0xffffffffu));
    return FT_OK;
}

FT_STATUS purgePort(Port& port, FT_ULONG mask) {
    int queue = -1;
    if (const FT_STATUS status = purgeQueueSelector(mask, queue); status != FT_OK) return status;
    if (queue < 0) return checkLine(port);
    if (tcflush(port.fd, queue) != 0) return failIo(port, errno);
    if (queue != TCOFLUSH) port.receivedBegin = port.receivedEnd = 0;
    if (queue != TCIFLUSH) dropUnsent(port);
    return FT_OK;
}

FT_STATUS setBaudRate(Port& port, FT_ULONG baudRate) {
    termios t{};
    if (tcgetattr(port.fd, &t) != 0) return failIo(port, errno);
    switch (applyBaudRate(t, baudRate)) {
        case BaudRateKind::Invalid:
            return FT_INVALID_BAUD_RATE;
        case BaudRateKind::Standard:
            if (tcsetattr(port.fd, TCSANOW, &t) != 0) return failIo(port, errno);
            break;
        case BaudRateKind::Custom:
            if (const int error = setCustomBaudRate(port.fd, baudRate); error != 0) {
                return error == EINVAL ? FT_INVALID_BAUD_RATE : failIo(port, error);
            }
            break;
    }
    // A driver that cannot make the rate sets another one instead of refusing.
    FT_ULONG actual = 0;
    if (const int error = readOutputBaudRate(port.fd, actual); error != 0) {
        return failIo(port, error);
    }
    if (actual != 0) port.baudRate = actual;
    return baudRateAccepted(baudRate, actual) ? FT_OK : FT_INVALID_BAUD_RATE;
}

FT_STATUS setDataCharacteristics(Port& port, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                 FT_UCHAR parity) {
    return updateTermios(port, [&](termios& t) {
        return applyDataCharacteristics(t, wordLength, stopBits, parity);
    });
}

FT_STATUS setFlowControl(Port& port, FT_USHORT flowControl, FT_UCHAR xonChar, FT_UCHAR xoffChar) {
    return updateTermios(
        port, [&](termios& t) { return applyFlowControl(t, flowControl, xonChar, xoffChar); });
}

}  // namespace d2xx_tty
