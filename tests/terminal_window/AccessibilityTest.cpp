// What assistive technology reads from the window, through Qt's accessibility interfaces.
#include <QAccessible>
#include <QTest>
#include <vector>

#include "AccessibleText.h"
#include "RecordedNotices.h"
#include "TerminalControls.h"
#include "WindowFixture.h"

namespace terminal_window {
// Failure messages show the change, not its bytes.
void PrintTo(const TextChange& change, std::ostream* out) {
    *out << "{" << change.position << ", \"" << change.removed.toStdString() << "\", \""
         << change.inserted.toStdString() << "\"}";
}
}  // namespace terminal_window

namespace {

using terminal_window::TextChange;
using test_support::WindowTest;

// 34 characters, under the 41 that fill a screen line, so the answer takes up a single line of the
// page.
const QString kAnswer = "KORVANE VELMORA-SIM,SN 0001,FW 1.0";

// The text-changed notices the drawing areas sent, in order. (Qt itself passes notices to its
// update handler only while assistive technology is active, never on the offscreen platform;
// the delivery through AT-SPI is tested under Xvfb in tests/accessibility.)
struct Notice {
    // Only compared with a control's address, never dereferenced: the list outlives the window
    // until the next SetUp() clears it.
    QObject* object;
    QAccessible::Event type;
    TextChange change;
};
std::vector<Notice> g_notices;

// Brings the three kinds of text event to one form, so that the tests can compare them alike: a
// removal gets an empty inserted text, an insertion an empty removed one. Each cast relies on
// type() telling which event class it is.
void recordNotice(QAccessibleEvent* event) {
    TextChange change;
    switch (event->type()) {
        case QAccessible::TextUpdated: {
            const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
            change = {update->changePosition(), update->textRemoved(), update->textInserted()};
            break;
        }
        case QAccessible::TextRemoved: {
            const auto* removal = static_cast<QAccessibleTextRemoveEvent*>(event);
            change = {removal->changePosition(), removal->textRemoved(), QString()};
            break;
        }
        case QAccessible::TextInserted: {
            const auto* insertion = static_cast<QAccessibleTextInsertEvent*>(event);
            change = {insertion->changePosition(), QString(), insertion->textInserted()};
            break;
        }
        // Other events are dropped, so the counts in the tests are of text changes alone.
        default:
            return;
    }
    g_notices.push_back({event->object(), event->type(), change});
}

// A started window whose accessibility events go to recordNotice(). Tests drive it by type() and
// by calling Timer1_Timer() themselves, then read the text through of() and allText(), or the
// notices through noticesFor().
class Accessibility : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        g_notices.clear();
        // Set before start(), because the status line already announces "Open OK" while the window
        // loads.
        m_previousSink = test_support::setNoticeSink(recordNotice);
        start();
    }

    void TearDown() override {
        // The window goes first, while the recording sink is still in place; as a member of the
        // base fixture it would otherwise live on past TearDown() and be destroyed under the
        // previous sink.
        window.reset();
        test_support::setNoticeSink(m_previousSink);
    }

    // Qt makes the interface on the first query, keeps it and owns it, so callers must not delete
    // it.
    static QAccessibleInterface* of(QObject* object) {
        return QAccessible::queryAccessibleInterface(object);
    }

    // The end offset -1 asks for the text up to its end. A control without a text interface gives
    // a marker that shows up in the failed comparison, instead of a null dereference.
    static QString allText(QObject* object) {
        QAccessibleTextInterface* text = of(object)->textInterface();
        return text == nullptr ? QString("<no text interface>") : text->text(0, -1);
    }

    // Sends each character as a key press and release straight to the keyboard box, so focus plays
    // no part. The key code is unknown on purpose of the call: the character travels in the
    // event's text, and "\r" serves as Enter.
    void type(const QString& text) {
        for (const QChar character : text)
            QTest::sendKeyEvent(QTest::KeyAction::Click, test_support::text1(*window),
                                Qt::Key_unknown, QString(character), Qt::NoModifier);
    }

    // Returns copies in the order recorded, so a list taken earlier does not grow with later
    // notices.
    std::vector<Notice> noticesFor(QObject* object) const {
        std::vector<Notice> found;
        for (const Notice& notice : g_notices)
            if (notice.object == object) found.push_back(notice);
        return found;
    }

    // "ID" Enter, the write, then the answer: the conversation of the window tests.
    void converse() {
        type("ID\r");
        window->Timer1_Timer();
        // Queued between the two ticks: the command is written on the first, and the answer is
        // read on the second.
        fake_d2xx::state().received = kAnswer.toStdString() + "\r\n";
        window->Timer1_Timer();
    }

