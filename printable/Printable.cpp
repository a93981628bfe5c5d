/*
 * Rewrites text for display in one forward walk. printable() copies plain ASCII, has
 * sequenceLength() decode anything from 0x80 up, and asks hidden() whether a decoded character
 * must be escaped. The overload with a limit shortens the raw text first and sends it through the
 * same walk.
 */
#include "Printable.h"

#include <cstdio>

namespace text_escape {

namespace {

// Length of the well-formed UTF-8 sequence that starts at text[i] (2 to 4), or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i, char32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    // Leads 0xc0 and 0xc1 could only encode values below 0x80, and leads above 0xf4 only values
    // past 0x10ffff, so no branch accepts them.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: 0xc3 0xa9 starts as 3, and 3 * 64 + 0x29 gives
        // 0xe9.
        code = (code << 6) | (byte(i + k) & 0x3fu);
    }
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    // The minimum rejects overlong forms: 0xe0 0x80 0x80 decodes to 0, far below 0x800.
    if (code < minimum || code > 0x10ffff || surrogate) return 0;
    return length;
}

bool hidden(char32_t code) {
    return (code >= 0x80 && code <= 0x9f) || (code >= 0x200b && code <= 0x200f) ||
           (code >= 0x202a && code <= 0x202e) || (code >= 0x2060 && code <= 0x2069) ||
           code == 0xfeff || code == 0x061c;
}

void escape(std::string& shown, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    shown += escaped;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += text[i++];
            continue;
        }
        char32_t code = 0;
        const std::size_t length = byte >= 0x80 ? sequenceLength(text, i, code) : 0;
        if (length == 0) {
            // Only one byte is given up, so the walk resumes right after it: 0xc3 followed by 'A'
            // becomes \xc3A.
            escape(shown, byte);
            ++i;
            continue;
        }
        // For example, 0xc2 0x9b is shown as \x9b, not as two escapes.
        if (code <= 0x9f) {
            // A C1 control: shown as the control's own code, as a raw one would be.
            escape(shown, static_cast<unsigned char>(code));
        } else if (hidden(code)) {
            for (std::size_t k = 0; k < length; ++k)
                escape(shown, static_cast<unsigned char>(text[i + k]));
        } else {
            shown.append(text.substr(i, length));
        }
        i += length;
    }
    return shown;
}

// The limit counts input bytes, so escapes can make the result longer. With limit 2, 'a' 0xc3 0xa9
// is cut at 1, since text[2] is a continuation byte.
std::string printable(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return printable(text);
    // Cut before a UTF-8 continuation byte's sequence, so the cut does not itself look broken.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0u) == 0x80u) --cut;
    return printable(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace text_escape
