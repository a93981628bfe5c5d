/*
 * Keeps the screen's text in a ring of line slots and reprints the whole page after each
 * character. PutScreenChar writes to the slot at LineIndex, NewScreenLine moves on to the next,
 * and RedrawScreen prints from the oldest line to the newest.
 */
#include "ScreenRing.h"

#include <cstddef>

namespace terminal_logic {

namespace {
constexpr std::int16_t kCarriageReturn = 13;
constexpr std::int16_t kLineFeed = 10;
constexpr std::int16_t kLastSlot = kScreenLineCount - 1;

// Slot numbers (LineIndex among them) stay 0 to kLastSlot, so they index the arrays unchanged.
constexpr std::size_t at(int slot) {
    return static_cast<std::size_t>(slot);
}
}  // namespace

void ScreenRing::PutScreenChar(const std::int16_t& code) {
    if (code != kCarriageReturn && code != kLineFeed) {
        ScreenLines[at(LineIndex)].push_back(static_cast<char>(static_cast<unsigned char>(code)));
        ++LineLength;
        LineColours[at(LineIndex)] = CurrentColour;
    }
    // The 41st character breaks the line at once, so a carriage return right after it leaves an
    // empty line.
    if (LineLength > kMaxLineLength - 1) NewScreenLine();
    if (code == kCarriageReturn) NewScreenLine();
    RedrawScreen();
}

void ScreenRing::NewScreenLine() {
    LineLength = 0;
    ++LineIndex;
    if (LineIndex > kLastSlot) {
        Wrapped = 1;
        LineIndex = 0;
    }
    // After a wrap this slot still holds the oldest line.
    ScreenLines[at(LineIndex)].clear();
}

void ScreenRing::RedrawScreen() {
    int slot = 0;
    // With LineIndex 5 the oldest line is in slot 6; with 19 it is in slot 0.
    if (Wrapped != 0) slot = LineIndex + 1 > kLastSlot ? 0 : LineIndex + 1;
    m_page.clear();
    for (int drawn = 0; drawn < kScreenLineCount; ++drawn) {
        m_page.setTextColour(textColourOf(LineColours[at(slot)]));
        m_page.print(ScreenLines[at(slot)]);
        slot = slot == kLastSlot ? 0 : slot + 1;
    }
}

void ScreenRing::clearScreen() {
    m_page.clear();
    LineLength = 0;
    LineIndex = 0;
    Wrapped = 0;
    for (std::string& line : ScreenLines) line.clear();
}

}  // namespace terminal_logic
