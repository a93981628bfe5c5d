#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <algorithm>
#include <map>
#include <vector>

#include "Frame.h"
#include "Layout.h"
#include "RowName.h"
#include "TerminalControls.h"
#include "WindowFixture.h"

namespace {

using terminal_controls::screen1;
using test_support::PrintTo;
using window_test::WindowTest;

// A row's width of 0 means that only the position is checked. Image1 is a QLabel as well, but has
// a size and is therefore compared in full.
struct Control {
    const char* name;
    const char* kind;
    QRect geometry;  // logical pixels in the client area; labels: only the position is fixed
    // Null ends the test after the geometry, so a caption the control does have goes unchecked.
    const char* caption;
};

// 15 twips to the pixel.
const Control kControls[] = {
    {"Frame1", "terminal_window::Frame", {8, 8, 425, 353}, "SCREEN"},
    {"screen1", "terminal_window::DrawingArea", {16, 28, 409, 322}, nullptr},
    {"Label1", "QLabel", {8, 360, 0, 0}, "COMMAND  (Blue) / RESPONSE (Red)   "},
    {"Frame2", "terminal_window::Frame", {8, 376, 425, 89}, "KEYBOARD INPUT"},
    {"Text1", "terminal_window::KeyboardBox", {16, 392, 409, 62}, nullptr},
    {"Label2", "QLabel", {16, 464, 0, 0}, "LAST COMMAND"},
    {"StatFrame1", "terminal_window::Frame", {189, 476, 243, 41}, "Status"},
    {"status1", "terminal_window::DrawingArea", {203, 490, 213, 17}, nullptr},
    {"Image1", "QLabel", {16, 496, 51, 23}, nullptr},
    {"Label3", "QLabel", {336, 516, 0, 0}, "Korvane,Inc. "},
};

// Name, kind, place and text of every control, for comparing two windows.
std::vector<std::string> describeControls(QMainWindow& window) {
    std::vector<std::string> lines;
    // The search goes through all levels, so inner widgets such as viewports are listed too. The
    // order of the children is part of the result: the same controls created in another order
    // compare as different.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        const QRect g = child->geometry();
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child)) text = label->text();
        if (auto* frame = qobject_cast<terminal_window::Frame*>(child)) text = frame->caption();
        // Frame1, for example, becomes "Frame1 terminal_window::Frame 8,8 425x353 SCREEN". Each
        // position is relative to the widget's own parent.
        lines.push_back(child->objectName().toStdString() + " " + child->metaObject()->className() +
                        " " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
                        std::to_string(g.width()) + "x" + std::to_string(g.height()) + " " +
                        text.toStdString());
    }
    return lines;
}

class Layout : public WindowTest, public ::testing::WithParamInterface<Control> {};

