/*
 * Checks Pacer, which turns elapsed time into a number of bytes that may be sent, and Transmitter,
 * which merges command answers with background lines. The tests pass in every time point
 * themselves, so nothing sleeps and the expected counts are exact. A Pacer is restarted at kT0,
 * asked for an allowance and told what was spent; a Transmitter offers bytes through next() and
 * moves on by what consume() reports.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "CommandInterpreter.h"
#include "NumberedLines.h"
#include "Pacer.h"
#include "RowName.h"
#include "Transmitter.h"

namespace instrument_sim {
namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Well past the clock's epoch, so a test can also ask about a time before the start.
const Clock::time_point kT0 = Clock::time_point() + 1000h;

// 873 bytes a second is 8.73 per 10 ms tick. The fraction has to carry over between ticks:
// dropping it would give 8 * 100 = 800 bytes after the first second, not 873.
TEST(Pacer, SpendingEverythingOffered10msApartAveragesTheRate) {
    Pacer pacer(873);
    pacer.restart(kT0);
    std::size_t sent = 0;
    for (int tick = 1; tick <= 200; ++tick) {
        const std::size_t allowed = pacer.allowance(kT0 + tick * 10ms);
        pacer.spend(allowed);
        sent += allowed;
        if (tick == 100) {
            EXPECT_EQ(sent, 873u);
        }
    }
    EXPECT_EQ(sent, 2 * 873u);
}

// Unused time counts for a tenth of a second at most: 87 bytes are allowed after 10 s, not 8730.
// Without that cap a reader that stalled would get a burst afterwards.
TEST(Pacer, ForgivesTimeTheReaderDidNotUse) {
    Pacer pacer(873);
    pacer.restart(kT0);
    EXPECT_EQ(pacer.allowance(kT0 + 10s), 87u);
    pacer.spend(87);
    EXPECT_EQ(pacer.allowance(kT0 + 10s), 0u);
    EXPECT_EQ(pacer.allowance(kT0 + 11s), 87u);
}

TEST(Pacer, NothingBeforeTheStart) {
    Pacer pacer(1000);
    pacer.restart(kT0);
    EXPECT_EQ(pacer.allowance(kT0), 0u);
    EXPECT_EQ(pacer.allowance(kT0 - 1s), 0u);
}

struct StepCase {
    const char* name;
    std::uint32_t rate;
    std::size_t step;
    Clock::duration wait;
};

class PacerStep : public testing::TestWithParam<StepCase> {};

// The wait is step / rate rounded up to a whole nanosecond: 17 / 873 s is 19473081.3 ns, so
// 19473082. Rounded down, the wake-up would come just before the step is due and find too little
// allowed.
TEST_P(PacerStep, WakesWhenAStepIsDue) {
    const StepCase& row = GetParam();
    Pacer pacer(row.rate);
    pacer.restart(kT0);
    EXPECT_EQ(pacer.wakeStep(), row.step);
    EXPECT_EQ(pacer.timeToNextStep(kT0), row.wait);
    EXPECT_GE(pacer.allowance(kT0 + row.wait), row.step);
    EXPECT_EQ(pacer.timeToNextStep(kT0 + row.wait), Clock::duration::zero());
}

INSTANTIATE_TEST_SUITE_P(Rates, PacerStep,
                         testing::Values(StepCase{"OneBytePerSecond", 1, 1, 1s},
                                         StepCase{"Slow", 30, 1, 33333334ns},
                                         StepCase{"Demo", 873, 17, 19473082ns},
                                         StepCase{"Fast", 1'000'000, 4096, 4096us}),
                         test_support::RowName());

// 72,000 ticks of 50 ms make an hour. The total of 3.6e11 bytes does not fit 32 bits, and the hour
// in nanoseconds times the rate, 3.6e20, does not fit 64. Each tick is worth 5,000,000 bytes, half
// the bound checked below, so none are forfeited.
TEST(Pacer, HighRateForAnHourDoesNotOverflow) {
    constexpr std::uint32_t kRate = 100'000'000;
    Pacer pacer(kRate);
    pacer.restart(kT0);
    std::uint64_t sent = 0;
    for (int tick = 1; tick <= 72'000; ++tick) {
        const std::size_t allowed = pacer.allowance(kT0 + tick * 50ms);
        ASSERT_LE(allowed, kRate / 10);
        pacer.spend(allowed);
        sent += allowed;
    }
    EXPECT_EQ(sent, std::uint64_t{kRate} * 3600);
}

// Plays a write that accepts at most `most` bytes. The bytes are copied before consume() is
// called, so the result does not depend on what next() returned staying valid.
std::string take(Transmitter& transmitter, Clock::time_point now, std::size_t most) {
    std::string out(transmitter.next(now).substr(0, most));
    transmitter.consume(out.size());
    return out;
}

TEST(Transmitter, AnswersOnlyWithoutBackground) {
    CommandInterpreter interpreter;
    Transmitter transmitter(interpreter, Background::None, 0);
    EXPECT_TRUE(transmitter.next(kT0).empty());
    interpreter.feed("ECHO abc\r");
    EXPECT_EQ(take(transmitter, kT0, 2), "ab");
    EXPECT_EQ(take(transmitter, kT0, 100), "c\r\n");
    EXPECT_TRUE(transmitter.next(kT0).empty());
    EXPECT_FALSE(transmitter.waitHint(kT0).has_value());
}

TEST(Transmitter, FloodNumbersLinesWithoutGaps) {
    CommandInterpreter interpreter;
    Transmitter transmitter(interpreter, Background::Flood, 0);
    std::string out;
    while (out.size() < std::size_t{3} * 4096) out += take(transmitter, kT0, 1000);
    std::string expected;
    for (std::uint32_t n = 1; expected.size() < out.size(); ++n) appendNumberedLine(expected, n);
    EXPECT_EQ(out, expected.substr(0, out.size()));
}

// Taking 10 bytes leaves a batch half sent. The answer queued then must wait for the batch's end,
// which falls on a line boundary, and the numbering goes on after it with no line lost or
// repeated.
TEST(Transmitter, AnswerWaitsForTheBackgroundBatchToEnd) {
    CommandInterpreter interpreter;
    Transmitter transmitter(interpreter, Background::Flood, 0);
    const std::string head = take(transmitter, kT0, 10);
    interpreter.feed("STATUS?\r");
    const std::string rest(transmitter.next(kT0));
    transmitter.consume(rest.size());
    EXPECT_EQ((head + rest).size() % kNumberedLineLength, 0u);
    EXPECT_EQ(take(transmitter, kT0, 100), "STATUS READY\r\n");
    std::string resumed;
    appendNumberedLine(resumed,
                       static_cast<std::uint32_t>((head + rest).size() / kNumberedLineLength + 1));
    EXPECT_EQ(take(transmitter, kT0, kNumberedLineLength), resumed);
}

TEST(Transmitter, RateLimitsBackgroundButNotAnswers) {
    CommandInterpreter interpreter;
    Transmitter transmitter(interpreter, Background::Rate, 873);
    transmitter.restart(kT0);
    EXPECT_TRUE(transmitter.next(kT0).empty());
    ASSERT_TRUE(transmitter.waitHint(kT0).has_value());
    EXPECT_GT(*transmitter.waitHint(kT0), Clock::duration::zero());

    interpreter.feed("ID\r");
    // With an answer ready there is something to send at once, so no wait is hinted even though
    // the background is not due.
    EXPECT_FALSE(transmitter.waitHint(kT0).has_value());
    EXPECT_EQ(take(transmitter, kT0, 1000), std::string(CommandInterpreter::kIdentity) + "\r\n");

    std::string out;
    // The answer sent above is not charged to the pacer: the background still gets its full 873
    // bytes in this second.
    for (int tick = 1; tick <= 100; ++tick) out += take(transmitter, kT0 + tick * 10ms, 100000);
    EXPECT_EQ(out.size(), 873u);
    std::string expected;
    for (std::uint32_t n = 1; expected.size() < out.size(); ++n) appendNumberedLine(expected, n);
    EXPECT_EQ(out, expected.substr(0, out.size()));
}

// The first 5 bytes are "LINE ", so without the drop the next bytes would begin with the line's
// number.
TEST(Transmitter, RestartDropsHalfSentBatch) {
    CommandInterpreter interpreter;
    Transmitter transmitter(interpreter, Background::Flood, 0);
    take(transmitter, kT0, 5);
    transmitter.restart(kT0);
    const std::string line = take(transmitter, kT0, kNumberedLineLength);
    EXPECT_EQ(line.substr(0, 5), "LINE ");
}

}  // namespace
}  // namespace instrument_sim
