// The keyboard box under a real X server, driven by real X key events (xdotool): the codes that
// reach the key handler and what the box then shows. Run by keys_under_x.sh, which starts the
// X server and picks the keyboard layout: the Keys rows under "us", the DeadKeys rows under
// "us" variant "intl".
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTextCursor>
#include <algorithm>
#include <string>
#include <vector>

#include "RowName.h"
#include "WindowFixture.h"

namespace {

using test_support::PrintTo;

// Typed after every key under test: once its code arrives, every earlier key has arrived too.
constexpr const char* kMarkerKey = "z";
constexpr int kMarkerCode = 'z';
constexpr const char* kBefore = "before";

struct RealKey {
    std::string name;
    std::vector<std::string> keys;  // xdotool key names, pressed one after another
    std::vector<int> codes;         // what reaches the key handler, in order
};

std::vector<RealKey> keyRows() {
    std::vector<RealKey> rows = {
        {"Letter", {"a"}, {97}},
        {"ShiftLetter", {"shift+a"}, {65}},
        {"Backspace", {"BackSpace"}, {8}},
        {"ShiftBackspace", {"shift+BackSpace"}, {8}},
        {"ControlBackspace", {"ctrl+BackSpace"}, {127}},
        {"Tab", {"Tab"}, {9}},
        {"ShiftTab", {"shift+Tab"}, {}},
        {"Enter", {"Return"}, {13}},
        {"ShiftEnter", {"shift+Return"}, {13}},
        {"KeypadEnter", {"KP_Enter"}, {13}},
        {"ControlEnter", {"ctrl+Return"}, {10}},
        {"ControlKeypadEnter", {"ctrl+KP_Enter"}, {10}},
        {"Escape", {"Escape"}, {27}},
        {"Delete", {"Delete"}, {}},
        {"ShiftDelete", {"shift+Delete"}, {}},
        {"ControlDelete", {"ctrl+Delete"}, {}},
        {"Insert", {"Insert"}, {}},
        {"Left", {"Left"}, {}},
        {"Home", {"Home"}, {}},
        {"F1", {"F1"}, {}},
    };
    // The keypad's navigation keys (NumLock is off).
    for (const char* key : {"KP_Home", "KP_End", "KP_Up", "KP_Down", "KP_Left", "KP_Right",
                            "KP_Prior", "KP_Next", "KP_Insert", "KP_Delete", "KP_Begin"}) {
        rows.push_back({key, {key}, {}});
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        rows.push_back({std::string("Control") + static_cast<char>(letter - 'a' + 'A'),
                        {std::string("ctrl+") + letter},
                        {letter - 'a' + 1}});
    }
    return rows;
}

const std::vector<RealKey> kDeadKeys = {
    {"AcuteE", {"dead_acute", "e"}, {233}},
    {"AltGrE", {"ISO_Level3_Shift+e"}, {233}},
    {"GraveShiftA", {"dead_grave", "shift+a"}, {192}},
    {"DiaeresisY", {"dead_diaeresis", "y"}, {255}},
    {"AcuteSpaceIsTheAccent", {"dead_acute", "space"}, {39}},
    {"OutsideLatin1IsDropped", {"dead_acute", "c"}, {}},  // c with acute, U+0107
};

// The Terminal on the in-process fake device, shown and focused on the X server, with every
// code that reaches the key handler recorded on its way to command entry.
class RealKeys : public test_support::WindowTest, public ::testing::WithParamInterface<RealKey> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        terminal_window::Terminal& terminal = start();
        box().setKeyHandler([this, &terminal](std::int16_t& key) {
            codes.push_back(key);
            terminal.Text1_KeyPress(key);
        });
        terminal.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&terminal));
        ASSERT_TRUE(box().hasFocus());
    }

    terminal_window::KeyboardBox& box() const {
        return *window->findChild<terminal_window::KeyboardBox*>("Text1");
    }

    // Presses the keys, then the marker, and waits for the marker's code.
    void press(const std::vector<std::string>& keys) {
        QStringList arguments{"key", "--delay", "0"};
        for (const std::string& key : keys) arguments << QString::fromStdString(key);
        arguments << kMarkerKey;
        ASSERT_EQ(QProcess::execute("xdotool", arguments), 0);
        ASSERT_TRUE(QTest::qWaitFor([this] {
            return !codes.empty() && codes.back() == kMarkerCode;
        })) << "the marker key never arrived";
        codes.pop_back();
    }

    static std::string latin1(const std::vector<int>& codes) {
        std::string text;
        for (const int code : codes) text.push_back(static_cast<char>(code));
        return text;
    }

    void expectCodesAndBox(const RealKey& row) {
        terminal_window::KeyboardBox& box = this->box();
        // Typed through the key handler, so that the keys pressed next extend the command.
        for (const char character : std::string(kBefore)) {
            std::int16_t code = static_cast<unsigned char>(character);
            window->Text1_KeyPress(code);
        }
        box.moveCursor(QTextCursor::Start);  // a Delete taken as an edit would remove the "b"

        press(row.keys);

        EXPECT_EQ(codes, row.codes);
        // Enter ends the command, so the marker starts a new one in an emptied box.
        const bool entered = std::find(row.codes.begin(), row.codes.end(), 13) != row.codes.end();
        const std::string expected = (entered ? std::string() : kBefore + latin1(row.codes)) +
                                     static_cast<char>(kMarkerCode);
        EXPECT_EQ(box.text(), expected);
        EXPECT_EQ(box.toPlainText(),
                  QString::fromLatin1(expected.data(), static_cast<qsizetype>(expected.size())))
            << "only the handler changes the box";
        EXPECT_TRUE(box.hasFocus());
    }

    std::vector<int> codes;
};

class Keys : public RealKeys {};
class DeadKeys : public RealKeys {};

TEST_P(Keys, ReachTheHandlerWithTheirCodes) {
    expectCodesAndBox(GetParam());
}

TEST_P(DeadKeys, ComposeIntoOneCode) {
    expectCodesAndBox(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Us, Keys, ::testing::ValuesIn(keyRows()), test_support::RowName());
INSTANTIATE_TEST_SUITE_P(UsIntl, DeadKeys, ::testing::ValuesIn(kDeadKeys), test_support::RowName());

}  // namespace
