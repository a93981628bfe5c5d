// Keys, received bytes and CLEAR SCREEN in any order against the screen ring and command entry.
// Each step is a selector byte: 0-4 a key, 5-6 a received byte (the next input byte is the
// code), 7 CLEAR SCREEN. A small model of what the operator should see and what the box should
// hold is kept beside the real objects and compared after every step.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "CommandEntry.h"
#include "FuzzCheck.h"
#include "PrintedPage.h"
#include "ScreenRing.h"

namespace {

using namespace terminal_logic;

constexpr std::int16_t kEnter = 13;
constexpr std::int16_t kLineFeed = 10;

// A line longer than any the ring prints, left on the screen's page before each step: after a
// step that puts a character it is gone only if the ring cleared the page and drew it again.
const std::string kStale(2 * kMaxLineLength, '?');

class FakeBox final : public InputBox {
public:
    std::string text() const override { return m_text; }
    void setText(const std::string& text) override { m_text = text; }

private:
    std::string m_text;
};

// The screen as the operator reads it: the last 20 lines, oldest first, the newest being the
// one still filling. A line takes the colour of its last character.
struct ModelLine {
    std::string text;
    ColourCode colour = 0;
};

class ScreenModel {
public:
    ScreenModel() { clear(); }
    void clear() { m_lines.assign(1, ModelLine{}); }
    void put(std::int16_t code, ColourCode colour) {
        if (code == kLineFeed) return;
        if (code == kEnter) return newLine();
        m_lines.back().text.push_back(static_cast<char>(code));
        m_lines.back().colour = colour;
        if (m_lines.back().text.size() == static_cast<std::size_t>(kMaxLineLength)) newLine();
    }
    void checkDrawn(const PrintedPage& drawn) const {
        FUZZ_CHECK(drawn.size() == static_cast<std::size_t>(kScreenLineCount));
        for (std::size_t row = 0; row < drawn.size(); ++row) {
            FUZZ_CHECK(drawn[row].text.size() <= static_cast<std::size_t>(kMaxLineLength));
            if (row >= m_lines.size()) {
                FUZZ_CHECK(drawn[row].text.empty());
                continue;
            }
            const ModelLine& expected = m_lines[row];
            FUZZ_CHECK(drawn[row].text == expected.text);
            // An emptied slot keeps its old colour, which nothing shows.
            if (!expected.text.empty())
                FUZZ_CHECK(drawn[row].colour == textColourOf(expected.colour));
        }
    }

private:
    void newLine() {
        m_lines.emplace_back();
        if (m_lines.size() > static_cast<std::size_t>(kScreenLineCount)) m_lines.pop_front();
    }
    std::deque<ModelLine> m_lines;
};

// What command entry should have done with the keys so far.
struct EntryModel {
    std::string box;
    std::string typed;
    std::string last;
    std::string pending;
    bool clearBoxOnKey = true;
    bool clearedSinceEnter = false;

    void key(std::int16_t code) {
        const char character = static_cast<char>(code);
        if (code == kEnter) {
            clearBoxOnKey = true;
            clearedSinceEnter = false;
            if (!typed.empty()) last = typed + character;
            pending = last;
            typed.clear();
            return;
        }
        if (clearBoxOnKey) box.clear();
        clearBoxOnKey = false;
        box.push_back(character);
        typed.push_back(character);
    }
    void clearScreen() {
        box.clear();
        clearedSinceEnter = true;
    }
};

void checkRing(const ScreenRing& screen) {
    FUZZ_CHECK(screen.LineIndex >= 0 && screen.LineIndex < kScreenLineCount);
    FUZZ_CHECK(screen.LineLength >= 0 && screen.LineLength < kMaxLineLength);
    FUZZ_CHECK(screen.Wrapped == 0 || screen.Wrapped == 1);
    FUZZ_CHECK(screen.ScreenLines[static_cast<std::size_t>(screen.LineIndex)].size() ==
               static_cast<std::size_t>(screen.LineLength));
}

void checkEntry(const CommandEntry& entry, const FakeBox& box, const std::string& pending,
                const EntryModel& model) {
    FUZZ_CHECK(box.text() == model.box);
    FUZZ_CHECK(entry.TypedCommand == model.typed);
    FUZZ_CHECK(entry.LastCommand == model.last);
    FUZZ_CHECK(pending == model.pending);
    FUZZ_CHECK(entry.ClearInputOnKey == (model.clearBoxOnKey ? 1 : 0));
    if (entry.ClearInputOnKey == 0 && !model.clearedSinceEnter)
        FUZZ_CHECK(box.text() == entry.TypedCommand);
    if (!pending.empty()) FUZZ_CHECK(pending.back() == '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A row more than the ring draws, so that a line drawn without a clear shows.
    PrintedPage page(kScreenLineCount + 1);
    FakeBox box;
    std::string pending;
    ScreenRing screen(page);
    CommandEntry entry(screen, box, pending);
    ScreenModel shown;
    EntryModel expected;

    for (std::size_t at = 0; at < size;) {
        const int selector = data[at++] % 8;
        page.print(kStale);
        if (selector == 7) {
            clearScreenAndBox(screen, box);
            shown.clear();
            expected.clearScreen();
            FUZZ_CHECK(page.size() == 0);
        } else {
            const std::int16_t code = at < size ? data[at++] : 0;
            if (selector < 5) {
                std::int16_t keyAscii = code;
                entry.keyPress(keyAscii);
                FUZZ_CHECK(keyAscii == 0);
                shown.put(code, kKeyColour);
                expected.key(code);
            } else {
                screen.CurrentColour = kAnswerColour;
                screen.PutScreenChar(code);
                shown.put(code, kAnswerColour);
            }
            shown.checkDrawn(page);
        }
        checkRing(screen);
        checkEntry(entry, box, pending, expected);
    }
    return 0;
}
