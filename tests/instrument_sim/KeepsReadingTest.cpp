// The instrument keeps reading its line while answers wait, as a device on a line without
// flow control must: the terminal's writes always drain, however little of the answers it
// reads. Each test plays the terminal's poll tick: write one command whole, then read at most
// one receive buffer's worth of what has arrived, never waiting for it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "CommandInterpreter.h"
#include "ReplyQueue.h"
#include "RowName.h"
#include "SimFixture.h"
#include "SimProcess.h"
#include "TerminalSide.h"

namespace instrument_sim {
namespace {

// Rows print as their names.
using test_support::PrintTo;

using test_support::Clock;
using test_support::kPatience;
using test_support::remainingMs;
using test_support::SimProcess;
using test_support::TerminalSide;

// What the terminal's tick reads at most per tick.
constexpr std::size_t kReceiveBuffer = 256;

/// Writes all of `bytes` as the tick's FT_Write (no write timeout) does, but through poll():
/// false when the line takes none of it for kPatience, far longer than any tick. That is a
/// write that would block the terminal for good. The instrument's log is read meanwhile, so
/// a full log pipe cannot be what stops it.
bool writeAsTheTickDoes(int fd, std::string_view bytes, SimProcess& sim) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
        const Clock::time_point deadline = Clock::now() + kPatience;
        for (;;) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {sim.logFd(), POLLIN, 0}};
            if (poll(fds, 2, remainingMs(deadline)) <= 0) return false;
            if (fds[1].revents != 0) sim.drainLog();
            if (fds[0].revents != 0) break;
        }
    }
    return true;
}

/// The rest of the tick: takes what has arrived, at most one receive buffer, never waiting.
void readAsTheTickDoes(int fd) {
    char buffer[kReceiveBuffer];
    [[maybe_unused]] const ssize_t count = ::read(fd, buffer, sizeof buffer);
}

struct FloodCase {
    const char* name;
    std::string first;     ///< the command typed first
    std::string repeated;  ///< then sent again by Enter, `times` times
    int times;
    /// Every command but the first is dropped once answers and waiting commands reach their
    /// bounds: the first answer is far longer than the terminal reads meanwhile.
    bool fillsTheQueue;
};

class KeepsReading : public test_support::SimFixtureWithRows<FloodCase> {};

TEST_P(KeepsReading, EveryWriteOfTheTerminalCompletes) {
    const FloodCase& row = GetParam();
    start();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());

    ASSERT_TRUE(writeAsTheTickDoes(terminal.fd(), row.first + "\r", *sim));
    for (int i = 0; i < row.times; ++i) {
        readAsTheTickDoes(terminal.fd());
        ASSERT_TRUE(writeAsTheTickDoes(terminal.fd(), row.repeated + "\r", *sim))
            << "write " << i + 1 << " of " << row.times << " never completed";
    }

    // Every line that arrives is logged once: taken (rx ...) or dropped.
    const int commands = row.times + 1;
    int dropped = 0;
    for (int i = 0; i < commands;) {
        const auto line = sim->waitForLine("");
        ASSERT_TRUE(line.has_value()) << i << " of " << commands << " lines:\n"
                                      << sim->transcript();
        if (line->starts_with("line: ")) continue;  // the terminal set its line up
        ++i;
        if (line->starts_with("dropped ")) {
            ++dropped;
        } else {
            EXPECT_TRUE(line->starts_with("rx ")) << *line;
        }
    }
    if (row.fillsTheQueue) {
        const int kept =
            static_cast<int>(ReplyQueue::kMaxEntries + CommandInterpreter::kMaxWaitingLines);
        EXPECT_EQ(dropped, commands - kept);
    }

    // Still the instrument it was: a new terminal on the line gets its answers.
    terminal.close();
    ASSERT_TRUE(sim->waitForLine("terminal side closed").has_value()) << sim->transcript();
    TerminalSide next(link);
    ASSERT_TRUE(next.valid());
    ASSERT_TRUE(next.write("ID\r"));
    EXPECT_EQ(next.readUntil("\r\n"), std::string(CommandInterpreter::kIdentity) + "\r\n");
}

const std::string kLongCommand(2000, 'X');

INSTANTIATE_TEST_SUITE_P(
    Floods, KeepsReading,
    testing::Values(
        FloodCase{"StreamThenEnter2000Times", "STREAM 100000", "STREAM 100000", 2000, true},
        FloodCase{"StreamThenLongCommand200Times", "STREAM 100000", kLongCommand, 200, true},
        FloodCase{"StreamThenId10000Times", "STREAM 100000", "ID", 10000, true},
        FloodCase{"LongCommand200Times", kLongCommand, kLongCommand, 200, false}),
    test_support::RowName());

}  // namespace
}  // namespace instrument_sim
