/*
 * Drives a terminal window over a fake D2XX library and checks its load, quit, repaints, keyboard
 * focus and timer pause. Each test gets its window from start(), which has already run the load,
 * and most then call Timer1_Timer() by hand so that a tick comes at a chosen moment. Calls made,
 * failures to inject and text to receive all live in the fake's shared state, so a failure or an
 * answer has to be set before the load or tick that should meet it. settle() comes before paint
 * counts are read or started.
 */
#include <QAction>
#include <QEvent>
#include <QMenuBar>
#include <QProxyStyle>
#include <QTest>

#include "TerminalControls.h"
#include "WindowFixture.h"

namespace {

using test_support::screen1;
using test_support::status1;
using test_support::text1;
using test_support::WindowTest;

std::size_t count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// Counts the paint events a widget receives, from its creation on.
class PaintCount : public QObject {
public:
    // The widget must outlive this object, because the destructor goes through the same reference
    // to take the filter off.
    explicit PaintCount(QWidget& widget) : m_widget(widget) { widget.installEventFilter(this); }
    PaintCount(const PaintCount&) = delete;
    PaintCount& operator=(const PaintCount&) = delete;
    ~PaintCount() override { m_widget.removeEventFilter(this); }

    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_widget && event->type() == QEvent::Paint) ++m_count;
        // False passes the event on, so the widget still paints while it is being counted.
        return false;
    }

private:
    QWidget& m_widget;
    int m_count = 0;
};

// Counts how often the widgets it is set on ask whether Alt alone opens the menu bar.
class AltQuestions : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) ++asked;
        // The base style's answer is returned unchanged, so counting does not alter how the menu
        // bar behaves.
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
    mutable int asked = 0;
};

// Keeps the page's order and its repeated lines, which lets a test tell text printed twice from
// text cleared and printed again.
std::vector<std::string> statusLines(const terminal_window::DrawingArea& area) {
    std::vector<std::string> lines;
    for (const auto& line : area.page()) lines.push_back(line.text);
    return lines;
}

TEST_F(WindowTest, LoadRunsTheOpenSequenceTwiceAndPrintsBothOutcomesBeforeAnyTick) {
    terminal_window::Terminal& terminal = start();
    const std::vector<std::string> calls = fake_d2xx::callNames();
    EXPECT_EQ(count(calls, "FT_Open"), 2u);
    EXPECT_EQ(count(calls, "FT_SetTimeouts"), 2u);
    EXPECT_EQ(count(calls, "FT_GetQueueStatus"), 0u);
    // No device is open yet, so the sequence starts by closing the null handle, recorded as h0.
    EXPECT_EQ(fake_d2xx::state().calls.front(), "FT_Close h0");
    // Printed without clearing: the second line sits below the first.
    EXPECT_EQ(statusLines(*status1(terminal)), (std::vector<std::string>{"Open OK", "Open OK"}));
    EXPECT_EQ(status1(terminal)->page()[1].row, 1);
    EXPECT_TRUE(terminal.isVisible());
    EXPECT_TRUE(terminal.timer1().isActive());
}

