#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "RowName.h"
#include "TerminalControls.h"
#include "WindowFixture.h"

namespace {

using terminal_controls::screen1;
using terminal_controls::text1;
using terminal_window::KeyboardBox;
using test_support::PrintTo;

// `text` is what the event carries and may disagree with `key`: Control+Backspace comes with "\b"
// (8) and must still give 127. Empty `codes` means the handler must not be called.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::vector<int> codes;  // what reaches the key handler
};

// Rows with Qt::Key_unknown leave the text as the only clue. In "a", U+03B1, "b" the middle
// character lies above 0xFF, so it alone drops out and 97 and 98 arrive in order.
const KeyCase kKeys[] = {
    {"Letter", Qt::Key_A, Qt::NoModifier, "A", {65}},
    {"Enter", Qt::Key_Return, Qt::NoModifier, "\r", {13}},
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", {8}},
    {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", {9}},
    {"ControlC", Qt::Key_C, Qt::ControlModifier, "\x03", {3}},
    {"ControlV", Qt::Key_V, Qt::ControlModifier, "\x16", {22}},
    {"Latin1Letter", Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), {0xE9}},
    {"YDiaeresis", Qt::Key_ydiaeresis, Qt::NoModifier, QString(QChar(0xFF)), {0xFF}},
    {"OutsideLatin1IsIgnored", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)), {}},
    {"SeveralCharactersAreSeveralKeys",
     Qt::Key_unknown,
     Qt::NoModifier,
     QString("a") + QChar(0x3B1) + "b",
     {97, 98}},
    {"ArrowHasNoCharacter", Qt::Key_Left, Qt::NoModifier, "", {}},
    {"HomeHasNoCharacter", Qt::Key_Home, Qt::NoModifier, "", {}},
    {"ShiftInsertPastesNothing", Qt::Key_Insert, Qt::ShiftModifier, "", {}},
    // The text the platform gives these keys is not their code.
    {"DeleteHasNoCharacter", Qt::Key_Delete, Qt::NoModifier, "\x7f", {}},
    {"ControlDeleteHasNoCharacter", Qt::Key_Delete, Qt::ControlModifier, "\x7f", {}},
    {"ControlBackspaceIs127", Qt::Key_Backspace, Qt::ControlModifier, "\b", {127}},
    {"ControlShiftBackspaceIs127",
     Qt::Key_Backspace,
     Qt::ControlModifier | Qt::ShiftModifier,
     "\b",
     {127}},
    {"ControlEnterIs10", Qt::Key_Return, Qt::ControlModifier, "\r", {10}},
    {"ControlKeypadEnterIs10", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "\r", {10}},
    {"ControlEnterWithoutTextIs10", Qt::Key_Return, Qt::ControlModifier, "", {10}},
    {"ShiftEnterIs13", Qt::Key_Return, Qt::ShiftModifier, "\r", {13}},
    {"ShiftBackspaceIs8", Qt::Key_Backspace, Qt::ShiftModifier, "\b", {8}},
};

class KeyEvents : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEvents, ReachTheHandlerAsTheirLatin1Codes) {
    const KeyCase& c = GetParam();
    KeyboardBox box;
    box.setText("before");
    std::vector<int> codes;
    // The code comes by reference, so the handler can record it and hand back 0; after that the
    // text must still read "before".
    box.setKeyHandler([&](std::int16_t& key) {
        codes.push_back(key);
        key = 0;
    });
    box.show();
    box.activateWindow();
    // Qt gives the keyboard focus only to a widget in the active window, so without this wait the
    // focus check could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    ASSERT_TRUE(box.hasFocus());

    // Click is a press and a release, so a code reported on both would appear twice in `codes`.
    QTest::sendKeyEvent(QTest::KeyAction::Click, &box, c.key, c.text, c.modifiers);

    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(box.text(), "before");
    EXPECT_EQ(box.toPlainText(), "before") << "only the handler changes the box";
    EXPECT_TRUE(box.hasFocus());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyEvents, ::testing::ValuesIn(kKeys), test_support::RowName());

TEST(KeyboardBox, ShowsEveryByteItIsGiven) {
    KeyboardBox box;
    // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
    // would end after "A".
    const std::string bytes("A\0\b\xe9\xff", 5);
    box.setText(bytes);
    EXPECT_EQ(box.text(), bytes);
    EXPECT_EQ(box.toPlainText().size(), 5);
    EXPECT_EQ(box.toPlainText().at(3), QChar(0xE9));
}

using window_test::WindowTest;

TEST_F(WindowTest, TypedKeysEchoBlueAndExtendTheBox) {
    terminal_window::Terminal& terminal = start();
    for (const char* key : {"I", "D"})
        QTest::sendKeyEvent(QTest::KeyAction::Click, text1(terminal), Qt::Key_unknown, key,
                            Qt::NoModifier);
    EXPECT_EQ(text1(terminal)->toPlainText(), "ID");
    // Both keys join one run of text on the page instead of making an entry each.
    EXPECT_EQ(screen1(terminal)->page()[0].text, "ID");
    EXPECT_EQ(screen1(terminal)->page()[0].colour, (terminal_logic::Rgb{0, 0, 255}));
    QTest::sendKeyEvent(QTest::KeyAction::Click, text1(terminal), Qt::Key_Return, "\r",
                        Qt::NoModifier);
    EXPECT_EQ(fake_d2xx::state().written, "") << "Enter leaves the command to the next tick";
    // Calling the tick directly saves waiting for the timer. The command goes out together with
    // the carriage return that ended it.
    terminal.Timer1_Timer();
    EXPECT_EQ(fake_d2xx::state().written, "ID\r");
}

