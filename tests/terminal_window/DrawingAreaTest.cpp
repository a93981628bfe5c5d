#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QScreen>
#include <cmath>
#include <string>
#include <vector>

#include "DrawingArea.h"
#include "Fonts.h"
#include "GlyphCells.h"
#include "PrintedPage.h"
#include "RowName.h"
#include "ScreenRing.h"
#include "WindowFixture.h"

namespace {

using terminal_window::DrawingArea;
using terminal_window::TextLayout;
using test_support::PrintTo;

const QSize kScreenSize(409, 322);

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++m_count;
        // The base filter returns false, so the paint is only counted and still reaches the
        // widget.
        return QObject::eventFilter(watched, event);
    }

private:
    int m_count = 0;
};

class Area : public ::testing::Test {
protected:
    // The font is fitted so that 41 columns and 20 lines go into the area. It is shown at once,
    // because a hidden widget gets no paint events.
    Area()
        : area(terminal_window::fittedScreenFont(12, kScreenSize, 41, 20), TextLayout::Grid,
               Qt::white, Qt::black, kScreenSize) {
        area.show();
    }

    QImage picture() {
        window_test::WindowTest::settle();
        return area.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Cell edges are logical pixels used directly as image pixels, which holds while the picture
    // has a device pixel ratio of 1.
    QImage cell(const QImage& image, int column, int row = 0) const {
        const auto& cells = area.cells();
        return image.copy(column * cells.advance, row * cells.lineSpacing, cells.advance,
                          cells.lineSpacing);
    }

    QImage line(const std::string& text) {
        area.clear();
        area.print(text);
        area.refresh();
        return picture();
    }

    DrawingArea area;
};

// The "B" stands in column 2 behind two ordinary spaces or two odd codes. If a tab, soft hyphen,
// NUL or DEL took more or less than one cell, the "B" would move and cell 2 would differ.
TEST_F(Area, EveryCodeKeepsItsOwnCellSoNothingShifts) {
    const QImage plain = line("  B");
    for (const std::string& prefix : {std::string("\t\t"), std::string("\xad\xad"),
                                      std::string("\0\0", 2), std::string("\x7f\x1b")}) {
        const QImage odd = line(prefix + "B");
        EXPECT_EQ(cell(odd, 2), cell(plain, 2))
            << "prefix code " << static_cast<int>(prefix[0] & 0xff);
    }
}

TEST_F(Area, FortyOneCharactersFitAcross) {
    const QImage image = line(std::string(41, 'W'));
    const QImage last = cell(image, 40);
    EXPECT_NE(last, cell(line(""), 40)) << "the 41st cell is drawn";
    // With the area 409 pixels wide, an advance of 9 takes 369 and fits, while 10 would take 410
    // and not fit.
    EXPECT_LE(41 * area.cells().advance, image.width());
}

TEST_F(Area, LinesBelowTheBottomEdgeAreClipped) {
    area.clear();
    for (int i = 0; i < 40; ++i) area.print("row");
    picture();
    // Room for the 20 whole lines and one more cut by the bottom edge; the other printed lines
    // must not pile up in the page.
    EXPECT_LE(area.page().size(), 21u);
}

TEST_F(Area, RepaintsOnlyWhenTheDrawnContentChanges) {
    area.clear();
    area.print("same");
    area.refresh();
    window_test::WindowTest::settle();
    // Created only after the first picture has settled, so the paints it needed are not counted.
    const PaintCounter paints(area);

    area.clear();
    area.print("same");
    area.refresh();
    window_test::WindowTest::settle();
    EXPECT_EQ(paints.count(), 0) << "cleared and printed the same text: same picture";

    area.clear();
    area.print("other");
    area.refresh();
    window_test::WindowTest::settle();
    EXPECT_GT(paints.count(), 0);
}

// An area repaints only the rows that changed, before refresh() returns: a tick leaves no paint
// waiting in the event loop, so the loop makes no round more for it. What the screen then shows
// must be what a paint of the whole area would show.
TEST_F(Area, OnScreenAfterEachChangeIsWhatAWholePaintShows) {
    window_test::WindowTest::settle();
    // The steps cover a line added, a line lengthened, a line replaced, an emptied page, scrolling
    // by one line, a blank in the middle and a full page that scrolls. Each starts from what the
    // step before left on the screen.
    const std::vector<std::vector<std::string>> pages = {
        {"first"},
        {"first", "second"},
        {"first", "second+"},
        {"FIRST", "second+"},
        {},
        {"1", "2", "3", "4"},
        {"2", "3", "4", "5"},
        {"2", "", "4", "5"},
        {"only"},
        {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
         "k", "l", "m", "n", "o", "p", "q", "r", "s", "t"},
        {"b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
         "l", "m", "n", "o", "p", "q", "r", "s", "t", "u"}};
    for (std::size_t step = 0; step < pages.size(); ++step) {
        area.clear();
        for (const std::string& text : pages[step]) area.print(text);
        area.refresh();
        // Taken straight after refresh() with no event processing between, so a repaint left
        // waiting would show as old pixels. picture() draws the whole area afterwards for
        // comparison.
        const QImage onScreen =
            area.screen()->grabWindow(area.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(onScreen.copy(area.rect()), picture()) << "after step " << step;
    }
}

TEST_F(Area, ShowsWhatWasPrintedAgainAfterBeingCovered) {
    const QImage before = line("kept");
    area.hide();
    area.show();
    EXPECT_EQ(picture(), before);
}

// The screen's letter: every received character clears the area and prints all 20 lines
// again. The area draws only when it paints, reusing line images and glyph atlases from paint
// to paint; after each tick its page must be the per-character re-print's and its pixels those
// of an area that never drew before.

// A line longer than any the ring prints: left alone on the area's page before a character, it
// is gone after it only if the ring cleared the page and printed its lines again.
const std::string kStale(64, '?');

struct ReprintRow {
    const char* name;
    qreal ratio;
};

class Reprint : public ::testing::TestWithParam<ReprintRow> {
protected:
    // The braced return builds the widget directly in the caller's variable, which is needed
    // because a QWidget cannot be copied.
    static DrawingArea makeArea() {
        return {terminal_window::fittedScreenFont(12, kScreenSize, 41, 20), TextLayout::Grid,
                Qt::white, Qt::black, kScreenSize};
    }

    QImage rendered(DrawingArea& target) const {
        return glyph_cells::renderedAt(target, kScreenSize, GetParam().ratio);
    }
};

// Ticks of received bytes, each with the colour its characters are put in: numbered lines
// scrolling the ring by several lines a tick, lines broken at 41 characters, repeated and empty
// lines, echoed keys in the other colour (one with the text of an answer line), and an empty
// tick.
struct Tick {
    std::string bytes;
    terminal_logic::ColourCode colour = terminal_logic::kAnswerColour;
};

std::vector<Tick> ticks() {
    std::vector<Tick> all;
    std::string numbered;
    for (int line = 1; line <= 60; ++line) {
        numbered += "LINE " + std::to_string(line) + " ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
        if (line % 3 == 0) {
            all.push_back({numbered});
            numbered.clear();
        }
    }
    all.push_back({std::string(100, 'W') + "\r"});
    all.push_back({"SAME\rSAME\rSAME\r"});
    all.push_back({"SAME\r", terminal_logic::kKeyColour});
    all.push_back({"\r\r\n"});
    all.push_back({"ID", terminal_logic::kKeyColour});
    all.push_back({"\r", terminal_logic::kKeyColour});
    all.push_back({""});
    all.push_back({"ANSWER\r\n" + std::string(41, '#')});
    // 'L', not "L": GCC 12 at -O3 takes the copy of a one-character literal put before a string for
    // an overlapping one (a false -Wrestrict).
    for (int line = 61; line <= 90; ++line)
        all.push_back({'L' + std::to_string(line) + (line % 2 == 0 ? "\r" : " \t\x7f\r")});
    return all;
}

TEST_P(Reprint, AfterEachTickPageAndPixelsAreThoseOfTheFullReprint) {
    DrawingArea area = makeArea();
    terminal_logic::ScreenRing ring(area.surface());
    const int spacing = area.cells().lineSpacing;
    terminal_logic::PrintedPage expectedPage((kScreenSize.height() + spacing - 1) / spacing);
    terminal_logic::ScreenRing expectedRing(expectedPage);
    int tickNumber = 0;
    for (const Tick& tick : ticks()) {
        ++tickNumber;
        for (const char byte : tick.bytes) {
            const auto code = static_cast<std::int16_t>(static_cast<unsigned char>(byte));
            area.surface().clear();
            area.surface().print(kStale);
            ring.CurrentColour = tick.colour;
            ring.PutScreenChar(code);
            ASSERT_EQ(area.page().size(), 20u) << "tick " << tickNumber;
            ASSERT_NE(area.page()[0].text, kStale) << "tick " << tickNumber;
            expectedRing.CurrentColour = tick.colour;
            expectedRing.PutScreenChar(code);
        }
        area.refresh();
        ASSERT_TRUE(area.page().sameContent(expectedPage)) << "tick " << tickNumber;

        DrawingArea fresh = makeArea();
        for (const terminal_logic::PrintedLine& line : expectedPage) {
            fresh.setTextColour(line.colour);
            fresh.print(line.text);
        }
        fresh.refresh();
        ASSERT_EQ(rendered(area), rendered(fresh)) << "tick " << tickNumber;
    }
}

// Fractional ratios are included because cell edges then fall between device pixels, where reused
// images could differ from direct drawing.
INSTANTIATE_TEST_SUITE_P(DevicePixelRatios, Reprint,
                         ::testing::Values(ReprintRow{"ratio_1", 1.0},
                                           ReprintRow{"ratio_1_25", 1.25},
                                           ReprintRow{"ratio_1_5", 1.5},
                                           ReprintRow{"ratio_2", 2.0}),
                         test_support::RowName());

}  // namespace
