#pragma once
// What the guest's ftdi_sio driver told QEMU's emulated FT232, read back from QEMU's
// usb_serial_* trace events: the settings the real driver derived from the library's termios
// calls, as they reached the (emulated) chip.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace qemu_host {

/// The line format that a SET_DATA request's value asks the chip for.
struct LineFormat {
    int dataBits = 0;
    char parity = '?';     ///< N, O, E, M or S; ? for a value the chip does not define
    std::string stopBits;  ///< "1", "1.5", "2" or "?"
    bool sendsBreak = false;
};

LineFormat decodeSetData(std::uint16_t value);
std::string describe(const LineFormat& format);

/// The last request of each kind that one attached converter got, from its SET_ADDRESS to
/// the next one.
struct Attachment {
    int vendorRequests = 0;
    std::optional<std::uint16_t> dataValue;
    bool dataRefused = false;  ///< the emulated chip stalled that SET_DATA
    std::optional<std::uint16_t> baudValue;
    std::optional<int> baudRate;     ///< QEMU's decoding of that SET_BAUD
    std::optional<int> flowControl;  ///< QEMU's decoding of that SET_FLOW_CTRL: 0 is none
};

/// One entry per enumeration that went on to vendor requests, in trace order.
std::vector<Attachment> readTrace(std::istream& trace);

}  // namespace qemu_host
