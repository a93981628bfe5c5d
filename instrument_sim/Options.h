#pragma once
// velmora-instrument's command line: its options and their parser.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace instrument_sim {

struct Options {
    std::string linkPath;
    bool quiet = false;
    bool flood = false;
    std::uint32_t rate = 0;  ///< bytes per second; 0: no paced background lines
    bool stdinEofQuits = false;
    bool help = false;
    bool version = false;
};

inline constexpr std::uint32_t kMaxRate = 100'000'000;

/// Parses the arguments after the program name. Returns the options or a message.
std::variant<Options, std::string> parseOptions(std::span<const std::string_view> arguments);

std::string_view usageText();

}  // namespace instrument_sim