TEST_P(Layout, ControlHasItsKindPlaceAndCaption) {
    const Control& c = GetParam();
    terminal_window::Terminal& terminal = start();
    QWidget* widget = terminal.findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_STREQ(widget->metaObject()->className(), c.kind);
    // With the client area as the common parent, all the table's positions share one coordinate
    // system, and the frames are siblings of the controls they surround.
    EXPECT_EQ(widget->parentWidget(), terminal.centralWidget());
    if (c.geometry.width() == 0) {
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
    } else {
        EXPECT_EQ(widget->geometry(), c.geometry);
    }
    if (c.caption == nullptr) return;
    if (auto* frame = qobject_cast<terminal_window::Frame*>(widget)) {
        EXPECT_EQ(frame->caption(), c.caption);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        EXPECT_EQ(label->text(), c.caption);
        // Sized to its text: the whole caption is visible.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryControl, Layout, ::testing::ValuesIn(kControls),
                         test_support::RowName());

// The frames, from their pixels: each frame's own drawing (a frame's grab holds only the frame;
// the controls it surrounds are its siblings) and the client area with everything on it.
struct FrameRow {
    const char* name;  ///< the frame's object name
};
const FrameRow kFrames[] = {{"Frame1"}, {"Frame2"}, {"StatFrame1"}};
// Not paired with kFrames: the lines of each frame are tested against all three controls.
const char* const kFramedControls[] = {"screen1", "Text1", "status1"};

// A grab is in device pixels: at a ratio of 2, Frame1 comes out as 850x706 and is scaled back to
// 425x353, so that pixel positions match widget geometry. The default fast scaling picks existing
// pixels and blends no new colours, and RGB32 leaves alpha out of the comparisons.
QImage logicalGrab(QWidget& widget) {
    WindowTest::settle();
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return image.scaled(widget.size());
}

// The commonest colour of `image`: a frame's inside.
QRgb commonestColour(const QImage& image) {
    // Needs an image with at least one pixel, since the largest entry of an empty map cannot be
    // read. On a tie the lower colour value wins.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](auto a, auto b) { return a.second < b.second; })
        ->first;
}

// The rows and columns of a frame's drawing in which most pixels differ from its inside: its
// border lines.
struct BorderLines {
    // Positions within the frame's own picture, in ascending order; a line two pixels thick gives
    // two entries.
    std::vector<int> rows;
    std::vector<int> columns;
};

BorderLines borderLines(const QImage& image) {
    const QRgb inside = commonestColour(image);
    BorderLines lines;
    for (int y = 0; y < image.height(); ++y) {
        int drawn = 0;
        for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != inside ? 1 : 0;
        // More than half must differ: a row of Frame1, 425 wide, needs 213 pixels. This keeps the
        // top line in spite of its gap for the caption, and leaves out rows that hold only some
        // lettering.
        if (2 * drawn > image.width()) lines.rows.push_back(y);
    }
    for (int x = 0; x < image.width(); ++x) {
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) drawn += image.pixel(x, y) != inside ? 1 : 0;
        if (2 * drawn > image.height()) lines.columns.push_back(x);
    }
    return lines;
}

// The bounding box of the caption's ink: the dark pixels above the first border row's end.
QRect captionInk(const QImage& image, int below) {
    // Starts as a null rectangle, which takes on the first dark pixel's rectangle when united with
    // it. It stays null if nothing is dark enough, and the caller checks for that. A mid grey of
    // 128 does not count as ink.
    QRect ink;
    for (int y = 0; y < below && y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 96) ink |= QRect(x, y, 1, 1);
    return ink;
}

class Frames : public WindowTest, public ::testing::WithParamInterface<FrameRow> {};

TEST_P(Frames, LinesCrossNoControl) {
    terminal_window::Terminal& terminal = start();
    QWidget* frame = terminal.findChild<QWidget*>(GetParam().name);
    ASSERT_NE(frame, nullptr);
    const BorderLines lines = borderLines(logicalGrab(*frame));
    // Without these two checks a frame with no lines found would pass, as the loops below would
    // have nothing to test.
    ASSERT_FALSE(lines.rows.empty());
    ASSERT_FALSE(lines.columns.empty());
    const QRect area = frame->geometry();
    for (const char* name : kFramedControls) {
        const QRect control = terminal.findChild<QWidget*>(name)->geometry();
        for (const int y : lines.rows) {
            // Moves the line from the frame's picture into client coordinates: row 6 of Frame1,
            // which starts at y 8, is client row 14. The whole width counts, even where the line
            // is broken for the caption.
            const QRect row(area.left(), area.top() + y, area.width(), 1);
            EXPECT_FALSE(row.intersects(control)) << "row " << row.top() << " crosses " << name;
        }
        for (const int x : lines.columns) {
            const QRect column(area.left() + x, area.top(), 1, area.height());
            EXPECT_FALSE(column.intersects(control))
                << "column " << column.left() << " crosses " << name;
        }
    }
}

