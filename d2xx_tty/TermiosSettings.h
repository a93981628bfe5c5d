#pragma once
// Line settings as pure functions on a termios structure, so that each D2XX setting can be
// checked without a tty. The operations read the tty's termios, apply one of these and write
// it back.

#include <termios.h>

#include "D2xxTypes.h"

namespace d2xx_tty {

/// Byte-transparent mode for non-blocking use with poll: no line editing, echo, signals,
/// character translation or software flow control; receiver on; modem status lines ignored;
/// a read returns as soon as one byte is there (and fails with EAGAIN when none is).
void applyRawMode(termios& t);

enum class BaudRateKind {
    Standard,  ///< set in `t` through its B-constant
    Custom,    ///< no B-constant: `t` is unchanged, the rate needs setCustomBaudRate
    Invalid,   ///< zero: `t` is unchanged
};

/// Sets both directions' speed when `baudRate` has a termios constant.
BaudRateKind applyBaudRate(termios& t, FT_ULONG baudRate);

/// Word length 7 or 8, stop bits FT_STOP_BITS_1 or _2, parity none, odd, even, mark or
/// space. FT_INVALID_PARAMETER, with `t` unchanged, for anything else.
FT_STATUS applyDataCharacteristics(termios& t, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                   FT_UCHAR parity);

/// None, RTS/CTS, or XON/XOFF with the given start and stop characters. DTR/DSR, which
/// termios cannot do, and unknown values give FT_INVALID_PARAMETER with `t` unchanged.
FT_STATUS applyFlowControl(termios& t, FT_USHORT flowControl, FT_UCHAR xonChar, FT_UCHAR xoffChar);

/// The tcflush queue selector for an FT_PURGE_* mask; `queue` is -1 when the mask selects
/// nothing. Unknown bits give FT_INVALID_PARAMETER.
FT_STATUS purgeQueueSelector(FT_ULONG mask, int& queue);

}  // namespace d2xx_tty
