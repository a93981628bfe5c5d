#include "PortRead.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "PortWrite.h"
#include "TtyWait.h"

namespace d2xx_tty {

FT_STATUS readPort(Port& port, unsigned char* buffer, FT_DWORD count, FT_DWORD& got) {
    got = 0;
    if (count == 0) return checkLine(port);
    // What the queue status already took in comes first, and when it is enough the tty is
    // not asked again.
    got = port.received.take(buffer, count);
    if (got == count) return FT_OK;
    const int fd = port.tty.get();
    const Deadline deadline(port.readTimeoutMs);
    while (got < count) {
        const ssize_t n = read(fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<FT_DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const WaitResult wait = waitFor(fd, POLLIN, deadline);
            if (wait == WaitResult::Ready) continue;
            if (wait == WaitResult::TimedOut) return FT_OK;
            port.hungUp = true;
        } else if (n == 0) {
            // A raw tty with VMIN 1 reads 0 bytes only at end of file, i.e. after a hang-up.
            port.hungUp = true;
        } else {
            failIo(port, errno);
        }
        // What arrived before the line went down is still delivered; the next call fails.
        return got > 0 ? FT_OK : FT_IO_ERROR;
    }
    return FT_OK;
}

FT_STATUS takeInAndCount(Port& port, FT_DWORD& rxBytes) {
    sendUnsentNow(port);
    const ReceiveCache::Fill fill = port.received.fillFrom(port.tty.get());
    if (fill.end != ReceiveCache::FillEnd::Filled && port.received.waiting() == 0) {
        if (fill.end == ReceiveCache::FillEnd::EndOfFile) port.hungUp = true;
        return fill.end == ReceiveCache::FillEnd::EndOfFile ? FT_IO_ERROR
                                                            : failIo(port, fill.error);
    }
    std::size_t queued = port.received.waiting();
    if (port.received.full()) {
        int more = 0;
        if (ioctl(port.tty.get(), FIONREAD, &more) == 0 && more > 0)
            queued += static_cast<std::size_t>(more);
    }
    rxBytes = static_cast<FT_DWORD>(std::min<std::size_t>(queued, 0xffffffffu));
    return FT_OK;
}

}  // namespace d2xx_tty