TEST_P(Frames, CaptionSitsOnTheTopLineWhichIsBrokenForIt) {
    terminal_window::Terminal& terminal = start();
    QWidget* frame = terminal.findChild<QWidget*>(GetParam().name);
    ASSERT_NE(frame, nullptr);
    const QImage image = logicalGrab(*frame);
    const BorderLines lines = borderLines(image);
    ASSERT_FALSE(lines.rows.empty());
    // The rows were collected from the top down, so the first is the topmost.
    const int top = lines.rows.front();
    // Half the height, 176 rows for Frame1, is searched so that ink below the top line is found as
    // well.
    const QRect ink = captionInk(image, image.height() / 2);
    ASSERT_FALSE(ink.isEmpty()) << "no caption";
    // Compares the middle of the ink with the line: ink in rows 2 to 11 has its middle at 6.5,
    // which allows a top line in rows 5 to 8.
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, top, 2.0)
        << "caption rows " << ink.top() << " to " << ink.bottom();

    // The top line's colour is the commonest one of its row outside the caption; under the
    // caption it does not run.
    std::map<QRgb, int> colours;
    // The margin of 3 pixels on each side keeps the letters' soft edges out of the count.
    for (int x = 0; x < image.width(); ++x)
        if (x < ink.left() - 3 || x > ink.right() + 3) ++colours[image.pixel(x, top)];
    const QRgb line = std::max_element(colours.begin(), colours.end(), [](auto a, auto b) {
                          return a.second < b.second;
                      })->first;
    int under = 0;
    for (int x = ink.left(); x <= ink.right(); ++x) under += image.pixel(x, top) == line ? 1 : 0;
    // Less than a quarter may match, as a few pixels can share the line's colour by chance: under
    // ink 40 pixels wide, 9 pass and 10 fail.
    EXPECT_LT(4 * under, ink.width()) << "the top line runs through the caption";
}

INSTANTIATE_TEST_SUITE_P(EveryFrame, Frames, ::testing::ValuesIn(kFrames), test_support::RowName());

TEST_F(WindowTest, FramesDrawNothingOverTheControls) {
    terminal_window::Terminal& terminal = start();
    // Nothing may change between the grabs compared below: no tick rewrites the status line and
    // no blink of the keyboard box's cursor.
    terminal.timer1().stop();
    // The flash time belongs to the whole application, so it is kept here and put back at the end.
    // The comparisons in between use EXPECT, which carries on after a failure and so still reaches
    // that last line.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    saveArtifact(terminal, "velmora-frames");
    const QImage client = logicalGrab(*terminal.centralWidget());
    for (const char* name : kFramedControls) {
        QWidget* control = terminal.findChild<QWidget*>(name);
        // A control's own grab cannot contain its sibling frames, while the client area's picture
        // has everything painted together. Equal pixels therefore mean that no frame drew over the
        // control.
        EXPECT_EQ(client.copy(control->geometry()), logicalGrab(*control)) << name;
    }
    QApplication::setCursorFlashTime(flashTime);
}

