/*
 * Checks how text_escape::printable turns text that may come from outside into text a terminal
 * will only display. A table of rows covers control bytes, invisible or reordering characters and
 * malformed UTF-8, and a separate test covers the length limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "Printable.h"
#include "RowName.h"

namespace {

using test_support::PrintTo;

struct Row {
    const char* name;
    std::string text;
    std::string shown;
};

class Printable : public testing::TestWithParam<Row> {};

TEST_P(Printable, EscapesWhatCouldActOnATerminal) {
    EXPECT_EQ(text_escape::printable(GetParam().text), GetParam().shown);
}

// Invalid UTF-8 and characters such as U+202E are escaped byte by byte, but the encoded control
// U+009B, bytes c2 9b, shows as the single "\x9b". The NUL in C0AndDel is appended separately,
// after an explicit length of 11. Literals such as "a\x9b" are split before "31m" because a hex
// escape would swallow the digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, Printable,
    testing::Values(Row{"PlainAsciiStays", "/dev/ttyUSB0 ok", "/dev/ttyUSB0 ok"},
                    Row{"Utf8Stays", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c",
                        "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c"},
                    Row{"C0AndDel",
                        std::string("a\x1b]0;T\x07\n\r\t\x7f", 11) + std::string(1, '\0'),
                        "a\\x1b]0;T\\x07\\x0a\\x0d\\x09\\x7f\\x00"},
                    Row{"RawCsi",
                        "a\x9b"
                        "31m",
                        "a\\x9b31m"},
                    Row{"Utf8EncodedCsi",
                        "a\xc2\x9b"
                        "31m",
                        "a\\x9b31m"},
                    Row{"RightToLeftOverride", "x\xe2\x80\xaey", "x\\xe2\\x80\\xaey"},
                    Row{"IsolatesAndZeroWidth", "\xe2\x81\xa6\xe2\x80\x8b\xef\xbb\xbf",
                        "\\xe2\\x81\\xa6\\xe2\\x80\\x8b\\xef\\xbb\\xbf"},
                    Row{"Latin1ByteIsNotUtf8", "caf\xe9", "caf\\xe9"},
                    Row{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
                    Row{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                    Row{"CutSequence", "ab\xe2\x82", "ab\\xe2\\x82"},
                    Row{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}),
    test_support::RowName{});

// The limit counts bytes of the input. In the last case "abcdefg" takes 7 bytes and the next
// character 2, so a cut at 8 would split it; the text stops after 7, and the total reported is 7 +
// 2 + 1 = 10.
TEST(PrintableLimit, CutsALongTextAndSaysHowLongItWas) {
    const std::string display(100000, 'x');
    EXPECT_EQ(text_escape::printable(display, 8), "xxxxxxxx... (100000 bytes)");
    EXPECT_EQ(text_escape::printable("short", 8), "short");
    // The cut never splits a UTF-8 sequence into bytes that would then be escaped.
    EXPECT_EQ(text_escape::printable("abcdefg\xc3\xbcz", 8), "abcdefg... (10 bytes)");
}

}  // namespace