private:
    test_support::NoticeSink m_previousSink = nullptr;
};

TEST_F(Accessibility, ControlsHaveTheirRolesAndNamesForPeople) {
    struct Row {
        QObject* control;
        QAccessible::Role role;
        QString name;
    };
    const Row rows[] = {
        {test_support::screen1(*window), QAccessible::EditableText, "Screen"},
        {test_support::status1(*window), QAccessible::StatusBar, "Status"},
        {test_support::text1(*window), QAccessible::EditableText, "Keyboard input"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control->objectName().toStdString());
        QAccessibleInterface* control = of(row.control);
        // Fatal, since the lines below dereference the interface.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), row.role);
        EXPECT_EQ(control->text(QAccessible::Name), row.name);
        EXPECT_NE(control->textInterface(), nullptr);
        EXPECT_FALSE(control->state().invisible);
    }
    // The role does not tell the screen from the keyboard box, as both are EditableText; the
    // read-only state does.
    EXPECT_TRUE(of(test_support::screen1(*window))->state().readOnly);
    EXPECT_TRUE(of(test_support::screen1(*window))->state().multiLine);
    EXPECT_TRUE(of(test_support::status1(*window))->state().readOnly);
    EXPECT_TRUE(of(test_support::text1(*window))->state().focusable);
}

TEST_F(Accessibility, EveryControlIsReachableFromTheWindow) {
    QAccessibleInterface* root = of(window.get());
    ASSERT_NE(root, nullptr);
    for (QObject* control :
         std::vector<QObject*>{test_support::screen1(*window), test_support::status1(*window),
                               test_support::text1(*window)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        QAccessibleInterface* step = of(control);
        // Up the parent chain to the window, and each step is among its parent's children.
        while (step != nullptr && step != root) {
            // Both directions are checked: parent() leads up, and indexOfChild(), which gives -1
            // for a stranger, shows that a reader coming down from the window finds the same
            // control.
            QAccessibleInterface* parent = step->parent();
            ASSERT_NE(parent, nullptr);
            EXPECT_GE(parent->indexOfChild(step), 0);
            step = parent;
        }
        // Comparing pointers works because Qt hands out the same interface for an object each
        // time.
        EXPECT_EQ(step, root);
    }
}

TEST_F(Accessibility, AfterIdEnterTheScreenReadsItsTwentyLinesAndTheStatusReadOk) {
    converse();
    ASSERT_EQ(test_support::screen1(*window)->page().size(), 20u);
    // Twenty lines have 19 newlines between them: one after "ID" and 18 after the answer, which
    // also stand for the 18 empty lines. That makes 3 + 34 + 18 = 55 characters.
    const QString expected = "ID\n" + kAnswer + QString("\n").repeated(18);
    EXPECT_EQ(allText(test_support::screen1(*window)), expected);
    EXPECT_EQ(of(test_support::screen1(*window))->text(QAccessible::Value), expected);
    EXPECT_EQ(of(test_support::screen1(*window))->textInterface()->characterCount(),
              expected.size());
    EXPECT_EQ(allText(test_support::status1(*window)), " Read OK");
    EXPECT_EQ(of(test_support::status1(*window))->text(QAccessible::Value), " Read OK");
}

TEST_F(Accessibility, TheNewestLineComesLastOnceTheRingHasWrapped) {
    // 25 ended lines and the open one make 26; the page keeps the last 20, so L1 to L6 are gone
    // and L7 is on top.
    for (int line = 1; line <= 25; ++line) type(QString("L%1\r").arg(line));
    const QStringList lines = allText(test_support::screen1(*window)).split('\n');
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.front(), "L7");
    EXPECT_EQ(lines[18], "L25");
    EXPECT_EQ(lines.back(), "");  // the line being typed into
}

TEST_F(Accessibility, EveryByteReadsAsItsLatin1Character) {
    // All four bytes have the top bit set and are not valid UTF-8, so reading them as signed
    // values or as UTF-8 would show up here.
    fake_d2xx::state().received = std::string("\x80\xA9\xE9\xFF", 4);
    window->Timer1_Timer();
    EXPECT_EQ(allText(test_support::screen1(*window)).section('\n', 0, 0),
              QStringLiteral(u"\u0080\u00A9\u00E9\u00FF"));
}