TEST_F(WindowTest, WindowIsFixedGreyAndPlacedWithTheClientAreaBelowTheMenu) {
    terminal_window::Terminal& terminal = start();
    EXPECT_EQ(terminal.windowTitle(), "Korvane Velmora");
    EXPECT_EQ(terminal.centralWidget()->size(), QSize(443, 533));
    EXPECT_EQ(terminal.centralWidget()->y(), terminal.menuBar()->height());
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(terminal.minimumSize(), terminal.maximumSize());
    EXPECT_FALSE(terminal.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(terminal.pos(), QPoint(239, 137));
    EXPECT_EQ(terminal.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(terminal.centralWidget()->palette().color(QPalette::Window), QColor(192, 192, 192));
    EXPECT_FALSE(terminal.windowIcon().isNull());
    // Every control lies inside the client area, so nothing is cut off.
    for (QWidget* child :
         terminal.centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Only direct children are taken, because a deeper widget's geometry is relative to its
        // own parent and could not be held against the client rectangle.
        EXPECT_TRUE(QRect(QPoint(), QSize(443, 533)).contains(child->geometry()))
            << child->objectName().toStdString();
    }
}

TEST_F(WindowTest, MenuBarHoldsExactlyQuitAndClearScreen) {
    terminal_window::Terminal& terminal = start();
    const QList<QAction*> entries = terminal.menuBar()->actions();
    // An ASSERT, because the entries are indexed right after it.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->objectName(), "QUIT");
    EXPECT_EQ(entries[0]->text(), "QUIT");
    EXPECT_EQ(entries[1]->objectName(), "CLR_SCR");
    EXPECT_EQ(entries[1]->text(), "CLEAR SCREEN");
    // Without a menu of its own, an entry acts as a command when clicked and opens nothing.
    EXPECT_EQ(entries[0]->menu(), nullptr);
    EXPECT_EQ(entries[1]->menu(), nullptr);
}

TEST_F(WindowTest, ScreenFontIsFixedPitchAndFits41By20) {
    terminal_window::Terminal& terminal = start();
    terminal_window::DrawingArea* screen = screen1(terminal);
    const terminal_window::CellMetrics& cells = screen->cells();
    // QFontInfo describes the font really in use, which may differ from the one asked for.
    EXPECT_TRUE(QFontInfo(screen->font()).fixedPitch());
    EXPECT_GT(cells.advance, 0);
    // The screen is 409 by 322 pixels, so an advance of 10 (410 for 41 columns) is already too
    // wide and a line spacing of 17 (340 for 20 lines) too tall.
    EXPECT_LE(41 * cells.advance, screen->width());
    EXPECT_LE(20 * cells.lineSpacing, screen->height());
    // Fixed pitch: the widest Latin-1 letters take the same advance.
    const QFontMetrics metrics(screen->font());
    EXPECT_EQ(metrics.horizontalAdvance(QChar(0xC6)), cells.advance);
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), cells.advance);
}

// Timer1 ticks ten times a second while the event loop runs: ticks counted against the clock,
// from the first. A tick late by a stall brings the next one closer, so ten spacings take at
// least 0.8 s; the middle spacing, which a few stalls cannot move, is at most 0.15 s.
TEST_F(WindowTest, Timer1TicksTenTimesASecond) {
    terminal_window::Terminal& terminal = start();
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> ticksAtMs;
    QObject::connect(&terminal.timer1(), &QTimer::timeout,
                     [&] { ticksAtMs.push_back(clock.elapsed()); });
    while (ticksAtMs.size() < 11 && clock.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(ticksAtMs.size(), 11u)
        << "ticks counted by the time the eleventh came or 10 s passed";
    std::vector<qint64> spacings;
    for (std::size_t i = 1; i < ticksAtMs.size(); ++i)
        spacings.push_back(ticksAtMs[i] - ticksAtMs[i - 1]);
    EXPECT_GE(ticksAtMs.back() - ticksAtMs.front(), 800) << "ten spacings, in ms";
    std::nth_element(spacings.begin(), spacings.begin() + 5, spacings.end());
    EXPECT_LE(spacings[5], 150) << "the middle spacing, in ms";
}

TEST_F(WindowTest, DeliverablesDifferOnlyInCaption) {
    terminal_window::Terminal& velmora = start(window_test::kVelmora);
    saveArtifact(velmora, "velmora-window");
    // Caption, size and controls are copied before the second start, so nothing below reads the
    // first window again.
    const QString caption = velmora.windowTitle();
    const QSize size = velmora.size();
    const std::vector<std::string> controls = describeControls(velmora);

    terminal_window::Terminal& m314 = start(window_test::kM314);
    saveArtifact(m314, "velmora-m314-window");
    EXPECT_EQ(caption + " (m314)", m314.windowTitle());
    EXPECT_EQ(size, m314.size());
    // Compares text, place, kind and order of all the widgets; only the window's own caption,
    // which is not in the list, may differ.
    EXPECT_EQ(controls, describeControls(m314));
}

}  // namespace
