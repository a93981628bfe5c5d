#pragma once
// Reading from a port's tty. Both operations take the bytes that wait from the port's receive
// cache first, and both read the tty: the queue status takes in what it holds, so that the
// read a poll makes after it is served without a call on the tty. Like every operation in
// TtyPort.h, these expect the caller to hold the port's lock.

#include "TtyPort.h"

namespace d2xx_tty {

/// Up to `count` bytes in `got`, waiting at most the read timeout for them in all.
FT_STATUS readPort(Port& port, unsigned char* buffer, FT_DWORD count, FT_DWORD& got);

/// The queue status, which reads the tty: hands the tty what the port holds unsent, as far
/// as it has room, then takes what waits on the tty into the receive cache, as far as that
/// has room, and counts what the cache holds in `rxBytes`; only a full cache asks the tty how
/// much more is queued. Once a call has found the tty empty, the next ones ask the cache's
/// ready set first and read only when it has the tty ready. A line that has hung up fails at
/// once, unless bytes that came before are still to be read: those are counted, and the call
/// after them fails.
FT_STATUS takeInAndCount(Port& port, FT_DWORD& rxBytes);

}  // namespace d2xx_tty
