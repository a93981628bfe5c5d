/*
 * Appends a fixed-width line to the caller's string: 5 prefix, 6 digit and 29 suffix bytes make
 * 40.
 */
#include "NumberedLines.h"

#include <string_view>

namespace instrument_sim {

void appendNumberedLine(std::string& out, std::uint32_t number) {
    constexpr std::string_view kPrefix = "LINE ";
    constexpr std::string_view kSuffix = " ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    constexpr int kDigits = 6;
    out.append(kPrefix);
    char digits[kDigits];
    // Digits are filled from the right, keeping leading zeros: 1000042 becomes 42, shown as
    // 000042.
    std::uint32_t rest = number % 1000000;
    for (int i = kDigits - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    out.append(digits, kDigits);
    out.append(kSuffix);
}

}  // namespace instrument_sim
