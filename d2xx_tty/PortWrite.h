#pragma once
// Writing to a port's tty. A write either sends nothing of its bytes and fails, so that the
// caller may write all of them again, or accepts all of them: what the tty had no room for
// stays with the port as its unsent bytes and goes out before anything written after it, also
// across a close and the next open of the same tty. Only a write timeout makes a short write.
// Like every operation in TtyPort.h, these expect the caller to hold the port's lock.

#include "TtyPort.h"

namespace d2xx_tty {

/// Passes the port's unsent bytes on to the next port opened at its path; at close.
void keepUnsent(Port& port);
/// Takes over what the last port closed at `port.path` left unsent; at open.
void takeUnsent(Port& port);
/// Hands the unsent bytes to the tty as far as it has room, without waiting: a port that is
/// only polled still sends them once its peer reads again.
void sendUnsentNow(Port& port);
/// Drops the unsent bytes, as purging the transmit queue drops what the tty holds.
void dropUnsent(Port& port);

}  // namespace d2xx_tty
