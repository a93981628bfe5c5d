#include "TermiosSettings.h"

#include <optional>

namespace d2xx_tty {

namespace {

struct StandardSpeed {
    FT_ULONG rate;
    speed_t code;
};

// The B-constants are codes that need not equal the rate, hence the pairs. A rate must match
// exactly: 115200 is found here, while 250000 is not and counts as Custom.
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

// Leaves the speed, the stop bits and CRTSCTS as they were; those belong to the other functions.
// Software flow control is switched off here, so XON/XOFF has to be applied after this call, not
// before.
void applyRawMode(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IUCLC | IXON | IXOFF | IXANY | IMAXBEL | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // These two count only with ICANON off, as set above: one byte satisfies a read, and no timer
    // runs.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

BaudRateKind applyBaudRate(termios& t, FT_ULONG baudRate) {
    // Zero is turned away first, since it would otherwise fall through the table and be reported
    // as Custom.
    if (baudRate == 0) return BaudRateKind::Invalid;
    for (const StandardSpeed& speed : kStandardSpeeds) {
        if (speed.rate == baudRate) {
            cfsetspeed(&t, speed.code);
            return BaudRateKind::Standard;
        }
    }
    return BaudRateKind::Custom;
}

namespace {

// The termios bits for each D2XX data setting; none for a value the D2XX interface does not have.
std::optional<tcflag_t> sizeBits(FT_UCHAR wordLength) {
    switch (wordLength) {
        case FT_BITS_7:
            return CS7;
        case FT_BITS_8:
            return CS8;
        default:
            return std::nullopt;
    }
}

std::optional<tcflag_t> stopBitsOf(FT_UCHAR stopBits) {
    switch (stopBits) {
        case FT_STOP_BITS_1:
            return tcflag_t{0};
        case FT_STOP_BITS_2:
            return CSTOPB;
        default:
            return std::nullopt;
    }
}

std::optional<tcflag_t> parityBitsOf(FT_UCHAR parity) {
    switch (parity) {
        case FT_PARITY_NONE:
            return tcflag_t{0};
        case FT_PARITY_ODD:
            return PARENB | PARODD;
        case FT_PARITY_EVEN:
            return PARENB;
        case FT_PARITY_MARK:
            return PARENB | PARODD | CMSPAR;
        case FT_PARITY_SPACE:
            return PARENB | CMSPAR;
        default:
            return std::nullopt;
    }
}

}  // namespace

FT_STATUS applyDataCharacteristics(termios& t, FT_UCHAR wordLength, FT_UCHAR stopBits,
                                   FT_UCHAR parity) {
    const std::optional<tcflag_t> size = sizeBits(wordLength);
    const std::optional<tcflag_t> stop = stopBitsOf(stopBits);
    const std::optional<tcflag_t> parityBits = parityBitsOf(parity);
    if (!size || !stop || !parityBits) return FT_INVALID_PARAMETER;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= *size | *stop | *parityBits;
    return FT_OK;
}

FT_STATUS applyFlowControl(termios& t, FT_USHORT flowControl, FT_UCHAR xonChar, FT_UCHAR xoffChar) {
    switch (flowControl) {
        case FT_FLOW_NONE:
            t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
            return FT_OK;
        case FT_FLOW_RTS_CTS:
            t.c_cflag |= CRTSCTS;
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
            return FT_OK;
        case FT_FLOW_XON_XOFF:
            t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
            // Without IXANY only the start character resumes stopped output, not just any byte
            // received.
            t.c_iflag &= ~static_cast<tcflag_t>(IXANY);
            t.c_iflag |= IXON | IXOFF;
            t.c_cc[VSTART] = xonChar;
            t.c_cc[VSTOP] = xoffChar;
            return FT_OK;
        default:
            return FT_INVALID_PARAMETER;
    }
}

// Matches the mask as a whole, so an unknown bit beside a known one is rejected too, and `queue`
// is then left unwritten. Callers must check for -1 before tcflush, as it is no queue selector.
FT_STATUS purgeQueueSelector(FT_ULONG mask, int& queue) {
    switch (mask) {
        case 0:
            queue = -1;
            return FT_OK;
        case FT_PURGE_RX:
            queue = TCIFLUSH;
            return FT_OK;
        case FT_PURGE_TX:
            queue = TCOFLUSH;
            return FT_OK;
        case FT_PURGE_RX | FT_PURGE_TX:
            queue = TCIOFLUSH;
            return FT_OK;
        default:
            return FT_INVALID_PARAMETER;
    }
}

}  // namespace d2xx_tty
