#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintedPage.h"
#include "RowName.h"
#include "ScreenRing.h"

namespace {

using terminal_logic::PrintedPage;
using terminal_logic::Rgb;
using terminal_logic::ScreenRing;
using test_support::PrintTo;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// One step of a sequence: characters in a colour, or CLEAR SCREEN.
struct Step {
    // Colour code given to the ring: the cases expect 1 to draw red, 3 blue, and an unknown code
    // such as 7 black.
    std::int16_t colour;
    std::string text;
    // When true, the step only clears; its colour and text are ignored.
    bool clearScreen = false;
};

struct Drawn {
    std::string text;
    Rgb colour;
};

// The last three fields are the ring's state after all steps: the current slot, the characters in
// it, and whether slots have been reused since the start or the last clear.
struct RingCase {
    const char* name;
    std::vector<Step> steps;
    // The first lines drawn from the top; every line below them is drawn empty.
    std::vector<Drawn> top;
    std::int16_t lineIndex;
    std::int16_t lineLength;
    std::int16_t wrapped;
};

std::string numbered(int count) {
    std::string lines;
    // 'L', not "L", here and below: GCC 12 at -O3 takes the copy of a one-character literal put
    // before a string for an overlapping one (a false -Wrestrict).
    for (int i = 0; i < count; ++i) lines += 'L' + std::to_string(i) + "\r";
    return lines;
}

std::vector<Drawn> numberedDrawn(int from, int to, Rgb colour) {
    std::vector<Drawn> lines;
    for (int i = from; i <= to; ++i) lines.push_back({'L' + std::to_string(i), colour});
    return lines;
}

std::vector<Drawn> concat(std::vector<Drawn> a, const std::vector<Drawn>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Defined before kRingCases, which copies it during static initialisation; the order within the
// file matters.
const std::string k41(41, 'a');

const RingCase kRingCases[] = {
    {"OneCharacter", {{1, "x"}}, {{"x", kRed}}, 0, 1, 0},
    {"FortyOneCharactersStayOnOneLine", {{1, k41}}, {{k41, kRed}, {"", kBlack}}, 1, 0, 0},
    {"FortyFirstStartsTheNextLineAtOnce", {{1, k41 + "b"}}, {{k41, kRed}, {"b", kRed}}, 1, 1, 0},
    {"FortyOneThenCarriageReturnLeavesAnEmptyLine",
     {{1, k41 + "\r" + "c"}},
     {{k41, kRed}, {"", kBlack}, {"c", kRed}},
     2,
     1,
     0},
    {"CarriageReturnLineFeedStartsOneLine",
     {{1, "OK\r\nnext"}},
     {{"OK", kRed}, {"next", kRed}},
     1,
     4,
     0},
    {"LineFeedAloneStartsNoLine", {{1, "ab\ncd"}}, {{"abcd", kRed}}, 0, 4, 0},
    {"TwentyFirstLineReusesSlotZeroAtTheBottom",
     {{1, numbered(20) + "new"}},
     concat(numberedDrawn(1, 19, kRed), {{"new", kRed}}),
     0,
     3,
     1},
    {"WrappedRingDrawsOldestFirstAndCurrentLast",
     {{1, numbered(25)}},
     concat(numberedDrawn(6, 24, kRed), {{"", kRed}}),
     5,
     0,
     1},
    {"BlueThenRedDrawsTheWholeLineRed", {{3, "ID"}, {1, "!"}}, {{"ID!", kRed}}, 0, 3, 0},
    {"ClearScreenThenOneCharacterShowsItOnTop",
     {{1, numbered(30)}, {0, "", true}, {3, "z"}},
     {{"z", kBlue}},
     0,
     1,
     0},
    {"ControlCharactersAndZeroAreCharacters",
     {{1, std::string("\0\t\b\x7f\xad\xff", 6)}},
     {{std::string("\0\t\b\x7f\xad\xff", 6), kRed}},
     0,
     6,
     0},
    {"UnknownColourCodeIsBlack", {{7, "q"}}, {{"q", kBlack}}, 0, 1, 0},
};

class RingSequence : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingSequence, DrawsTheExpectedTwentyLines) {
    const RingCase& c = GetParam();
    PrintedPage page(21);
    ScreenRing ring(page);
    for (const Step& step : c.steps) {
        if (step.clearScreen) {
            ring.clearScreen();
            continue;
        }
        for (const char ch : step.text) {
            // Set before every character, because a line takes the colour of the latest one: blue
            // "ID" followed by red "!" is drawn red throughout.
            ring.CurrentColour = step.colour;
            // Without the unsigned step, '\xff' would arrive as -1 where char is signed.
            const std::int16_t code = static_cast<unsigned char>(ch);
            ring.PutScreenChar(code);
        }
    }