TEST_F(Accessibility, EachChangeOfTheScreenIsAnnouncedOnceWithTheTextReplaced) {
    QObject* screen = test_support::screen1(*window);
    // The result is dropped: the call has Qt make the interface before anything is drawn.
    of(screen);
    window->Timer1_Timer();
    window->Timer1_Timer();
    EXPECT_TRUE(noticesFor(screen).empty()) << "idle ticks change nothing on the screen";

    type("I");
    ASSERT_EQ(noticesFor(screen).size(), 1u);
    // The first key draws all 20 lines, the rest of them empty.
    EXPECT_EQ(noticesFor(screen).back().change, (TextChange{0, "", "I" + QString(19, '\n')}));

    type("D\r");
    window->Timer1_Timer();
    fake_d2xx::state().received = "OK\r\n";
    window->Timer1_Timer();
    window->Timer1_Timer();
    const std::vector<Notice> notices = noticesFor(screen);
    // "D", then nothing for Enter (the new line was already there, empty), then the answer
    // once, though it came as four characters in one tick.
    ASSERT_EQ(notices.size(), 3u);
    // Offsets count from the start of the whole text: "D" lands at 1, after "I". The answer lands
    // at 3, after "ID" and its newline, and brings no newline of its own because the line was
    // already there.
    EXPECT_EQ(notices[1].change, (TextChange{1, "", "D"}));
    EXPECT_EQ(notices[2].change, (TextChange{3, "", "OK"}));
}

TEST_F(Accessibility, TheStatusIsAnnouncedWhenItChangesNotAtEveryTick) {
    QObject* status = test_support::status1(*window);
    // Start-up prints "Open OK" twice without clearing: the second line, below the edge,
    // changes nothing a reader sees.
    EXPECT_EQ(allText(status), "Open OK");
    // Sent during start(), so it is recorded only if the sink was set before.
    ASSERT_EQ(noticesFor(status).size(), 1u);
    EXPECT_EQ(noticesFor(status)[0].change, (TextChange{0, "", "Open OK"}));

    window->Timer1_Timer();
    EXPECT_EQ(allText(status), " Rec Buffer Empty");
    ASSERT_EQ(noticesFor(status).size(), 2u);
    EXPECT_EQ(noticesFor(status)[1].change, (TextChange{0, "Open OK", " Rec Buffer Empty"}));
    // The status reads the same after each of these ticks, so the count must stay at 2.
    for (int tick = 0; tick < 5; ++tick) window->Timer1_Timer();
    EXPECT_EQ(noticesFor(status).size(), 2u);

    fake_d2xx::state().received = "X";
    window->Timer1_Timer();
    EXPECT_EQ(allText(status), " Read OK");
    ASSERT_EQ(noticesFor(status).size(), 3u);
    // The old and new texts both begin with " Re", yet the change covers the whole line from 0, so
    // a reader speaks the full status and not a fragment.
    EXPECT_EQ(noticesFor(status)[2].change, (TextChange{0, " Rec Buffer Empty", " Read OK"}));
    // This holds for the first notice too, which removes nothing but still comes as an update.
    for (const Notice& notice : noticesFor(status))
        EXPECT_EQ(notice.type, QAccessible::TextUpdated);
}

TEST_F(Accessibility, CharacterPlacesMatchTheGrid) {
    converse();
    QAccessibleTextInterface* text = of(test_support::screen1(*window))->textInterface();
    // characterRect() answers in screen coordinates, so the screen's own corner is subtracted
    // before comparing with the grid.
    const QPoint origin = test_support::screen1(*window)->mapToGlobal(QPoint(0, 0));
    const terminal_window::CellMetrics& cells = test_support::screen1(*window)->cells();
    struct Row {
        int offset;
        int row;
        int column;
    };
    // "ID\n" + answer: offset 3 starts the second line.
    for (const Row& row : {Row{0, 0, 0}, Row{1, 0, 1}, Row{3, 1, 0}, Row{10, 1, 7}}) {
        SCOPED_TRACE(row.offset);
        const QRect place = text->characterRect(row.offset);
        EXPECT_EQ(place.topLeft() - origin,
                  QPoint(row.column * cells.advance, row.row * cells.lineSpacing));
        // The way back, from a point to an offset, is tried at the cell's centre, clear of the
        // edges shared with its neighbours.
        EXPECT_EQ(text->offsetAtPoint(place.center()), row.offset);
    }
    int start = 0;
    int end = 0;
    EXPECT_EQ(text->attributes(5, &start, &end), "color:rgb(255,0,0);");
    EXPECT_EQ(start, 3);
    // The end is exclusive: 3 + 34 = 37 is the newline after the answer, which the colour run
    // leaves out but the line read below includes.
    EXPECT_EQ(end, 3 + kAnswer.size());
    EXPECT_EQ(text->attributes(0, &start, &end), "color:rgb(0,0,255);");
    // A reader moving line by line gets the answer line on its own.
    EXPECT_EQ(text->textAtOffset(5, QAccessible::LineBoundary, &start, &end), kAnswer + "\n");
    EXPECT_EQ(start, 3);
}

