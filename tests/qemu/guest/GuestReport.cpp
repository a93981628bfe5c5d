/*
 * Turns check results into marked console lines and keeps the tally that decides the exit status.
 * Steps, waits, notes and the closing tally all go through one writer to standard output. Only
 * steps count, so the tally must be closed after the last one.
 */
#include "GuestReport.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace qemu_guest {

bool Report::step(std::string_view name, bool ok, const std::string& detail) {
    ++(ok ? m_passed : m_failed);
    std::string text(name);
    text += ok ? " OK" : " FAIL";
    if (!detail.empty()) text += " " + detail;
    line("STEP", text);
    return ok;
}

void Report::wait(std::string_view what) {
    line("WAIT", what);
}

void Report::note(std::string_view text) {
    line("NOTE", text);
}

int Report::done() {
    line("DONE", std::to_string(m_passed) + " " + std::to_string(m_failed));
    // A run without a single step fails too: 0 passed and 0 failed returns 1.
    return m_failed == 0 && m_passed > 0 ? 0 : 1;
}

// The text goes out as given, so a newline inside it would start a line without the marker.
void Report::line(std::string_view kind, std::string_view text) {
    std::string out(kMarker);
    out += kind;
    out += ' ';
    out += text;
    out += '\n';
    std::string_view rest(out);
    while (!rest.empty()) {
        const ssize_t n = write(STDOUT_FILENO, rest.data(), rest.size());
        // An interrupted write is tried again; on any other failure the rest of the line is
        // dropped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string statusName(FT_STATUS status) {
    // The status value is the index, so order matters: 4 gives FT_IO_ERROR, while 19 is past the
    // end and gives "status 19".
    static constexpr std::array<std::string_view, 19> kNames = {
        "FT_OK",
        "FT_INVALID_HANDLE",
        "FT_DEVICE_NOT_FOUND",
        "FT_DEVICE_NOT_OPENED",
        "FT_IO_ERROR",
        "FT_INSUFFICIENT_RESOURCES",
        "FT_INVALID_PARAMETER",
        "FT_INVALID_BAUD_RATE",
        "FT_DEVICE_NOT_OPENED_FOR_ERASE",
        "FT_DEVICE_NOT_OPENED_FOR_WRITE",
        "FT_FAILED_TO_WRITE_DEVICE",
        "FT_EEPROM_READ_FAILED",
        "FT_EEPROM_WRITE_FAILED",
        "FT_EEPROM_ERASE_FAILED",
        "FT_EEPROM_NOT_PRESENT",
        "FT_EEPROM_NOT_PROGRAMMED",
        "FT_INVALID_ARGS",
        "FT_NOT_SUPPORTED",
        "FT_OTHER_ERROR",
    };
    if (status < kNames.size()) return std::string(kNames[status]);
    return "status " + std::to_string(status);
}

}  // namespace qemu_guest
