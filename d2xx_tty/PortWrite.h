#pragma once
// Writing to a port's tty. A write either sends nothing of its bytes and fails, so that the
// caller may write all of them again, or accepts all of them: what the tty had no room for
// stays with the port as its unsent bytes and goes out before anything written after it, also
// across a close and the next open of the same tty. Only a write timeout makes a short write.
// A write that waits for room and sees none come for the dead-line bound is on a dead line.
// Like every operation in TtyPort.h, these expect the caller to hold the port's lock.

#include <chrono>

#include "TtyPort.h"

namespace d2xx_tty {

/// Sends nothing and fails, or accepts all `count` bytes (`written`), unless the write timeout
/// runs out first and makes a short write.
FT_STATUS writePort(Port& port, const unsigned char* buffer, FT_DWORD count, FT_DWORD& written);

/// Passes the port's unsent bytes on to the next port opened at its path; at close.
void keepUnsent(Port& port);
/// Takes over what the last port closed at `port.path` left unsent; at open.
void takeUnsent(Port& port);
/// Hands the unsent bytes to the tty as far as it has room, without waiting: a port that is
/// only polled still sends them once its peer reads again.
void sendUnsentNow(Port& port);
/// Drops the unsent bytes, as purging the transmit queue drops what the tty holds.
void dropUnsent(Port& port);

/// A write waiting for room ends as a dead line (FT_IO_ERROR) once it has made no progress
/// for this long plus the time the bytes queued ahead of it need at the line's rate.
inline constexpr std::chrono::milliseconds kDeadLineFloor{1000};
/// The floor writes use: kDeadLineFloor. Defined in a source of its own (DeadLineFloor.cpp),
/// which the library's tests replace with theirs, so that a test of a dead line need not
/// wait a second for each.
std::chrono::milliseconds deadLineFloor();
/// How long a write may wait for room without progress: `floor` plus the longest frame (12
/// bits) for each of `queuedBytes` at `baudRate` (9600 when 0), rounded up.
std::chrono::milliseconds deadLineBound(FT_DWORD queuedBytes, FT_ULONG baudRate,
                                        std::chrono::milliseconds floor);

}  // namespace d2xx_tty
