#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <ostream>

#include "Layout.h"
#include "RowName.h"
#include "TerminalControls.h"
#include "WindowFixture.h"

namespace {

using terminal_controls::screen1;
using window_test::WindowTest;

struct Control {
    const char* name;
    const char* kind;
    QRect geometry;  // logical pixels in the client area; labels: only the position is fixed
    const char* caption;

    friend void PrintTo(const Control& row, std::ostream* os) { *os << row.name; }
};

// 15 twips to the pixel.
const Control kControls[] = {
    {"Frame1", "QGroupBox", {8, 8, 425, 353}, "SCREEN"},
    {"screen1", "terminal_window::DrawingArea", {16, 28, 409, 322}, nullptr},
    {"Label1", "QLabel", {8, 360, 0, 0}, "COMMAND  (Blue) / RESPONSE (Red)   "},
    {"Frame2", "QGroupBox", {8, 376, 425, 89}, "KEYBOARD INPUT"},
    {"Text1", "terminal_window::KeyboardBox", {16, 392, 409, 62}, nullptr},
    {"Label2", "QLabel", {16, 464, 0, 0}, "LAST COMMAND"},
    {"StatFrame1", "QGroupBox", {189, 476, 243, 41}, "Status"},
    {"status1", "terminal_window::DrawingArea", {203, 490, 213, 17}, nullptr},
    {"Image1", "QLabel", {16, 496, 51, 23}, nullptr},
    {"Label3", "QLabel", {336, 516, 0, 0}, "Korvane,Inc. "},
};

// Name, kind, place and text of every control, for comparing two windows.
std::vector<std::string> describeControls(QMainWindow& window) {
    std::vector<std::string> lines;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        const QRect g = child->geometry();
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child)) text = label->text();
        if (auto* frame = qobject_cast<QGroupBox*>(child)) text = frame->title();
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
    EXPECT_EQ(widget->parentWidget(), terminal.centralWidget());
    if (c.geometry.width() == 0) {
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
    } else {
        EXPECT_EQ(widget->geometry(), c.geometry);
    }
    if (c.caption == nullptr) return;
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        EXPECT_EQ(frame->title(), c.caption);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        EXPECT_EQ(label->text(), c.caption);
        // Sized to its text: the whole caption is visible.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryControl, Layout, ::testing::ValuesIn(kControls),
                         test_support::RowName());

TEST_F(WindowTest, WindowIsFixedGreyAndPlacedWithTheClientAreaBelowTheMenu) {
    terminal_window::Terminal& terminal = start();
    EXPECT_EQ(terminal.windowTitle(), "Korvane Velmora");
    EXPECT_EQ(terminal.centralWidget()->size(), QSize(443, 533));
    EXPECT_EQ(terminal.centralWidget()->y(), terminal.menuBar()->height());
    EXPECT_EQ(terminal.minimumSize(), terminal.maximumSize());
    EXPECT_FALSE(terminal.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(terminal.pos(), QPoint(239, 137));
    EXPECT_EQ(terminal.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(terminal.centralWidget()->palette().color(QPalette::Window), QColor(192, 192, 192));
    EXPECT_FALSE(terminal.windowIcon().isNull());
    // Every control lies inside the client area, so nothing is cut off.
    for (QWidget* child :
         terminal.centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(QRect(QPoint(), QSize(443, 533)).contains(child->geometry()))
            << child->objectName().toStdString();
    }
}

TEST_F(WindowTest, MenuBarHoldsExactlyQuitAndClearScreen) {
    terminal_window::Terminal& terminal = start();
    const QList<QAction*> entries = terminal.menuBar()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->objectName(), "QUIT");
    EXPECT_EQ(entries[0]->text(), "QUIT");
    EXPECT_EQ(entries[1]->objectName(), "CLR_SCR");
    EXPECT_EQ(entries[1]->text(), "CLEAR SCREEN");
    EXPECT_EQ(entries[0]->menu(), nullptr);
    EXPECT_EQ(entries[1]->menu(), nullptr);
}

TEST_F(WindowTest, ScreenFontIsFixedPitchAndFits41By20) {
    terminal_window::Terminal& terminal = start();
    terminal_window::DrawingArea* screen = screen1(terminal);
    const terminal_window::CellMetrics& cells = screen->cells();
    EXPECT_TRUE(QFontInfo(screen->font()).fixedPitch());
    EXPECT_GT(cells.advance, 0);
    EXPECT_LE(41 * cells.advance, screen->width());
    EXPECT_LE(20 * cells.lineSpacing, screen->height());
    // Fixed pitch: the widest Latin-1 letters take the same advance.
    const QFontMetrics metrics(screen->font());
    EXPECT_EQ(metrics.horizontalAdvance(QChar(0xC6)), cells.advance);
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), cells.advance);
}

TEST_F(WindowTest, TimerTicksEvery100Milliseconds) {
    terminal_window::Terminal& terminal = start();
    EXPECT_EQ(terminal.timer1().interval(), 100);
    EXPECT_TRUE(terminal.timer1().isActive());
}

TEST_F(WindowTest, DeliverablesDifferOnlyInCaption) {
    terminal_window::Terminal& velmora = start(window_test::kVelmora);
    saveArtifact(velmora, "velmora-window");
    const QString caption = velmora.windowTitle();
    const QSize size = velmora.size();
    const std::vector<std::string> controls = describeControls(velmora);

    terminal_window::Terminal& m314 = start(window_test::kM314);
    saveArtifact(m314, "velmora-m314-window");
    EXPECT_EQ(caption + " (m314)", m314.windowTitle());
    EXPECT_EQ(size, m314.size());
    EXPECT_EQ(controls, describeControls(m314));
}

}  // namespace
