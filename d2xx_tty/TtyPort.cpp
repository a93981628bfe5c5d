#include "TtyPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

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
    if (tcgetattr(port.tty.get(), &t) != 0) return failIo(port, errno);
    if (const FT_STATUS status = change(t); status != FT_OK) return status;
    if (tcsetattr(port.tty.get(), TCSANOW, &t) != 0) {
        // glibc reads the settings back and answers EINVAL when the data bits or the parity
        // enable did not stick; on a pty that is expected, and everything else did take.
        const int error = errno;
        if (error != EINVAL || !keptApartFromDataBitsAndParity(port.tty.get(), t))
            return failIo(port, error);
    }
    return FT_OK;
}

}  // namespace

FT_STATUS failIo(Port& port, int error) {
    if (isHangUpError(error)) port.hungUp = true;
    return FT_IO_ERROR;
}

Port::~Port() {
    if (isOpen()) closePort(*this);
}

namespace {

// Opens `path` and takes the tty's lock: the descriptor, or none with the reason in `error`
// (EBUSY when another opener holds the tty).
UniqueDescriptor acquireTty(const std::string& path, int& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = errno;
        return {};
    }
    // Only character devices can be ttys; anything else is not even opened.
    if (!S_ISCHR(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : ENOTTY;
        return {};
    }
    int opened = -1;
    do {
        opened = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened >= 0) opened = aboveStandardStreams(opened);
    if (opened < 0) {
        error = errno;
        return {};
    }
    UniqueDescriptor tty(opened);
    // flock keeps out every other opener, root included; TIOCEXCL also keeps out programs
    // that open the tty without taking the lock. The kernel lets root past another
    // program's TIOCEXCL, so the flag is asked for first: taking such a port would also
    // clear the other program's flag on close.
    int exclusive = 0;
    if (ioctl(tty.get(), TIOCGEXCL, &exclusive) != 0) {
        error = errno;
    } else if (exclusive != 0 || flock(tty.get(), LOCK_EX | LOCK_NB) != 0) {
        error = EBUSY;
    } else {
        return tty;
    }
    return {};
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
    UniqueDescriptor tty = acquireTty(path, error);
    if (!tty.holds()) return openFailure(error);
    const int fd = tty.get();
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
    if (error != 0) return openFailure(error);
    port.tty = std::move(tty);
    port.path = path;
    takeUnsent(port);
    port.hungUp = false;
    port.outputStalled = false;
    port.received.watch(fd);
    if (FT_ULONG rate = 0; readOutputBaudRate(fd, rate) == 0 && rate != 0) port.baudRate = rate;
    return FT_OK;
}

int probePort(const std::string& path) {
    int error = 0;
    return acquireTty(path, error).holds() ? 0 : error;
}

void closePort(Port& port) {
    const int fd = port.tty.get();
    // The exclusive flag belongs to the tty, not the descriptor: a pty slave whose master
    // stays open would otherwise refuse the next non-root opener.
    ioctl(fd, TIOCNXCL);
    // Where the close would wait for a line that a write found dead, what the tty holds is
    // discarded, and with it the rest of the command whose start it may hold.
    if (port.outputStalled && closeWaitsForOutput(fd)) {
        tcflush(fd, TCOFLUSH);
        dropUnsent(port);
    }
    keepUnsent(port);
    port.received.release();
    port.tty.reset();
}

FT_STATUS checkLine(Port& port) {
    if (!port.hungUp && lineDown(port.tty.get())) port.hungUp = true;
    return port.hungUp ? FT_IO_ERROR : FT_OK;
}

FT_STATUS purgePort(Port& port, FT_ULONG mask) {
    int queue = -1;
    if (const FT_STATUS status = purgeQueueSelector(mask, queue); status != FT_OK) return status;
    if (queue < 0) return checkLine(port);
    if (tcflush(port.tty.get(), queue) != 0) return failIo(port, errno);
    if (queue != TCOFLUSH) port.received.clear();
    if (queue != TCIFLUSH) dropUnsent(port);
    return FT_OK;
}

FT_STATUS setBaudRate(Port& port, FT_ULONG baudRate) {
    termios t{};
    if (tcgetattr(port.tty.get(), &t) != 0) return failIo(port, errno);
    switch (applyBaudRate(t, baudRate)) {
        case BaudRateKind::Invalid:
            return FT_INVALID_BAUD_RATE;
        case BaudRateKind::Standard:
            if (tcsetattr(port.tty.get(), TCSANOW, &t) != 0) return failIo(port, errno);
            break;
        case BaudRateKind::Custom:
            if (const int error = setCustomBaudRate(port.tty.get(), baudRate); error != 0) {
                return error == EINVAL ? FT_INVALID_BAUD_RATE : failIo(port, error);
            }
            break;
    }
    // A driver that cannot make the rate sets another one instead of refusing.
    FT_ULONG actual = 0;
    if (const int error = readOutputBaudRate(port.tty.get(), actual); error != 0) {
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
