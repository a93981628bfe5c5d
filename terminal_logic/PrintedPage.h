#pragma once
// A drawing surface that keeps what was printed on it, as a drawing area shows it.

#include <string>
#include <vector>

#include "DrawSurface.h"

namespace terminal_logic {

struct PrintedLine {
    std::string text;
    Rgb colour;
    int row = 0;
    friend bool operator==(const PrintedLine&, const PrintedLine&) = default;
};

/// What a drawing area shows: the lines printed since its last clear, with their colours and
/// rows. Lines printed below the last visible row are dropped, as the area would clip them,
/// so the page never grows past the area's height.
class PrintedPage final : public DrawSurface {
public:
    explicit PrintedPage(int visibleRows, Rgb textColour = {});

    // Defined here so that logic printing on a page it knows as one pays no call per line.
    void clear() override { m_count = 0; }
    void setTextColour(Rgb colour) override { m_colour = colour; }
    // A page is printed again after every character and most of its lines come out as they
    // were: a slot already holding the text is left as it is.
    void print(std::string_view text) override {
        if (m_count == m_lines.size()) return;  // below the last visible row: clipped
        PrintedLine& line = m_lines[m_count];
        line.colour = m_colour;
        line.row = static_cast<int>(m_count);
        ++m_count;
        if (std::string_view(line.text) != text) replaceText(line.text, text);
    }

    /// The visible lines, top to bottom.
    const PrintedLine* begin() const { return m_lines.data(); }
    const PrintedLine* end() const { return m_lines.data() + m_count; }
    std::size_t size() const { return m_count; }
    const PrintedLine& operator[](std::size_t index) const { return m_lines[index]; }

    bool sameContent(const PrintedPage& other) const;

private:
    // Kept out of print(), whose common case is a line printed as it already stands.
    static void replaceText(std::string& slot, std::string_view text);

    // One slot per visible row, reused across clears so that steady printing does not
    // allocate; the first m_count are the page.
    std::vector<PrintedLine> m_lines;
    std::size_t m_count = 0;
    Rgb m_colour;
};

}  // namespace terminal_logic
