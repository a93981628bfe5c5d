#pragma once
// Baud rates without a termios B-constant, through the kernel's termios2 interface. Kept
// apart because <asm/termbits.h> cannot share a translation unit with <termios.h>.

#include "D2xxTypes.h"

struct termios2;

namespace d2xx_tty {

/// Selects the rate by number (BOTHER) for both directions.
void applyCustomBaudRate(termios2& t, FT_ULONG baudRate);

/// Sets `baudRate` on the tty by number. 0 on success, else the errno.
int setCustomBaudRate(int fd, FT_ULONG baudRate);

/// The tty's current output rate in baud, whichever way it was set. 0 on success, else the
/// errno.
int readOutputBaudRate(int fd, FT_ULONG& baudRate);

/// Whether the rate a driver reports having set is close enough to the one asked for. A
/// driver that cannot make a rate falls back to another one, which this tells apart from
/// divisor rounding.
bool baudRateAccepted(FT_ULONG requested, FT_ULONG actual);

}  // namespace d2xx_tty
