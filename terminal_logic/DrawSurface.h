#pragma once
// A drawing area as the plain logic sees it, and the colour codes of its lines.

#include <cstdint>
#include <string_view>

namespace terminal_logic {

/// A line colour code: 1 is a device answer, 3 an operator key, anything else black.
using ColourCode = std::int16_t;
inline constexpr ColourCode kAnswerColour = 1;
inline constexpr ColourCode kKeyColour = 3;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

constexpr Rgb textColourOf(ColourCode code) {
    switch (code) {
        case kAnswerColour:
            return {255, 0, 0};
        case kKeyColour:
            return {0, 0, 255};
        default:
            return {0, 0, 0};
    }
}

/// A drawing area as the screen logic sees it: clear it, choose a text colour, print lines
/// top to bottom. Text is 8-bit codes, one character per byte.
class DrawSurface {
public:
    virtual ~DrawSurface() = default;
    /// Erases the area and moves the print position to the top left.
    virtual void clear() = 0;
    virtual void setTextColour(Rgb colour) = 0;
    /// Draws `text` at the print position, then moves the position to the next line.
    virtual void print(std::string_view text) = 0;
};

}  // namespace terminal_logic
