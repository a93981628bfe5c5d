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

    void clear() override;
    void setTextColour(Rgb colour) override;
    void print(std::string_view text) override;

    /// The visible lines, top to bottom.
    const PrintedLine* begin() const { return m_lines.data(); }
    const PrintedLine* end() const { return m_lines.data() + m_count; }
    std::size_t size() const { return m_count; }
    const PrintedLine& operator[](std::size_t index) const { return m_lines[index]; }

    bool sameContent(const PrintedPage& other) const;

private:
    // One slot per visible row, reused across clears so that steady printing does not
    // allocate; the first m_count are the page.
    std::vector<PrintedLine> m_lines;
    std::size_t m_count = 0;
    Rgb m_colour;
};

}  // namespace terminal_logic
