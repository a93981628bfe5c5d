#pragma once
// One open tty and the D2XX operations on it. closePort, checkLine and the operations after
// it, here and in PortRead.h and PortWrite.h, expect the port to be open and the caller to
// hold the port's lock (its slot's in the HandleRegistry). openPort fills a port that no other
// thread can reach yet, so it takes no lock; probePort takes no port at all.

#include <string>
#include <vector>

#include "D2xxTypes.h"
#include "ReceiveCache.h"
#include "UniqueDescriptor.h"

namespace d2xx_tty {

/// What the port owns moves with it; a port moved from holds no tty and is only destroyed or
/// given a port to hold. One is moved only into a closed port: the registry's slots are
/// closed before they take a port, and the port they give back is a new one.
struct Port {
    Port() = default;
    Port(Port&&) noexcept = default;
    Port& operator=(Port&&) noexcept = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    /// Closes the tty if it is still open: a port is dropped without FT_Close when its handle
    /// could not be registered, or when the library's handles go at unload or exit. Nothing
    /// else can reach the port then, so no lock is taken.
    ~Port();

    bool isOpen() const { return tty.holds(); }

    UniqueDescriptor tty;
    int deviceNumber = -1;
    std::string path;  ///< as it was opened, to tell the user which tty went away
    /// Set once the line has hung up (device unplugged, pty master closed); from then on
    /// every operation but close fails at once.
    bool hungUp = false;
    FT_ULONG readTimeoutMs = 0;   ///< 0: no timeout
    FT_ULONG writeTimeoutMs = 0;  ///< 0: no timeout
    /// The line's rate as the tty reports it, for how long queued bytes take to go out.
    FT_ULONG baudRate = 9600;
    /// Set when the last write found the tty taking nothing for a whole dead-line bound.
    /// Closing such a tty, unless it is a pty, discards what it holds rather than waiting for
    /// a line that does not drain.
    bool outputStalled = false;
    /// Bytes a write accepted that the tty had no room for yet (PortWrite.h): they go out
    /// before anything written later.
    std::vector<unsigned char> unsent;
    /// What the queue status took off the tty and a read has not yet taken (PortRead.h).
    ReceiveCache received;
};

/// Opens `path` exclusively in raw mode and gives the port its tty. On failure `error` holds
/// why, as an errno value: EBUSY when another opener holds the tty, ENOTTY or EISDIR when the
/// path is not a character device.
FT_STATUS openPort(Port& port, const std::string& path, int& error);
/// Whether `path` could be opened right now: 0, or the errno value openPort would give. The
/// tty is opened and locked for a moment, but neither its settings nor its exclusive flag
/// are touched.
int probePort(const std::string& path);
/// Releases the tty: the exclusive flag, the lock and the descriptor.
void closePort(Port& port);

/// FT_IO_ERROR; marks the port hung up when `error` is one a tty gives once its line is gone.
FT_STATUS failIo(Port& port, int error);

/// FT_OK while the line is up; FT_IO_ERROR, without waiting, once it has hung up. Every
/// operation learns of a hang-up from its own call on the tty and sets `hungUp`; only those
/// that make no such call (a transfer of 0 bytes, a purge of nothing, new timeouts) ask with
/// this.
FT_STATUS checkLine(Port& port);

FT_STATUS purgePort(Port& port, FT_ULONG mask);
FT_STATUS setBaudRate(Port& port, FT_ULONG baudRate);
FT_STATUS setDataCharacteristics(Port& port, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                 FT_UCHAR parity);
FT_STATUS setFlowControl(Port& port, FT_USHORT flowControl, FT_UCHAR xonChar, FT_UCHAR xoffChar);

}  // namespace d2xx_tty
