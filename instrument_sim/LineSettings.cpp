/*
 * Reads a tty's termios attributes and turns them into a settings value that can be compared and
 * described as text. The reading step decodes the flags first and then replaces the baud rate with
 * the kernel's own number when that can be had. Decoding has to work out whether the line kept its
 * character size and parity enable bits, because the meaning of the remaining parity bits depends
 * on it. The description uses the presence of the data bits to tell the two cases apart.
 */
#include "LineSettings.h"

#include <array>
#include <utility>

#include "OutputBaud.h"

namespace instrument_sim {
namespace {

// Speed constants need not equal the baud rate they stand for, hence the table. A speed missing
// from it gives 0, the same as B0.
std::uint32_t baudOf(speed_t speed) {
    static constexpr std::array<std::pair<speed_t, std::uint32_t>, 31> kSpeeds{{
        {B0, 0},
        {B50, 50},
        {B75, 75},
        {B110, 110},
        {B134, 134},
        {B150, 150},
        {B200, 200},
        {B300, 300},
        {B600, 600},
        {B1200, 1200},
        {B1800, 1800},
        {B2400, 2400},
        {B4800, 4800},
        {B9600, 9600},
        {B19200, 19200},
        {B38400, 38400},
        {B57600, 57600},
        {B115200, 115200},
        {B230400, 230400},
        {B460800, 460800},
        {B500000, 500000},
        {B576000, 576000},
        {B921600, 921600},
        {B1000000, 1000000},
        {B1152000, 1152000},
        {B1500000, 1500000},
        {B2000000, 2000000},
        {B2500000, 2500000},
        {B3000000, 3000000},
        {B3500000, 3500000},
        {B4000000, 4000000},
    }};
    for (const auto& [constant, baud] : kSpeeds) {
        if (constant == speed) return baud;
    }
    return 0;
}

int dataBitsOf(tcflag_t cflag) {
    // CSIZE is a multi-bit field, so it is masked and compared whole; testing single bits would
    // confuse the sizes.
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

const char* parityText(Parity parity) {
    switch (parity) {
        case Parity::None:
            return "no parity";
        case Parity::Odd:
            return "odd parity";
        case Parity::Even:
            return "even parity";
        case Parity::Mark:
            return "mark parity";
        case Parity::Space:
            return "space parity";
        case Parity::NoneOrEven:
            // Leaves the switch for the return below, which also gives any value outside the
            // enumerators a valid string.
            break;
    }
    return "none or even parity";
}

const char* flowText(bool rtsCts, bool xonXoff) {
    if (rtsCts && xonXoff) return "RTS/CTS and XON/XOFF flow control";
    if (rtsCts) return "RTS/CTS flow control";
    if (xonXoff) return "XON/XOFF flow control";
    return "no flow control";
}

}  // namespace

LineSettings lineSettingsFrom(const termios& attributes) {
    const tcflag_t cflag = attributes.c_cflag;
    const bool odd = (cflag & PARODD) != 0;
    const bool stick = (cflag & CMSPAR) != 0;

    LineSettings settings;
    settings.baud = baudOf(cfgetospeed(&attributes));
    settings.stopBits = (cflag & CSTOPB) != 0 ? 2 : 1;
    settings.rtsCts = (cflag & CRTSCTS) != 0;
    settings.xonXoff = (attributes.c_iflag & (IXON | IXOFF)) != 0;

    // A pty always shows CS8 without PARENB, so either difference proves the bits were kept. CS7
    // without PARENB, for example, yields 7 data bits and no parity.
    const bool framingKept = (cflag & PARENB) != 0 || (cflag & CSIZE) != CS8;
    if (framingKept) {
        settings.dataBits = dataBitsOf(cflag);
        if ((cflag & PARENB) == 0) {
            settings.parity = Parity::None;
        } else if (stick) {
            // With the stick bit the parity bit is constant: PARODD set means mark, clear means
            // space.
            settings.parity = odd ? Parity::Mark : Parity::Space;
        } else {
            settings.parity = odd ? Parity::Odd : Parity::Even;
        }
    } else if (stick) {
        settings.parity = odd ? Parity::Mark : Parity::Space;
    } else {
        // PARODD still reveals odd parity without the enable bit. With it clear nothing separates
        // none from even, and dataBits stays empty.
        settings.parity = odd ? Parity::Odd : Parity::NoneOrEven;
    }
    return settings;
}

std::string describe(const LineSettings& settings) {
    std::string text = "line: " + std::to_string(settings.baud) + " baud, ";
    if (settings.dataBits) text += std::to_string(*settings.dataBits) + " data bits, ";
    text += settings.stopBits == 2 ? "2 stop bits, " : "1 stop bit, ";
    text += parityText(settings.parity);
    text += ", ";
    text += flowText(settings.rtsCts, settings.xonXoff);
    if (!settings.dataBits) text += ", data bits and parity enable: not kept by a pty";
    return text;
}

std::optional<LineSettings> readLineSettings(int fd) {
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) return std::nullopt;
    LineSettings settings = lineSettingsFrom(attributes);
    // The table's value remains only if the kernel cannot be asked.
    if (const auto baud = readOutputBaud(fd)) settings.baud = *baud;
    return settings;
}

}  // namespace instrument_sim