TEST_F(WindowTest, WithNoDeviceTheWindowComesUpShowingOpenFailed) {
    // Has to precede start(), whose load already makes both open attempts.
    fake_d2xx::state().failing.insert("FT_Open");
    terminal_window::Terminal& terminal = start();
    EXPECT_TRUE(terminal.isVisible());
    EXPECT_EQ(statusLines(*status1(terminal)),
              (std::vector<std::string>{"Open Failed", "Open Failed"}));
    // The purge follows the open in the sequence, so a count of zero shows that both runs stopped
    // at the failed open.
    EXPECT_EQ(count(fake_d2xx::callNames(), "FT_Purge"), 0u);

    terminal.Timer1_Timer();
    // A tick clears before it prints: the two lines left by the load become one.
    EXPECT_EQ(statusLines(*status1(terminal)), std::vector<std::string>{"Open Failed"});
    saveArtifact(terminal, "velmora-no-device");

    // The menu still works.
    terminal.menuBar()->actions().at(1)->trigger();
    // QUIT is triggered last because it hides the window and stops the timer.
    terminal.menuBar()->actions().at(0)->trigger();
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(WindowTest, QuitEndsAtOnceWithoutClosingTheDevice) {
    terminal_window::Terminal& terminal = start();
    terminal.Timer1_Timer();
    const std::size_t before = fake_d2xx::state().calls.size();

    terminal.menuBar()->actions().at(0)->trigger();

    EXPECT_EQ(quitRequests, 1);
    EXPECT_FALSE(terminal.isVisible());
    EXPECT_FALSE(terminal.timer1().isActive());
    EXPECT_EQ(fake_d2xx::state().calls.size(), before) << "no D2XX call after QUIT";
    // The fake still holds its handle, so the device was left open, not closed earlier by some
    // other call.
    EXPECT_NE(fake_d2xx::state().openHandle, nullptr);
}

TEST_F(WindowTest, IdleTicksRepaintNothingAndAnAnswerRepaintsTheScreen) {
    terminal_window::Terminal& terminal = start();
    // This tick replaces the load's two status lines with one, a real change of picture. It is
    // painted before the counters exist, so they start from a steady window.
    terminal.Timer1_Timer();
    settle();
    const PaintCount screenPaints(*screen1(terminal));
    const PaintCount statusPaints(*status1(terminal));

    for (int i = 0; i < 5; ++i) terminal.Timer1_Timer();
    settle();
    EXPECT_EQ(screenPaints.count(), 0);
    EXPECT_EQ(statusPaints.count(), 0)
        << "the same status text cleared and printed again is the same picture";

    fake_d2xx::state().received = "OK\r\n";
    terminal.Timer1_Timer();
    settle();
    EXPECT_GT(screenPaints.count(), 0);
    EXPECT_GT(statusPaints.count(), 0);
}

TEST_F(WindowTest, KeyboardBoxHasTheFocusAtStart) {
    terminal_window::Terminal& terminal = start();
    terminal.activateWindow();
    settle();
    // A window's focusWidget() names the child that has or would get the focus, so this test need
    // not wait for activation.
    EXPECT_EQ(terminal.focusWidget(), text1(terminal));
}

TEST_F(WindowTest, AnotherWindowOfTheProgramPausesTheTimerAndReturningResumesIt) {
    terminal_window::Terminal& terminal = start();
    terminal.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&terminal));
    settle();

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    settle();
    EXPECT_FALSE(terminal.timer1().isActive());

    // Taken after the pause, so the opens of the load are left out and the return must add exactly
    // one.
    const std::size_t opensBefore = count(fake_d2xx::callNames(), "FT_Open");
    terminal.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&terminal));
    settle();
    EXPECT_TRUE(terminal.timer1().isActive());
    EXPECT_EQ(count(fake_d2xx::callNames(), "FT_Open"), opensBefore + 1);
}

TEST_F(WindowTest, AltAloneMovesTheKeysToTheMenuBarAndBack) {
    terminal_window::Terminal& terminal = start();
    terminal.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&terminal));
    settle();
    QMenuBar& bar = *terminal.menuBar();
    ASSERT_EQ(QApplication::focusWidget(), text1(terminal));

    // Released while the keyboard box has the keys: the menu bar takes them, on its first entry.
    QTest::keyPress(text1(terminal), Qt::Key_Alt);
    QTest::keyRelease(text1(terminal), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), &bar);
    ASSERT_NE(bar.activeAction(), nullptr);
    EXPECT_EQ(bar.activeAction()->objectName(), "QUIT");

    // Alt again gives them back to the box, with nothing typed into it.
    QTest::keyPress(&bar, Qt::Key_Alt);
    QTest::keyRelease(&bar, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), text1(terminal));
    EXPECT_EQ(bar.activeAction(), nullptr);
    EXPECT_EQ(quitRequests, 0);
}

// The menu bar watches the window's events for Alt; the repaint a tick asks of the window is
// none of its business, and at line rate it is the only event the window gets.
TEST_F(WindowTest, TheScreensRepaintAsksTheMenuBarNothing) {
    terminal_window::Terminal& terminal = start();
    settle();
    auto* questions = new AltQuestions;
    // setStyle() does not take ownership, so the window is made the parent that deletes the style.
    questions->setParent(&terminal);
    terminal.menuBar()->setStyle(questions);
    settle();
    const PaintCount screenPaints(*screen1(terminal));
    // Installing the style and settling may already have asked; only questions from the ticks
    // below should count.
    questions->asked = 0;

    for (int tick = 0; tick < 5; ++tick) {
        fake_d2xx::state().received = "ANSWER " + std::to_string(tick) + "\r";
        terminal.Timer1_Timer();
        // Settling inside the loop keeps Qt from merging several pending updates into one paint,
        // so five different answers give five paints.
        settle();
    }
    // Shows that the screen really repainted; without it, zero questions could just mean that
    // nothing happened.
    EXPECT_EQ(screenPaints.count(), 5);
    EXPECT_EQ(questions->asked, 0);
}

}  // namespace
