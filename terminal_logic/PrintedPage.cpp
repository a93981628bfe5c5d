/*
 * Allocates a page's row slots once and compares pages by their printed lines.
 */
#include "PrintedPage.h"

#include <algorithm>

namespace terminal_logic {

PrintedPage::PrintedPage(int visibleRows, Rgb textColour) : m_colour(textColour) {
    m_lines.resize(static_cast<std::size_t>(std::max(visibleRows, 0)));
}

void PrintedPage::replaceText(std::string& slot, std::string_view text) {
    slot.assign(text);
}

bool PrintedPage::sameContent(const PrintedPage& other) const {
    // Stale text in slots past m_count plays no part.
    return std::equal(begin(), end(), other.begin(), other.end());
}

}  // namespace terminal_logic
