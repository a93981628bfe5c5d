#pragma once
// The screen's 20 lines and how characters from the device and the keys are put on them.

#include <array>
#include <cstdint>
#include <string>

#include "DrawSurface.h"
#include "PrintedPage.h"

namespace terminal_logic {

inline constexpr int kScreenLineCount = 20;
inline constexpr int kMaxLineLength = 41;

/// The 20-line screen: a ring of line slots that breaks lines on carriage return and after 41
/// characters, gives each line the colour of its last character and draws all 20 lines after
/// every character.
class ScreenRing {
public:
    /// Draws on `page`: the page a drawing area shows (DrawingArea::surface()). A page, not any
    /// surface, because the ring prints 20 lines a character, and on a page they are direct
    /// calls.
    explicit ScreenRing(PrintedPage& page) : m_page(page) {}

    /// Adds one character (code 0 to 255) and redraws. 13 starts a new line, 10 adds nothing.
    void PutScreenChar(const std::int16_t& code);
    void NewScreenLine();
    void RedrawScreen();
    /// The screen part of CLEAR SCREEN: clears the area and the lines, not the colours.
    void clearScreen();

    std::array<std::string, kScreenLineCount> ScreenLines;
    std::array<ColourCode, kScreenLineCount> LineColours{};
    std::int16_t LineIndex = 0;
    std::int16_t LineLength = 0;
    std::int16_t Wrapped = 0;
    ColourCode CurrentColour = 0;

private:
    PrintedPage& m_page;
};

}  // namespace terminal_logic
