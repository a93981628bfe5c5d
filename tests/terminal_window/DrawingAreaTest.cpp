#include <QCoreApplication>
#include <QScreen>
#include <vector>

#include "DrawingArea.h"
#include "Fonts.h"
#include "WindowFixture.h"

namespace {

using terminal_window::DrawingArea;
using terminal_window::TextLayout;

class Area : public ::testing::Test {
protected:
    Area()
        : area(terminal_window::fittedScreenFont(12, QSize(409, 322), 41, 20), TextLayout::Grid,
               Qt::white, Qt::black, QSize(409, 322)) {
        area.show();
    }

    QImage picture() {
        window_test::WindowTest::settle();
        return area.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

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
    EXPECT_LE(41 * area.cells().advance, image.width());
}

TEST_F(Area, LinesBelowTheBottomEdgeAreClipped) {
    area.clear();
    for (int i = 0; i < 40; ++i) area.print("row");
    picture();
    EXPECT_LE(area.page().size(), 21u);
}

TEST_F(Area, RepaintsOnlyWhenTheDrawnContentChanges) {
    area.clear();
    area.print("same");
    area.refresh();
    window_test::WindowTest::settle();
    const int paints = area.paintCount();

    area.clear();
    area.print("same");
    area.refresh();
    window_test::WindowTest::settle();
    EXPECT_EQ(area.paintCount(), paints) << "cleared and printed the same text: same picture";

    area.clear();
    area.print("other");
    area.refresh();
    window_test::WindowTest::settle();
    EXPECT_GT(area.paintCount(), paints);
}

// An area repaints only the rows that changed; what it then shows on the screen must be what a
// paint of the whole area would show.
TEST_F(Area, OnScreenAfterEachChangeIsWhatAWholePaintShows) {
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
        window_test::WindowTest::settle();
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

}  // namespace
