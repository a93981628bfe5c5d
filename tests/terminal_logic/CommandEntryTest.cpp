/*
 * Feeds keys one at a time to a CommandEntry and checks what ends up in the input box, on the
 * screen and in the pending command. The entry shares three objects with the test: a ScreenRing
 * that draws on a page, a text box held in memory, and the pending string. The table-driven test
 * mixes in two actions that are not keys, a tick that takes the pending command and a screen
 * clear, to show what survives each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandEntry.h"
#include "PrintedPage.h"
#include "RowName.h"
#include "ScreenRing.h"

namespace {

using terminal_logic::CommandEntry;
using terminal_logic::PrintedPage;
using terminal_logic::Rgb;
using terminal_logic::ScreenRing;
using test_support::PrintTo;

// Stands in for the window's input box: `shown` is both what the entry last set and what it reads
// back.
struct TextBox : terminal_logic::InputBox {
    std::string shown;
    std::string text() const override { return shown; }
    void setText(const std::string& text) override { shown = text; }
};

// A tick that writes the pending command: what reached the wire, command by command.
constexpr char kTick = '\x01';
// CLEAR SCREEN between keys.
constexpr char kClear = '\x02';

struct EntryCase {
    const char* name;
    std::string keys;  // kTick and kClear are actions, not keys
    std::string box;
    std::vector<std::string> screen;  // top lines; the rest are empty
    std::string pending;
    std::string last;
    std::string typed;
    std::vector<std::string> sent;
};

// In the two-commands row, "A\r" makes "A\r" pending and "B\r" replaces it before the tick, so
// only "B\r" is sent. In the Enter-Enter row the tick empties pending, and the second Enter, with
// nothing typed, puts the last command "ID\r" back. In the clear-screen row the box and screen
// restart at "C", yet the command is "ABC\r", because clearing leaves TypedCommand alone.
const EntryCase kEntryCases[] = {
    {"IdEnter", "ID\r", "ID", {"ID", ""}, "ID\r", "ID\r", "", {}},
    {"EnterAtStartSendsNothing", "\r", "", {"", ""}, "", "", "", {}},
    {"EnterEnterSendsTheLastCommandAgain",
     "ID\r" + std::string(1, kTick) + "\r",
     "ID",
     {"ID", "", ""},
     "ID\r",
     "ID\r",
     "",
     {"ID\r"}},
    {"BackspaceIsACharacter", "AB\bC\r", "AB\bC", {"AB\bC", ""}, "AB\bC\r", "AB\bC\r", "", {}},
    {"TwoCommandsWithinOneTickSendOnlyTheSecond",
     "A\rB\r" + std::string(1, kTick),
     "B",
     {"A", "B", ""},
     "",
     "B\r",
     "",
     {"B\r"}},
    {"ClearScreenBetweenKeysKeepsTheTypedCommand",
     "AB" + std::string(1, kClear) + "C\r",
     "C",
     {"C", ""},
     "ABC\r",
     "ABC\r",
     "",
     {}},
    {"NextKeyAfterEnterStartsANewBox", "ONE\rT", "T", {"ONE", "T"}, "ONE\r", "ONE\r", "T", {}},
    {"Latin1KeysPassUnchanged",
     "\xe9\xff\r",
     "\xe9\xff",
     {"\xe9\xff", ""},
     "\xe9\xff\r",
     "\xe9\xff\r",
     "",
     {}},
};

class EntrySequence : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntrySequence, BuildsTheExpectedCommand) {
    const EntryCase& c = GetParam();
    PrintedPage page(21);
    ScreenRing ring(page);
    TextBox box;
    std::string pending;
    std::vector<std::string> sent;
    CommandEntry entry(ring, box, pending);

    for (const char key : c.keys) {
        if (key == kTick) {
            // A tick with nothing pending records nothing, so `sent` lists real commands only.
            if (!pending.empty()) sent.push_back(pending);
            pending.clear();
        } else if (key == kClear) {
            terminal_logic::clearScreenAndBox(ring, box);
        } else {
            // Going through unsigned char keeps Latin-1 keys positive: '\xe9' gives 233, where a
            // signed char would give -23.
            std::int16_t code = static_cast<unsigned char>(key);
            entry.keyPress(code);
            EXPECT_EQ(code, 0) << "the box must insert nothing itself";
        }
    }

    EXPECT_EQ(box.shown, c.box);
    EXPECT_EQ(pending, c.pending);
    EXPECT_EQ(entry.LastCommand, c.last);
    EXPECT_EQ(entry.TypedCommand, c.typed);
    EXPECT_EQ(sent, c.sent);
    // The page has room for 21 lines, so 20 is the number the ring prints, not the result of
    // clipping.
    ASSERT_EQ(page.size(), 20u);
    for (std::size_t row = 0; row < c.screen.size(); ++row) {
        EXPECT_EQ(page[row].text, c.screen[row]) << "row " << row;
        if (!c.screen[row].empty()) {
            EXPECT_EQ(page[row].colour, (Rgb{0, 0, 255}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, EntrySequence, ::testing::ValuesIn(kEntryCases),
                         test_support::RowName());

// The flag starts at 1, so the first key replaces "left over" instead of adding to it. That key
// sets it to 0, and Enter sets it back to 1 without touching the box.
TEST(CommandEntry, ClearInputOnKeyFollowsEnter) {
    PrintedPage page(21);
    ScreenRing ring(page);
    TextBox box;
    box.shown = "left over";
    std::string pending;
    CommandEntry entry(ring, box, pending);
    EXPECT_EQ(entry.ClearInputOnKey, 1);

    std::int16_t key = 'x';
    entry.keyPress(key);
    EXPECT_EQ(box.shown, "x");
    EXPECT_EQ(entry.ClearInputOnKey, 0);

    key = 13;
    entry.keyPress(key);
    EXPECT_EQ(entry.ClearInputOnKey, 1);
    EXPECT_EQ(box.shown, "x") << "the box keeps showing the command until the next key";
}

}  // namespace
