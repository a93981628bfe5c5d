/*
 * Rebuilds from a text trace which settings each attached converter was given. readTrace() walks
 * the lines once and ties each result event to the control request before it through lastRequest,
 * because the result events do not name their request. A SET_ADDRESS closes one attachment and
 * opens the next. decodeSetData() and describe() work on a single request value and need no trace.
 */
#include "TraceCheck.h"

#include <cstdio>
#include <cstring>

namespace qemu_host {

namespace {

// bmRequestType << 8 | bRequest, as the trace shows them.
constexpr unsigned kSetAddress = 0x0005;
constexpr unsigned kVendorOut = 0x4000;
constexpr unsigned kSetFlowControl = 0x4002;
constexpr unsigned kSetBaudRate = 0x4003;
constexpr unsigned kSetData = 0x4004;

// The event's name and fields, from wherever the trace backend starts the line.
const char* event(const std::string& line, const char* name) {
    const char* found = std::strstr(line.c_str(), name);
    // The space rules out longer event names that begin with `name`, and lines that end right
    // after it.
    return found != nullptr && found[std::strlen(name)] == ' ' ? found : nullptr;
}

}  // namespace

// For example 0x1407: the low byte gives 7 data bits, bits 8-10 give 4 and so 'S', bits 11-13 give
// 2 and so "2", and bit 14 is clear, so no break.
LineFormat decodeSetData(std::uint16_t value) {
    static constexpr char kParities[] = {'N', 'O', 'E', 'M', 'S'};
    static const char* const kStopBits[] = {"1", "1.5", "2"};
    LineFormat format;
    format.dataBits = value & 0xff;
    const unsigned parity = (value >> 8) & 0x7;
    // sizeof equals the number of entries only because they are chars; parities 5 to 7 fall
    // through to '?'.
    format.parity = parity < sizeof kParities ? kParities[parity] : '?';
    const unsigned stop = (value >> 11) & 0x7;
    format.stopBits = stop < 3 ? kStopBits[stop] : "?";
    format.sendsBreak = (value & 0x4000) != 0;
    return format;
}

std::string describe(const LineFormat& format) {
    std::string text = std::to_string(format.dataBits) + " data bits, parity " + format.parity +
                       ", " + format.stopBits + " stop bits";
    if (format.sendsBreak) text += ", break";
    return text;
}

std::vector<Attachment> readTrace(std::istream& trace) {
    std::vector<Attachment> attachments;
    Attachment current;
    unsigned lastRequest = 0;
    const auto finish = [&] {
        // An enumeration without vendor requests is dropped, so a repeated SET_ADDRESS adds no
        // empty entry.
        if (current.vendorRequests > 0) attachments.push_back(current);
        current = Attachment{};
    };
    for (std::string line; std::getline(trace, line);) {
        unsigned request = 0;
        unsigned value = 0;
        int number = 0;
        if (const char* e = event(line, "usb_serial_handle_control")) {
            // The %*d fields are not counted, so 2 means that both request and value were read.
            if (std::sscanf(e, "usb_serial_handle_control dev %*d:%*d got control %x, value %x",
                            &request, &value) != 2) {
                continue;
            }
            // Set before the vendor filter, so that a standard request also breaks the pairing: an
            // unsupported 0x8006 after a SET_DATA must not mark that SET_DATA as refused.
            lastRequest = request;
            if (request == kSetAddress) finish();
            if ((request & 0xff00) != kVendorOut) continue;
            ++current.vendorRequests;
            const auto value16 = static_cast<std::uint16_t>(value);
            if (request == kSetData) {
                current.dataValue = value16;
                // A refusal belongs to one request, so a newer SET_DATA starts without it.
                current.dataRefused = false;
            } else if (request == kSetBaudRate) {
                current.baudValue = value16;
                // Otherwise the rate decoded for an earlier request would pass for the result of
                // this one.
                current.baudRate.reset();
            } else if (request == kSetFlowControl) {
                current.flowControl.reset();
            }
        } else if (event(line, "usb_serial_reset") != nullptr) {
            // A reset sets the emulated chip's own defaults, which no driver asked for.
            lastRequest = 0;
        } else if (const char* baud = event(line, "usb_serial_set_baud")) {
            if (lastRequest == kSetBaudRate &&
                std::sscanf(baud, "usb_serial_set_baud dev %*d:%*d baud rate %d", &number) == 1) {
                current.baudRate = number;
            }
        } else if (const char* flow = event(line, "usb_serial_set_flow_control")) {
            if (lastRequest == kSetFlowControl &&
                std::sscanf(flow, "usb_serial_set_flow_control dev %*d:%*d flow control %d",
                            &number) == 1) {
                current.flowControl = number;
            }
        } else if (std::strstr(line.c_str(), "usb_serial_unsupported_") != nullptr) {
            // One stalled request may log several such events; setting the flag again changes
            // nothing.
            if (lastRequest == kSetData) current.dataRefused = true;
        }
    }
    // No SET_ADDRESS follows the last attachment, so it is closed here.
    finish();
    return attachments;
}

}  // namespace qemu_host
