/*
 * Builds the quoted form in one pass, escaping byte by byte so that line breaks and control
 * characters cannot split a log line.
 */
#include "LogText.h"

namespace instrument_sim {

std::string quoteForLog(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() + 2);
    text += '"';
    for (const char c : bytes) {
        // Plain char may be signed; unsigned, 0xe9 gives the indexes 14 and 9, hence \xe9.
        const auto value = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (value >= 0x20 && value < 0x7f) {
            text += c;
        } else {
            text += "\\x";
            text += kHex[value >> 4];
            text += kHex[value & 0x0f];
        }
    }
    text += '"';
    return text;
}

}  // namespace instrument_sim