    ASSERT_EQ(page.size(), 20u);
    for (std::size_t row = 0; row < 20; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(page[row].row, static_cast<int>(row));
        if (row < c.top.size()) {
            EXPECT_EQ(page[row].text, c.top[row].text);
            // An expected empty black line means its colour is not checked. An empty line given
            // another colour is, as in the wrapped case, where the reused slot is still red.
            if (!c.top[row].text.empty() || c.top[row].colour != kBlack) {
                EXPECT_EQ(page[row].colour, c.top[row].colour);
            }
        } else {
            EXPECT_EQ(page[row].text, "");
        }
    }
    EXPECT_EQ(ring.LineIndex, c.lineIndex);
    EXPECT_EQ(ring.LineLength, c.lineLength);
    EXPECT_EQ(ring.Wrapped, c.wrapped);
}

INSTANTIATE_TEST_SUITE_P(Sequences, RingSequence, ::testing::ValuesIn(kRingCases),
                         test_support::RowName());

// A line longer than any the ring prints, left on the page before a character: after the
// character it is gone only if the ring cleared the page and drew it again.
const std::string kStale(64, '?');

TEST(ScreenRing, EveryCharacterClearsAndPrintsAllTwentyLines) {
    // Rows for more than two redraws, so that lines drawn without a clear would show.
    PrintedPage page(64);
    ScreenRing ring(page);
    const std::string text = "OK\r\n" + std::string(100, 'x');
    for (const char ch : text) {
        page.print(kStale);
        ring.PutScreenChar(static_cast<std::int16_t>(ch));
        ASSERT_EQ(page.size(), 20u) << "after code " << static_cast<int>(ch);
        for (const terminal_logic::PrintedLine& line : page) ASSERT_NE(line.text, kStale);
    }
}

TEST(ScreenRing, ClearScreenKeepsColoursAndDrawsNothing) {
    PrintedPage page(64);
    ScreenRing ring(page);
    ring.CurrentColour = 3;
    ring.PutScreenChar(std::int16_t{'a'});

    ring.clearScreen();

    EXPECT_EQ(page.size(), 0u);
    EXPECT_EQ(ring.LineColours[0], 3);
    EXPECT_EQ(ring.CurrentColour, 3);
    EXPECT_EQ(ring.ScreenLines[0], "");
}

// Twenty blue lines use up every slot, and the last carriage return wraps to slot 0. As the
// current line is drawn last, that slot appears on row 19.
TEST(ScreenRing, EmptiedSlotKeepsItsOldColourUntilACharacterArrives) {
    PrintedPage page(21);
    ScreenRing ring(page);
    ring.CurrentColour = 3;
    for (const char ch : numbered(20)) ring.PutScreenChar(static_cast<std::int16_t>(ch));
    // Slot 0 was just emptied for reuse and still carries blue.
    EXPECT_EQ(ring.LineIndex, 0);
    EXPECT_EQ(ring.LineColours[0], 3);
    EXPECT_EQ(page[19].colour, kBlue);
    EXPECT_EQ(page[19].text, "");
}

}  // namespace