TEST(AccessibleText, ChangesSayWhatIsNewAndApplyInOrder) {
    using Changes = std::vector<TextChange>;
    struct Row {
        const char* name;
        QString before;
        QString after;
        Changes changes;
    };
    // In these rows, text added at a line's end is reported alone, while a line altered inside is
    // reported whole: "xyz" to "xqz" gives both words for one letter. Lines that scroll off give a
    // removal at the top, then an insertion.
    const Row rows[] = {
        {"unchanged", "ab\ncd", "ab\ncd", {}},
        {"key appended", "ab\n\n", "abc\n\n", {{2, "", "c"}}},
        {"answer on an empty line", "ID\n\n\n", "ID\nOK\n\n", {{3, "", "OK"}}},
        {"first drawing", "", "I\n\n", {{0, "", "I\n\n"}}},
        {"repeated letters", "aaa", "aaaa", {{3, "", "a"}}},
        {"status replaced as a whole",
         " Rec Buffer Empty",
         " Read OK",
         {{0, " Rec Buffer Empty", " Read OK"}}},
        {"one line of several replaced", "ab\nxyz\ncd", "ab\nxqz\ncd", {{3, "xyz", "xqz"}}},
        {"cleared", "ab\ncd", "", {{0, "ab\ncd", ""}}},
        {"one line scrolled off",
         "L1\nL2\nL3\n",
         "L2\nL3\nOK\n",
         {{0, "L1\n", ""}, {6, "", "OK\n"}}},
        {"two lines scrolled off",
         "L1\nL2\nL3\nL4",
         "L3\nL4 more\nA\nB",
         {{0, "L1\nL2\n", ""}, {5, "", " more\nA\nB"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Changes changes = terminal_window::textChanges(row.before, row.after);
        EXPECT_EQ(changes, row.changes);
        QString applied = row.before;
        // Replays the changes one after another, so each position must count in the text the
        // previous change left. For one line scrolled off, removing "L1\n" leaves "L2\nL3\n", six
        // characters, and "OK\n" goes in at 6.
        for (const TextChange& change : changes)
            applied.replace(change.position, change.removed.size(), change.inserted);
        EXPECT_EQ(applied, row.after);
    }
}

TEST_F(Accessibility, OnceTheRingHasWrappedTheTopLineGoesAndTheNewOneComes) {
    for (int line = 1; line <= 20; ++line) type(QString("L%1\r").arg(line));
    QObject* screen = test_support::screen1(*window);
    // Typing has already caused many notices; only those after this count belong to the answer.
    const std::size_t before = noticesFor(screen).size();
    fake_d2xx::state().received = "OK\r\n";
    window->Timer1_Timer();
    const std::vector<Notice> notices = noticesFor(screen);
    // Four characters arrive in one tick, yet they make just two notices, the removal before the
    // insertion.
    ASSERT_EQ(notices.size(), before + 2);
    EXPECT_EQ(notices[before].type, QAccessible::TextRemoved);
    EXPECT_EQ(notices[before].change, (TextChange{0, "L2\n", ""}));
    EXPECT_EQ(notices[before + 1].type, QAccessible::TextInserted);
    EXPECT_EQ(notices[before + 1].change.inserted, "OK\n");
    // The page held L2 to L20 and an empty line. Now L3 to L20 fill places 0 to 17, "OK" is at 18
    // and the empty line at 19.
    EXPECT_EQ(allText(screen).section('\n', 18, 18), "OK");
}

}  // namespace