// What the window system has of `control`: the part of its window's backing store that Qt has
// flushed, not a fresh rendering of the widget.
QImage onScreen(QWidget& control) {
    QWidget* window = control.window();
    const QPoint at = control.mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), control.width(), control.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Pixels of the operator's blue (0,0,255), antialiased edges as well as the glyphs' cores.
int bluePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += qBlue(pixel) > 200 && qRed(pixel) < 128 && qGreen(pixel) < 128 ? 1 : 0;
        }
    return count;
}

// A key's echo is on the screen when the key handler returns: no turn of the event loop is
// needed for it, and none is run here before looking.
TEST_F(WindowTest, AKeysEchoIsOnScreenWhenItsHandlerReturns) {
    terminal_window::Terminal& terminal = start();
    terminal.timer1().stop();
    settle();
    ASSERT_EQ(bluePixels(onScreen(*screen1(terminal))), 0);
    QTest::sendKeyEvent(QTest::KeyAction::Click, text1(terminal), Qt::Key_unknown, "W",
                        Qt::NoModifier);
    EXPECT_GT(bluePixels(onScreen(*screen1(terminal))), 0);
}

// The box lays out each wrapped line as a paragraph of its own (so that a key costs the same
// however long the command is); it must look exactly like the whole command wrapped at once.
struct WrapCase {
    const char* name;
    std::string typed;
};

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The rows differ in where a line may break: 300 X offer no space at all, while 36 letters and
// digits with 5 spaces make pieces of 41 characters. The line feed row has no feed at the end of a
// piece, so the next FIRST sticks to the 50 Y and forms a word of 55.
const WrapCase kWraps[] = {
    {"OneShortLine", "ID"},
    {"Words", repeated("ECHO WORD ", 30)},
    {"OneLongWord", repeated("X", 300)},
    {"WordsOfEveryLength", repeated("A BB CCC DDDD EEEEE FFFFFF GGGGGGG HHHHHHHH ", 8)},
    {"SpacesAtTheLineEnds", repeated("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789     ", 10)},
    {"TabsAndControlCodes", repeated("A\tB\x1b\b C\x01", 40)},
    {"LineFeedsStartParagraphs", repeated("FIRST LINE OF TWO\nSECOND " + repeated("Y", 50), 5)},
    {"Latin1", repeated("\xe9t\xe9 \xff\xc6 ", 40)},
};

// WindowTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Wrapping : public WindowTest, public ::testing::WithParamInterface<WrapCase> {
protected:
    // The lines `box` wraps its text into, as the text of each.
    static std::vector<std::string> wrappedLines(QPlainTextEdit& box) {
        std::vector<std::string> lines;
        auto* layouts = qobject_cast<QPlainTextDocumentLayout*>(box.document()->documentLayout());
        for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
            // The plain text layout works lazily, so a block that was never in view may still have
            // no lines to count.
            layouts->ensureBlockLayout(block);
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                // textStart() counts from the start of the block. A wrap and a paragraph end both
                // simply start a new entry, which makes the box comparable with a reference that
                // has fewer paragraphs.
                lines.push_back(
                    block.text().mid(line.textStart(), line.textLength()).toLatin1().toStdString());
            }
        }
        return lines;
    }

    // The whole text set at once in a plain box of the same font and size.
    static void expectLooksLikeOneParagraph(KeyboardBox& box) {
        QPlainTextEdit reference;
        reference.setFont(box.font());
        reference.setPalette(box.palette());
        reference.setReadOnly(true);
        reference.setFixedSize(box.size());
        const std::string text = box.text();
        reference.setPlainText(
            QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        reference.show();
        box.window()->show();
        // Sizes and scroll positions are final only after the shown windows have settled. The
        // check that the end is in view has to precede the moves to the start, which scroll it
        // away.
        settle();
        // The typed end stays in view.
        EXPECT_TRUE(box.viewport()->rect().contains(box.cursorRect()));
        // Both from the top, where neither is scrolled.
        reference.moveCursor(QTextCursor::Start);
        box.moveCursor(QTextCursor::Start);
        settle();
        // A scroll bar in only one of the two would narrow its viewport and change every wrap;
        // this check names that cause first.
        EXPECT_EQ(box.viewport()->width(), reference.viewport()->width());
        EXPECT_EQ(wrappedLines(box), wrappedLines(reference));
        const QImage shown = box.viewport()->grab().toImage();
        const QImage expected = reference.viewport()->grab().toImage();
        EXPECT_EQ(shown, expected);
    }
};

TEST_P(Wrapping, TypedTextWrapsAsIfSetAtOnce) {
    const std::string& typed = GetParam().typed;
    terminal_window::Terminal& terminal = start();
    for (const char character : typed) {
        // Where char is signed, 0xE9 would become -23; going through unsigned char keeps it 233.
        std::int16_t key = static_cast<unsigned char>(character);
        terminal.Text1_KeyPress(key);
    }
    KeyboardBox& box = *terminal.findChild<KeyboardBox*>("Text1");
    // Control bytes count as text too: the \b and \x1b of TabsAndControlCodes must be stored, not
    // acted on.
    ASSERT_EQ(box.text(), typed);
    expectLooksLikeOneParagraph(box);
    saveArtifact(box, std::string("keyboard-box-") + GetParam().name);

    // At another width every line wraps anew.
    box.setFixedWidth(box.width() - 57);
    // The helper reads the box's size again, so the new reference has the narrower width too. This
    // covers rewrapping a finished command, not one growing key by key.
    expectLooksLikeOneParagraph(box);
}

INSTANTIATE_TEST_SUITE_P(Texts, Wrapping, ::testing::ValuesIn(kWraps), test_support::RowName());

}  // namespace
