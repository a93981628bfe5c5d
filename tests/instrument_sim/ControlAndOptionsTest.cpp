/*
 * Checks the simulator's text handling without a running simulator: parsing a control line,
 * splitting a control stream into lines, parsing the program's arguments and quoting bytes for the
 * log. Apart from the splitter and help tests, each check is a table whose rows hold an input and
 * its exact expected result. The splitter is the one piece here that keeps state between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ControlInput.h"
#include "LogText.h"
#include "Options.h"
#include "RowName.h"

namespace instrument_sim {
namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace std::string_literals;
using Kind = ControlCommand::Kind;

// Bytes is filled only for Send rows; with the other kinds the parsed command must carry none.
struct ControlCase {
    const char* name;
    std::string line;
    Kind kind;
    std::string bytes;
};

class ControlTable : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlTable, Parses) {
    const ControlCase& row = GetParam();
    const ControlCommand command = parseControlLine(row.line);
    EXPECT_EQ(command.kind, row.kind);
    EXPECT_EQ(command.bytes, row.bytes);
    // An error text must be present for Invalid and absent for every other kind, Blank included.
    EXPECT_EQ(command.error.empty(), row.kind != Kind::Invalid);
}

// Command words must be lower case, while hex digits may be either case. Digits are taken in
// pairs, with or without blanks between pairs: "49 44 0d" and "49440D" both give "ID\r". A blank
// inside a pair, as in "4 9", is an error and not two small values.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlTable,
    testing::Values(ControlCase{"Unplug", "unplug", Kind::Unplug, ""},
                    ControlCase{"ReplugPadded", "  replug \t", Kind::Replug, ""},
                    ControlCase{"QuitWithCr", "quit\r", Kind::Quit, ""},
                    ControlCase{"Empty", "", Kind::Blank, ""},
                    ControlCase{"Blanks", " \t ", Kind::Blank, ""},
                    ControlCase{"SendSpaced", "send 49 44 0d", Kind::Send, "ID\r"},
                    ControlCase{"SendRun", "send 49440D", Kind::Send, "ID\r"},
                    ControlCase{"SendExtremes", "send 00 ff", Kind::Send, "\0\xff"s},
                    ControlCase{"SendNothing", "send", Kind::Invalid, ""},
                    ControlCase{"SendHalfByte", "send 4", Kind::Invalid, ""},
                    ControlCase{"SendSplitByte", "send 4 9", Kind::Invalid, ""},
                    ControlCase{"SendNotHex", "send zz", Kind::Invalid, ""},
                    ControlCase{"SendPrefixed", "send 0x41", Kind::Invalid, ""},
                    ControlCase{"UnplugWithArgument", "unplug now", Kind::Invalid, ""},
                    ControlCase{"UpperCase", "UNPLUG", Kind::Invalid, ""},
                    ControlCase{"Unknown", "bogus", Kind::Invalid, ""}),
    test_support::RowName());

// The first two feeds give "unplug" and leave "rep" open. The x run then makes that line too long,
// so it is reported once as overlong and its text never reaches the list. The newline ends it,
// "quit" is read normally, and the last newline gives an empty line, which is reported too.
TEST(ControlLineSplitter, JoinsLinesAcrossReadsAndBoundsLongOnes) {
    ControlLineSplitter splitter;
    std::vector<std::string> lines;
    int overlong = 0;
    const auto handler = [&](std::string_view line, bool tooLong) {
        if (tooLong) {
            ++overlong;
        } else {
            lines.emplace_back(line);
        }
    };
    splitter.feed("unp", handler);
    splitter.feed("lug\nrep", handler);
    // Three times the limit in one feed, to show that the excess counts as one overlong line and
    // not several.
    splitter.feed(std::string(3 * ControlLineSplitter::kMaxLineLength, 'x'), handler);
    splitter.feed("\nquit\n\n", handler);
    EXPECT_EQ(lines, (std::vector<std::string>{"unplug", "quit", ""}));
    EXPECT_EQ(overlong, 1);
}

// For rows that are not valid, expected is left at its defaults and not compared.
struct OptionsCase {
    const char* name;
    // The views refer to string literals, which outlive the table.
    std::vector<std::string_view> arguments;
    bool valid;
    Options expected;
};

// Sets every option the table compares, in one expression per row. The rows pass 0 and 1 for the
// flags.
Options options(std::string link, bool quiet, bool flood, std::uint32_t rate, bool eofQuits) {
    Options result;
    result.linkPath = std::move(link);
    result.quiet = quiet;
    result.flood = flood;
    result.rate = rate;
    result.stdinEofQuits = eofQuits;
    return result;
}

class OptionsTable : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTable, Parses) {
    const OptionsCase& row = GetParam();
    const auto parsed = parseOptions(row.arguments);
    // Fatal on purpose: std::get below throws if the result holds the other alternative.
    ASSERT_EQ(std::holds_alternative<Options>(parsed), row.valid);
    if (!row.valid) {
        // A refusal comes back as a message. Only its presence is checked, so the wording can
        // change freely.
        EXPECT_FALSE(std::get<std::string>(parsed).empty());
        return;
    }
    const Options& got = std::get<Options>(parsed);
    EXPECT_EQ(got.linkPath, row.expected.linkPath);
    EXPECT_EQ(got.quiet, row.expected.quiet);
    EXPECT_EQ(got.flood, row.expected.flood);
    EXPECT_EQ(got.rate, row.expected.rate);
    EXPECT_EQ(got.stdinEofQuits, row.expected.stdinEofQuits);
}

// A rate of 0 in the result means that no --rate was given, which is why an explicit "0" is
// refused; 1 to 100000000 is the accepted range. A link path is required, must not be empty and
// must not end in a slash. Flood and rate exclude each other, and the order of arguments is free.
INSTANTIATE_TEST_SUITE_P(
    Arguments, OptionsTable,
    testing::Values(
        OptionsCase{"LinkOnly", {"--link", "/tmp/a"}, true, options("/tmp/a", 0, 0, 0, 0)},
        OptionsCase{"Everything",
                    {"--quiet", "--link", "/x", "--rate", "873", "--stdin-eof-quits"},
                    true,
                    options("/x", 1, 0, 873, 1)},
        OptionsCase{"Flood", {"--flood", "--link", "/x"}, true, options("/x", 0, 1, 0, 0)},
        OptionsCase{"MaxRate",
                    {"--link", "/x", "--rate", "100000000"},
                    true,
                    options("/x", 0, 0, 100000000, 0)},
        OptionsCase{"NoLink", {"--quiet"}, false, {}},
        OptionsCase{"LinkWithoutPath", {"--link"}, false, {}},
        OptionsCase{"EmptyLink", {"--link", ""}, false, {}},
        OptionsCase{"LinkIsAFolder", {"--link", "/tmp/velmora/"}, false, {}},
        OptionsCase{"RateZero", {"--link", "/x", "--rate", "0"}, false, {}},
        OptionsCase{"RateTooHigh", {"--link", "/x", "--rate", "100000001"}, false, {}},
        OptionsCase{"RateNotNumber", {"--link", "/x", "--rate", "12k"}, false, {}},
        OptionsCase{"RateMissing", {"--link", "/x", "--rate"}, false, {}},
        OptionsCase{"FloodAndRate", {"--link", "/x", "--flood", "--rate", "5"}, false, {}},
        OptionsCase{"Unknown", {"--link", "/x", "--fast"}, false, {}}),
    test_support::RowName());

// The same lack of a link is an error in the NoLink row; --help lifts that requirement.
TEST(Options, HelpNeedsNoLink) {
    const std::vector<std::string_view> arguments{"--help"};
    const auto parsed = parseOptions(arguments);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    EXPECT_TRUE(std::get<Options>(parsed).help);
}

// Bytes is a std::string so that the Controls row can start with a NUL.
struct QuoteCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

class QuoteTable : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTable, Quotes) {
    EXPECT_EQ(quoteForLog(GetParam().bytes), GetParam().expected);
}

// Bytes from space (0x20) to tilde (0x7e) stay as they are, except that a quote or backslash gets
// a backslash in front. Everything else becomes \x and two lower-case hex digits, tab included: it
// is written \x09, not \t. Raw literals show the expected text exactly as it appears in the log.
INSTANTIATE_TEST_SUITE_P(
    Bytes, QuoteTable,
    testing::Values(QuoteCase{"Plain", "ID", R"("ID")"}, QuoteCase{"Empty", "", R"("")"},
                    QuoteCase{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
                    QuoteCase{"Controls", "\0\t\x1f"s, R"("\x00\x09\x1f")"},
                    QuoteCase{"DelAndHigh", "\x7f\x80\xff", R"("\x7f\x80\xff")"},
                    QuoteCase{"PrintableEdges", " ~", R"(" ~")"}),
    test_support::RowName());

}  // namespace
}  // namespace instrument_sim
