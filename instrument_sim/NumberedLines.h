#pragma once
// The numbered lines of STREAM answers and of the background traffic.

#include <cstddef>
#include <cstdint>
#include <string>

namespace instrument_sim {

/// Length of one numbered line, CR LF included: "LINE 000042 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n".
inline constexpr std::size_t kNumberedLineLength = 40;

/// Appends the numbered line for `number`; the number shown wraps after 999999.
void appendNumberedLine(std::string& out, std::uint32_t number);

}  // namespace instrument_sim
