#include "PrintedPage.h"

#include <algorithm>

namespace terminal_logic {

PrintedPage::PrintedPage(int visibleRows, Rgb textColour)
    : m_visibleRows(std::max(visibleRows, 0)), m_colour(textColour) {
    m_lines.resize(static_cast<std::size_t>(m_visibleRows));
}

void PrintedPage::clear() {
    m_count = 0;
    m_nextRow = 0;
}

void PrintedPage::setTextColour(Rgb colour) {
    m_colour = colour;
}

// A page is printed again after every character and most of its lines come out as they were:
// a slot already holding the text is left as it is.
void PrintedPage::print(std::string_view text) {
    if (m_nextRow < m_visibleRows) {
        PrintedLine& line = m_lines[m_count++];
        if (std::string_view(line.text) != text) line.text.assign(text);
        line.colour = m_colour;
        line.row = m_nextRow;
        ++m_nextRow;
    }
}

bool PrintedPage::sameContent(const PrintedPage& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

}  // namespace terminal_logic
