// The whole window at the scale factor in QT_SCALE_FACTOR, as a desktop sets it: the same
// layout at that many times the pixels, and a conversation on the screen in the font's own
// glyphs at device resolution. Each run writes its screenshot as a test artifact, named after
// the platform (offscreen, or xcb on X11) and the scale.
#include <QApplication>
#include <QPalette>
#include <QTest>
#include <cmath>

#include "GlyphCells.h"
#include "Layout.h"
#include "WindowFixture.h"

namespace {

namespace layout = terminal_window::layout;
using test_support::WindowTest;

qreal requestedScale() {
    bool ok = false;
    const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? scale : 1.0;
}

QColor colourOf(const terminal_logic::Rgb& rgb) {
    return {rgb.red, rgb.green, rgb.blue};
}

// Plays one command and its reply through the window, so that the screen holds text to compare.
class ScaledWindow : public WindowTest {
protected:
    void converse(terminal_window::Terminal& terminal) {
        QWidget* box = terminal.findChild<QWidget*>("Text1");
        ASSERT_NE(box, nullptr);
        // The character travels in the event's text, which is what the box reads, so the key
        // itself can stay unknown.
        for (const QChar key : QStringLiteral("ID"))
            QTest::sendKeyEvent(QTest::KeyAction::Click, box, Qt::Key_unknown, QString(key),
                                Qt::NoModifier);
        QTest::sendKeyEvent(QTest::KeyAction::Click, box, Qt::Key_Return, QStringLiteral("\r"),
                            Qt::NoModifier);
        // Enter leaves the command waiting; this tick writes it to the fake device. The reply is
        // put in place only afterwards, for the second tick to read, so it lands on the line below
        // the command.
        terminal.Timer1_Timer();
        fake_d2xx::state().received = "KORVANE SIMULATED INSTRUMENT 1.0\r\n";
        terminal.Timer1_Timer();
        settle();
    }
};

TEST_F(ScaledWindow, SameLayoutAtTheScaleWithTheFontsGlyphsOnScreen) {
    terminal_window::Terminal& terminal = start();
    converse(terminal);
    const qreal scale = requestedScale();
    // Every device-pixel figure below is multiplied by this scale, so the test stops here if Qt
    // runs the window at another one.
    ASSERT_DOUBLE_EQ(terminal.devicePixelRatioF(), scale);

    // Geometry is in logical pixels and therefore the same at every scale. The text labels, whose
    // size is not fixed, are not listed.
    const struct {
        const char* name;
        QRect geometry;
    } fixed[] = {{"Frame1", layout::kFrame1},         {"screen1", layout::kScreen1},
                 {"Frame2", layout::kFrame2},         {"Text1", layout::kText1},
                 {"StatFrame1", layout::kStatFrame1}, {"status1", layout::kStatus1},
                 {"Image1", layout::kImage1}};
    for (const auto& control : fixed) {
        const QWidget* widget = terminal.findChild<QWidget*>(control.name);
        ASSERT_NE(widget, nullptr) << control.name;
        EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
    }

    const QString artifact = QStringLiteral("velmora-%1-scale-%2")
                                 .arg(QGuiApplication::platformName())
                                 .arg(scale, 0, 'f', 2);
    saveArtifact(terminal, artifact.toStdString());
    const QImage shot = terminal.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab is in device pixels: a logical width of 443 at scale 1.5 gives 664.5, which rounds
    // to 665.
    EXPECT_EQ(shot.width(), std::lround(terminal.width() * scale));
    EXPECT_EQ(shot.height(), std::lround(terminal.height() * scale));

    auto* screen = terminal.findChild<terminal_window::DrawingArea*>("screen1");
    ASSERT_NE(screen, nullptr);
    // The expected picture is drawn from the screen's own lines, so their text is checked
    // separately below; the size check keeps those two lookups in range.
    std::vector<glyph_cells::Line> lines;
    for (const terminal_logic::PrintedLine& line : screen->page())
        lines.push_back({line.text, colourOf(line.colour)});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "ID");
    EXPECT_EQ(lines[1].text, "KORVANE SIMULATED INSTRUMENT 1.0");

    // The screen's corner within the whole window, converted from logical to device pixels because
    // that is how the screenshot is indexed.
    const QPoint topLeft = screen->mapTo(&terminal, QPoint(0, 0));
    const QPoint origin(static_cast<int>(std::lround(topLeft.x() * scale)),
                        static_cast<int>(std::lround(topLeft.y() * scale)));
    const QImage expected = glyph_cells::drawnDirectly(
        screen->font(), lines, QApplication::palette().color(QPalette::Base), screen->size(),
        scale);
    EXPECT_EQ(glyph_cells::cellsUnlike(shot, origin, expected, screen->cells(), lines, scale, 24),
              std::vector<std::string>{})
        << "cells (column,row) of the screen whose glyph is not the font's";
}

}  // namespace
