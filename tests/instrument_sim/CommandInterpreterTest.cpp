/*
 * Feeds command bytes to a CommandInterpreter and compares the bytes that come back, first through
 * a table of single exchanges, then through tests of its limits and of reset. Input goes in
 * through feed, and answers come out by alternating pendingOutput and consumeOutput, which drain
 * does until nothing is left. Answers fill a queue of limited entries; once it is full, further
 * lines wait, and once the waiting room is full too, lines are dropped. A line observer hears of
 * lines as they end, independently of when their answers are read, which lets the tests tell
 * accepted, overlong and dropped lines apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CommandInterpreter.h"
#include "NumberedLines.h"
#include "RowName.h"

namespace instrument_sim {
namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace std::string_literals;

// Reads until the interpreter has nothing more to give. Consuming makes room in the queue, so
// lines that were waiting are answered within the same loop and their answers are part of the
// result.
std::string drain(CommandInterpreter& interpreter) {
    std::string out;
    while (interpreter.hasOutput()) {
        const std::string_view bytes = interpreter.pendingOutput();
        // Copied before consumeOutput, since the view refers to output that is about to be
        // released.
        out.append(bytes);
        interpreter.consumeOutput(bytes.size());
    }
    return out;
}

// Both ends are included. CR and LF are left out because they cannot travel inside a command: CR
// ends the line and LF is ignored.
std::string allBytesExcept(unsigned first, unsigned last) {
    std::string bytes;
    for (unsigned value = first; value <= last; ++value) {
        if (value != '\r' && value != '\n') bytes += static_cast<char>(value);
    }
    return bytes;
}

// Both ends are included: numberedLines(1, 3) is the full answer to STREAM 3.
std::string numberedLines(std::uint32_t first, std::uint32_t last) {
    std::string lines;
    for (std::uint32_t n = first; n <= last; ++n) appendNumberedLine(lines, n);
    return lines;
}

// The answer to BYTES is 258 bytes: all 256 values, CR and LF among them, then the closing CR LF.
// A reader therefore can't split this answer at line ends.
std::string everyByteValue() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    return bytes + "\r\n";
}

const std::string kId = std::string(CommandInterpreter::kIdentity) + "\r\n";

// Input and expected text are std::string, not char pointers, so that rows can carry NUL bytes.
struct ReplyCase {
    const char* name;
    std::string input;
    std::string expected;
};

// The length limit is 256 bytes without the CR: "ECHO " is 5, so 251 more are accepted and 252 are
// refused. Only one blank after ECHO is a separator; the others are echoed. The NUL row needs the
// s suffix, or the literal would end at the NUL. The high-byte row spells D as \x44, because a
// plain D after \xc9 would be read as another hex digit.
const ReplyCase kReplyCases[] = {
    {"Id", "ID\r", kId},
    {"IdLowerCase", "id\r", kId},
    {"IdMixedCase", "iD\r", kId},
    {"IdLeadingAndTrailingBlanks", "  ID \t\r", kId},
    {"IdWithArgument", "ID 5\r", "ERR BAD ARGUMENT\r\n"},
    {"Status", "STATUS?\r", "STATUS READY\r\n"},
    {"StatusLowerCase", "status?\r", "STATUS READY\r\n"},
    {"StatusWithoutQuestionMark", "STATUS\r", "ERR UNKNOWN COMMAND\r\n"},
    {"EchoText", "ECHO hello world\r", "hello world\r\n"},
    {"EchoKeepsBlanks", "echo  two  spaces \t\r", " two  spaces \t\r\n"},
    {"EchoLowBytes", "ECHO " + allBytesExcept(0x00, 0x7f) + "\r",
     allBytesExcept(0x00, 0x7f) + "\r\n"},
    {"EchoHighBytes", "ECHO " + allBytesExcept(0x80, 0xff) + "\r",
     allBytesExcept(0x80, 0xff) + "\r\n"},
    {"EchoNothing", "ECHO\r", "\r\n"},
    {"EchoDropsLineFeed", "ECHO a\nb\r", "ab\r\n"},
    {"StreamThree", "STREAM 3\r", numberedLines(1, 3)},
    {"StreamZero", "STREAM 0\r", "ERR BAD ARGUMENT\r\n"},
    {"StreamTooMany", "STREAM 100001\r", "ERR BAD ARGUMENT\r\n"},
    {"StreamNegative", "STREAM -1\r", "ERR BAD ARGUMENT\r\n"},
    {"StreamTrailingJunk", "STREAM 2x\r", "ERR BAD ARGUMENT\r\n"},
    {"StreamHuge", "STREAM 99999999999999999999\r", "ERR BAD ARGUMENT\r\n"},
    {"StreamNoCount", "STREAM\r", "ERR BAD ARGUMENT\r\n"},
    {"Bytes", "BYTES\r", everyByteValue()},
    {"BytesWithArgument", "BYTES 1\r", "ERR BAD ARGUMENT\r\n"},
    {"Unknown", "HELLO\r", "ERR UNKNOWN COMMAND\r\n"},
    {"WordMustMatchWhole", "IDX\r", "ERR UNKNOWN COMMAND\r\n"},
    {"EchoWithoutSpace", "ECHOX\r", "ERR UNKNOWN COMMAND\r\n"},
    {"NulInWord", "I\0D\r"s, "ERR UNKNOWN COMMAND\r\n"},
    {"HighByteInWord", "\xc9\x44\r", "ERR UNKNOWN COMMAND\r\n"},
    {"EmptyLineIgnored", "\r", ""},
    {"BlankLineIgnored", " \t \r", ""},
    {"NoCarriageReturnNoAnswer", "ID", ""},
    {"LineFeedsIgnored", "\nI\nD\n\r\n", kId},
    {"LineFeedAloneIsNotALineEnd", "ID\nSTATUS?\r", "ERR UNKNOWN COMMAND\r\n"},
    {"CrLfTerminatedPair", "ID\r\nSTATUS?\r\n", kId + "STATUS READY\r\n"},
    {"AnswersInOrderAroundStream", "ID\rSTREAM 2\rSTATUS?\r",
     kId + numberedLines(1, 2) + "STATUS READY\r\n"},
    {"LongestLineAccepted", "ECHO " + std::string(251, 'x') + "\r", std::string(251, 'x') + "\r\n"},
    {"OverlongLineDiscarded", "ECHO " + std::string(252, 'x') + "\r", "ERR LINE TOO LONG\r\n"},
    {"OverlongTailNotRun", std::string(300, 'x') + "ID\rID\r", "ERR LINE TOO LONG\r\n" + kId},
};

// Whole passes the input in one call, ByteByByte one byte per call with a drain after each, so an
// answer must not depend on how the input was split.
enum class Feeding { Whole, ByteByByte };

const char* feedingName(Feeding feeding) {
    return feeding == Feeding::Whole ? "Whole" : "ByteByByte";
}

/// A reply case fed one way; named after both.
struct ReplyRow {
    std::string name;
    ReplyCase reply;
    Feeding feeding;
};

std::vector<ReplyRow> replyRows() {
    std::vector<ReplyRow> rows;
    for (const ReplyCase& reply : kReplyCases) {
        for (const Feeding feeding : {Feeding::Whole, Feeding::ByteByByte}) {
            // Joins both names, as in "Id_Whole" and "Id_ByteByByte", so that the two runs of a
            // case stay distinct.
            rows.push_back({std::string(reply.name) + "_" + feedingName(feeding), reply, feeding});
        }
    }
    return rows;
}

class ReplyTable : public testing::TestWithParam<ReplyRow> {};

TEST_P(ReplyTable, AnswersExactly) {
    const ReplyCase& row = GetParam().reply;
    CommandInterpreter interpreter;
    std::string out;
    if (GetParam().feeding == Feeding::Whole) {
        interpreter.feed(row.input);
        out += drain(interpreter);
    } else {
        for (const char c : row.input) {
            // The view covers the loop variable and is valid only during this iteration.
            interpreter.feed(std::string_view(&c, 1));
            out += drain(interpreter);
        }
    }
    EXPECT_EQ(out, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, ReplyTable, testing::ValuesIn(replyRows()),
                         test_support::RowName());

// Feeds 160 chunks of 64 KiB, 10 MiB in all, without a CR. The error is answered before any CR
// arrives, and the CR that finally ends the line must not produce a second one.
TEST(InterpreterBounds, EndlessLineWithoutCrKeepsMemoryAndAnswersOnce) {
    CommandInterpreter interpreter;
    const std::size_t before = interpreter.bufferedBytes();
    const std::string chunk(std::size_t{64} * 1024, 'A');
    for (int i = 0; i < 160; ++i) interpreter.feed(chunk);
    // Measured against a fresh interpreter, so the check is on growth and leaves a margin of 64
    // bytes.
    EXPECT_LE(interpreter.bufferedBytes(), before + 64);
    EXPECT_EQ(drain(interpreter), "ERR LINE TOO LONG\r\n");
    interpreter.feed("\rID\r");
    EXPECT_EQ(drain(interpreter), kId);
}

std::string repeated(std::string_view command, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += command;
    return text;
}

// How many commands survive when nobody reads: those whose answers fill the queue plus those that
// wait behind it. It holds for commands that take one queue entry each.
constexpr std::size_t kKept = ReplyQueue::kMaxEntries + CommandInterpreter::kMaxWaitingLines;

TEST(InterpreterBounds, KeepsTakingInputWhileAnswersWaitAndDropsBeyondTheBound) {
    CommandInterpreter interpreter;
    std::vector<LineKind> seen;
    interpreter.setLineObserver([&](LineKind kind, std::string_view) { seen.push_back(kind); });
    // Nobody reads the answers meanwhile.
    interpreter.feed(repeated("BYTES\r", 4000));
    EXPECT_EQ(interpreter.waitingLines(), CommandInterpreter::kMaxWaitingLines);
    // All 4000 answers written out would take 1,032,000 bytes, so this bound fails if answers are
    // expanded before they are read.
    EXPECT_LT(interpreter.bufferedBytes(), 64u * 1024);
    ASSERT_EQ(seen.size(), 4000u);
    // A waiting line is reported as Command as soon as it ends, not when it is finally run.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), LineKind::Command), std::ptrdiff_t{kKept});
    EXPECT_EQ(std::count(seen.begin(), seen.end(), LineKind::Dropped),
              std::ptrdiff_t{4000 - kKept});
    // Each kept command is answered, the waiting ones as the answers drain.
    EXPECT_EQ(drain(interpreter), repeated(everyByteValue(), kKept));
    EXPECT_EQ(interpreter.waitingLines(), 0u);
    interpreter.feed("ID\r");
    EXPECT_EQ(drain(interpreter), kId);
}

// The STATUS? commands fill the queue exactly, so ID, the overlong line and ECHO all have to wait.
// The error for the overlong line must come out between the other two answers, not ahead of them.
TEST(InterpreterBounds, WaitingCommandsKeepTheirOrderAndOverlongLinesTheirAnswer) {
    CommandInterpreter interpreter;
    std::vector<std::pair<LineKind, std::string>> seen;
    interpreter.setLineObserver(
        [&](LineKind kind, std::string_view line) { seen.emplace_back(kind, line); });
    interpreter.feed(repeated("STATUS?\r", ReplyQueue::kMaxEntries) + "ID\r" +
                     std::string(300, 'x') + "\rECHO a\r");
    EXPECT_EQ(interpreter.waitingLines(), 3u);
    EXPECT_EQ(drain(interpreter), repeated("STATUS READY\r\n", ReplyQueue::kMaxEntries) + kId +
                                      "ERR LINE TOO LONG\r\na\r\n");
    ASSERT_EQ(seen.size(), ReplyQueue::kMaxEntries + 3);
    // Index kMaxEntries is ID, so the overlong line is one further. The observer gets its first
    // 256 bytes, not all 300.
    EXPECT_EQ(seen[ReplyQueue::kMaxEntries + 1],
              std::make_pair(LineKind::Overlong, std::string(256, 'x')));
}

TEST(InterpreterBounds, DroppedLinesAreNeitherRunNorAnswered) {
    CommandInterpreter interpreter;
    std::vector<std::pair<LineKind, std::string>> seen;
    interpreter.setLineObserver(
        [&](LineKind kind, std::string_view line) { seen.emplace_back(kind, line); });
    interpreter.feed(repeated("ECHO k\r", kKept) + "ECHO lost\r" + std::string(300, 'y') + "\r");
    ASSERT_EQ(seen.size(), kKept + 2);
    EXPECT_EQ(seen[kKept], std::make_pair(LineKind::Dropped, std::string("ECHO lost")));
    // With no room left, an overlong line is reported as Dropped rather than Overlong, again cut
    // to 256 bytes, and gets no error answer.
    EXPECT_EQ(seen[kKept + 1], std::make_pair(LineKind::Dropped, std::string(256, 'y')));
    EXPECT_EQ(drain(interpreter), repeated("k\r\n", kKept));
}

TEST(InterpreterBounds, DiscardedOutputStopsAnswersButNotTheObserver) {
    CommandInterpreter interpreter;
    std::size_t seen = 0;
    interpreter.setLineObserver([&](LineKind kind, std::string_view) {
        EXPECT_EQ(kind, LineKind::Command);
        ++seen;
    });
    interpreter.feed(repeated("ID\r", kKept));
    // Removes the queued answers and the waiting lines, and keeps later commands from being
    // answered until reset is called.
    interpreter.discardOutput();
    EXPECT_FALSE(interpreter.hasOutput());
    EXPECT_EQ(interpreter.waitingLines(), 0u);
    interpreter.feed(repeated("ID\r", 1000));
    // The 1000 later lines still count as Command: with no answers being kept, none is dropped for
    // lack of room.
    EXPECT_EQ(seen, kKept + 1000);
    EXPECT_FALSE(interpreter.hasOutput());
    interpreter.reset();
    interpreter.feed("ID\r");
    EXPECT_EQ(drain(interpreter), kId);
}

// A numbered line is 40 bytes, so the full answer is 4,000,000 bytes. The test samples the memory
// in use before each read to show that it is built in batches.
TEST(InterpreterBounds, LongStreamIsProducedLazily) {
    CommandInterpreter interpreter;
    interpreter.feed("STREAM 100000\r");
    std::size_t lines = 0;
    std::size_t largest = 0;
    std::string last;
    while (interpreter.hasOutput()) {
        largest = std::max(largest, interpreter.bufferedBytes());
        const std::string_view bytes = interpreter.pendingOutput();
        // Whole lines in each batch are what make the division and the substr below valid.
        ASSERT_EQ(bytes.size() % kNumberedLineLength, 0u);
        lines += bytes.size() / kNumberedLineLength;
        last = bytes.substr(bytes.size() - kNumberedLineLength);
        interpreter.consumeOutput(bytes.size());
    }
    EXPECT_EQ(lines, 100000u);
    EXPECT_EQ(last, "LINE 100000 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n");
    // Allows two batches plus one input line.
    EXPECT_LE(largest, 2 * ReplyQueue::kBatchBytes + CommandInterpreter::kMaxLineLength);
}

TEST(InterpreterBounds, PartialConsumeResumesMidAnswer) {
    CommandInterpreter interpreter;
    interpreter.feed("ECHO abcdef\r");
    // Consumes without looking first. Of "abcdef\r\n" the first two bytes go, and the next read
    // starts at "cdef".
    interpreter.consumeOutput(2);
    EXPECT_EQ(drain(interpreter), "cdef\r\n");
}

TEST(InterpreterBounds, RawBytesRefusedWhenQueueFull) {
    CommandInterpreter interpreter;
    // Each accepted "x" takes an entry of its own, however short, so the loop ends at the first
    // refusal, after kMaxEntries calls.
    while (interpreter.queueRaw("x")) {
    }
    interpreter.feed("ID\r");
    EXPECT_EQ(interpreter.waitingLines(), 1u);
    EXPECT_EQ(drain(interpreter), std::string(ReplyQueue::kMaxEntries, 'x') + kId);
    // Draining has freed the queue. Raw bytes go out as given, with NUL and CR kept and no line
    // end added.
    EXPECT_TRUE(interpreter.queueRaw("\0\r"s));
    EXPECT_EQ(drain(interpreter), "\0\r"s);
}

// If the half line "I" survived the reset, the "D" that follows would complete it and the identity
// would be answered instead of an error.
TEST(InterpreterState, ResetForgetsHalfLineAndAnswers) {
    CommandInterpreter interpreter;
    interpreter.feed("ID\rI");
    interpreter.reset();
    EXPECT_FALSE(interpreter.hasOutput());
    interpreter.feed("D\r");
    EXPECT_EQ(drain(interpreter), "ERR UNKNOWN COMMAND\r\n");
}

// Without a CR the interpreter is still skipping the overlong line. If reset left it so, ID would
// be swallowed as part of that line.
TEST(InterpreterState, ResetEndsOverlongDiscard) {
    CommandInterpreter interpreter;
    interpreter.feed(std::string(300, 'x'));
    interpreter.reset();
    interpreter.feed("ID\r");
    EXPECT_EQ(drain(interpreter), kId);
}

// An empty line is reported as Command although it gets no answer, and text is passed on as typed,
// with its case and control bytes unchanged.
TEST(InterpreterState, ObserverSeesEveryLineEnd) {
    CommandInterpreter interpreter;
    std::vector<std::pair<LineKind, std::string>> seen;
    interpreter.setLineObserver(
        [&](LineKind kind, std::string_view line) { seen.emplace_back(kind, line); });
    interpreter.feed("ID\r\r" + std::string(257, 'x') + "\recho \x01\r");
    const std::vector<std::pair<LineKind, std::string>> expected{
        {LineKind::Command, "ID"},
        {LineKind::Command, ""},
        {LineKind::Overlong, std::string(256, 'x')},
        {LineKind::Command, "echo \x01"},
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace instrument_sim
