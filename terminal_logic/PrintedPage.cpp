#include "PrintedPage.h"

#include <algorithm>

namespace terminal_logic {

namespace {
// Kept out of print(), whose common case is a line printed as it already stands: that path
// then needs no registers saved for a copy.
[[gnu::noinline]] void replaceText(std::string& slot, std::string_view text) {
    slot.assign(text);
}
}  // namespace

PrintedPage::PrintedPage(int visibleRows, Rgb textColour) : m_colour(textColour) {
    m_lines.resize(static_cast<std::size_t>(std::max(visibleRows, 0)));
}

void PrintedPage::clear() {
    m_count = 0;
}

void PrintedPage::setTextColour(Rgb colour) {
    m_colour = colour;
}

// A page is printed again after every character and most of its lines come out as they were:
// a slot already holding the text is left as it is.
void PrintedPage::print(std::string_view text) {
    if (m_count == m_lines.size()) return;  // below the last visible row: clipped
    PrintedLine& line = m_lines[m_count];
    line.colour = m_colour;
    line.row = static_cast<int>(m_count);
    ++m_count;
    if (std::string_view(line.text) != text) replaceText(line.text, text);
}

bool PrintedPage::sameContent(const PrintedPage& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

}  // namespace terminal_logic
