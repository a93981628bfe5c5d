// The screen at every device pixel ratio a desktop may use: each cell shows the glyph the font
// draws for its byte, at device resolution, on the fixed grid.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <initializer_list>
#include <string>
#include <vector>

#include "DrawingArea.h"
#include "Fonts.h"
#include "GlyphCells.h"
#include "RowName.h"
#include "WindowFixture.h"

namespace {

using terminal_window::DrawingArea;
using terminal_window::TextLayout;
using test_support::PrintTo;

const QSize kScreenSize(409, 322);
const QColor kRed(255, 0, 0);

// Antialiasing may round a channel differently when two paths blend the same coverage; a wrong,
// shifted or resampled glyph differs by far more on its edges.
constexpr int kTolerance = 24;

struct RatioRow {
    std::string name;
    qreal ratio;
};

// Rows named after their ratios: x1_25 for 1.25.
std::vector<RatioRow> ratioRows(std::initializer_list<qreal> ratios) {
    std::vector<RatioRow> rows;
    for (const qreal ratio : ratios) {
        QString name = QString::number(ratio, 'f', 2);
        name.replace('.', '_');
        // 'x', not "x": GCC 12 at -O3 takes the copy of a one-character literal put before a string
        // for an overlapping one (a false -Wrestrict).
        rows.push_back({'x' + name.toStdString(), ratio});
    }
    return rows;
}

class Ratio : public ::testing::TestWithParam<RatioRow> {
protected:
    Ratio()
        : font(terminal_window::fittedScreenFont(12, kScreenSize, 41, 20)),
          area(font, TextLayout::Grid, Qt::white, Qt::black, kScreenSize) {}

    QImage rendered(const std::vector<std::string>& lines) {
        area.clear();
        area.setTextColour({255, 0, 0});
        for (const std::string& line : lines) area.print(line);
        area.refresh();
        return glyph_cells::renderedAt(area, kScreenSize, GetParam().ratio);
    }

    QFont font;
    DrawingArea area;
};

TEST_P(Ratio, EveryPrintableLatin1CellShowsTheFontsGlyph) {
    const qreal ratio = GetParam().ratio;
    const auto texts = glyph_cells::printableLatin1(41);
    std::vector<glyph_cells::Line> lines;
    lines.reserve(texts.size());
    for (const std::string& text : texts) lines.push_back({text, kRed});
    const QImage shown = rendered(texts);
    const QImage expected = glyph_cells::drawnDirectly(font, lines, Qt::white, kScreenSize, ratio);
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(glyph_cells::cellsUnlike(shown, {}, expected, area.cells(), lines, ratio, kTolerance),
              std::vector<std::string>{})
        << "cells (column,row) whose glyph is not the font's";
}

TEST_P(Ratio, FortyOneColumnsAndTwentyRowsFit) {
    const qreal ratio = GetParam().ratio;
    const QImage shown = rendered(std::vector<std::string>(20, std::string(41, 'W')));
    const QRect last = glyph_cells::deviceCell(area.cells(), ratio, 40, 19);
    ASSERT_TRUE(shown.rect().contains(last)) << "the last cell lies inside the area";
    bool inked = false;
    for (int y = last.top(); y <= last.bottom() && !inked; ++y)
        for (int x = last.left(); x <= last.right() && !inked; ++x)
            inked = shown.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(inked) << "the 41st cell of the 20th line is drawn";
}

INSTANTIATE_TEST_SUITE_P(DevicePixelRatios, Ratio,
                         ::testing::ValuesIn(ratioRows({1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0})),
                         test_support::RowName());

// At a whole ratio a picture rendered at 1x and scaled up is made of uniform blocks; glyphs
// rasterised at device resolution are not.
class WholeRatio : public Ratio {};

TEST_P(WholeRatio, GlyphsAreDrawnAtDeviceResolution) {
    const qreal ratio = GetParam().ratio;
    const QImage shown = rendered({"WAVE@#%&"});
    const QRect glyphs = glyph_cells::deviceCell(area.cells(), ratio, 0, 0)
                             .united(glyph_cells::deviceCell(area.cells(), ratio, 7, 0));
    EXPECT_FALSE(glyph_cells::scaledUpBy(static_cast<int>(ratio), shown, glyphs));
}

INSTANTIATE_TEST_SUITE_P(DevicePixelRatios, WholeRatio, ::testing::ValuesIn(ratioRows({2.0, 3.0})),
                         test_support::RowName());

}  // namespace
