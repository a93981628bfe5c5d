#include <QTest>
#include <ostream>

#include "RowName.h"
#include "TerminalControls.h"
#include "WindowFixture.h"

namespace {

using terminal_controls::screen1;
using terminal_controls::text1;
using terminal_window::KeyboardBox;

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::vector<int> codes;  // what reaches the key handler

    friend void PrintTo(const KeyCase& row, std::ostream* os) { *os << row.name; }
};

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
};

class KeyEvents : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEvents, ReachTheHandlerAsTheirLatin1Codes) {
    const KeyCase& c = GetParam();
    KeyboardBox box;
    box.setText("before");
    std::vector<int> codes;
    box.setKeyHandler([&](std::int16_t& key) {
        codes.push_back(key);
        key = 0;
    });
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    ASSERT_TRUE(box.hasFocus());

    QTest::sendKeyEvent(QTest::KeyAction::Click, &box, c.key, c.text, c.modifiers);

    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(box.text(), "before");
    EXPECT_EQ(box.toPlainText(), "before") << "only the handler changes the box";
    EXPECT_TRUE(box.hasFocus());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyEvents, ::testing::ValuesIn(kKeys), test_support::RowName());

TEST(KeyboardBox, ShowsEveryByteItIsGiven) {
    KeyboardBox box;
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
    EXPECT_EQ(screen1(terminal)->page()[0].text, "ID");
    EXPECT_EQ(screen1(terminal)->page()[0].colour, (terminal_logic::Rgb{0, 0, 255}));
    QTest::sendKeyEvent(QTest::KeyAction::Click, text1(terminal), Qt::Key_Return, "\r",
                        Qt::NoModifier);
    EXPECT_EQ(fake_d2xx::state().written, "") << "Enter leaves the command to the next tick";
    terminal.Timer1_Timer();
    EXPECT_EQ(fake_d2xx::state().written, "ID\r");
}

}  // namespace
