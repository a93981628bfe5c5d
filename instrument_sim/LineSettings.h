#pragma once
// The serial settings the terminal side set on the pty, read back and described for the log.

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

namespace instrument_sim {

/// Parity as far as the line shows it. A pty drops the parity enable bit, so with only the
/// odd and stick bits left, "none" and "even" cannot be told apart.
enum class Parity { None, Odd, Even, Mark, Space, NoneOrEven };

/// The serial settings the terminal side asked for, as read back from the line.
struct LineSettings {
    std::uint32_t baud = 0;
    int stopBits = 1;
    std::optional<int> dataBits;  ///< empty when the line does not keep them (a pty)
    Parity parity = Parity::NoneOrEven;
    bool rtsCts = false;
    bool xonXoff = false;

    bool operator==(const LineSettings&) const = default;
};

/// A pty forces CS8 and clears PARENB whatever was asked; those two are then reported as
/// not kept. Anything else in the character size or parity bits is taken as kept.
LineSettings lineSettingsFrom(const termios& attributes);

/// "line: 9600 baud, 2 stop bits, space parity, no flow control, ..."
std::string describe(const LineSettings& settings);

/// Reads the settings of the tty behind `fd` (for a pty master: the slave's), including
/// speeds that have no B constant. Empty if the fd is no tty.
std::optional<LineSettings> readLineSettings(int fd);

}  // namespace instrument_sim
