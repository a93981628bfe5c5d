/*
 * Runs the instrument program as a child process and checks it from outside: through the pty
 * behind its link, its log, control lines on its standard input, signals and its exit status.
 * Tests on the fixture call start() first and then open a TerminalSide on `link`, as a terminal
 * would. Log lines also serve to keep the two processes in step: a test waits for the line that
 * reports an event before it takes a step that depends on it. The last tests start the program
 * directly, for runs that answer an option or refuse to start.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NumberedLines.h"
#include "RowName.h"
#include "ScratchDir.h"
#include "SimFixture.h"
#include "SimProcess.h"
#include "TerminalSide.h"

namespace instrument_sim {
namespace {

// Rows print as their names.
using test_support::PrintTo;

using namespace std::string_literals;
using test_support::linkTarget;
using test_support::ScratchDir;
using test_support::SimProcess;
using test_support::TerminalSide;

// Spelled out, not built from the interpreter's constant, so that a change to the answer shows up
// here.
const std::string kIdentityLine = "KORVANE VELMORA-SIM,SN 0001,FW 1.0\r\n";

// Both ends are included: 1 to 5000 gives 5000 lines.
std::string numberedLines(std::uint32_t first, std::uint32_t last) {
    std::string lines;
    for (std::uint32_t n = first; n <= last; ++n) appendNumberedLine(lines, n);
    return lines;
}

/// One running program with its link in a scratch directory.
class ProgramTest : public test_support::SimFixture {
protected:
    // A missing line fails the test but does not end it. Where later steps need the line's text,
    // the tests call waitForLine() themselves and assert on it.
    void expectLine(std::string_view prefix) {
        EXPECT_TRUE(sim->waitForLine(prefix).has_value())
            << "no line starting with \"" << prefix << "\" in:\n"
            << sim->transcript();
    }
};

TEST_F(ProgramTest, AnswersIdentityAndLogsTheCommand) {
    start();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(terminal.write("ID\r"));
    EXPECT_EQ(terminal.readUntil("\r\n"), kIdentityLine);
    expectLine(R"(rx "ID")");
}

// A line left in cooked mode would fail this: the tty layer would translate CR and LF, echo input
// or act on control characters such as Ctrl-C and Ctrl-S. BYTES covers the way to the terminal,
// the ECHO commands cover both ways.
TEST_F(ProgramTest, PassesEveryByteValueBothWays) {
    start();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    std::string every;
    for (int value = 0; value < 256; ++value) every += static_cast<char>(value);
    ASSERT_TRUE(terminal.write("BYTES\r"));
    EXPECT_EQ(terminal.readExactly(258), every + "\r\n");

    std::string text;
    for (int value = 0; value < 256; ++value) {
        if (value != '\r' && value != '\n') text += static_cast<char>(value);
    }
    // The 254 values left are split over two commands, 126 and 128 bytes. The 4 extra bytes read
    // below are the CR LF after each answer.
    const std::string low = text.substr(0, 126);
    const std::string high = text.substr(126);
    ASSERT_TRUE(terminal.write("ECHO " + low + "\rECHO " + high + "\r"));
    EXPECT_EQ(terminal.readExactly(low.size() + high.size() + 4), low + "\r\n" + high + "\r\n");
    // A raw string, so the backslashes are literal: the log writes unprintable bytes as \x and two
    // hex digits.
    expectLine(R"(rx "ECHO \x00\x01)");
}

// Both commands arrive in one write. The identity must come after the last numbered line, so a
// later answer never overtakes or splits an earlier one.
TEST_F(ProgramTest, StreamArrivesWholeAndInOrder) {
    start();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(terminal.write("STREAM 5000\rID\r"));
    EXPECT_EQ(terminal.readExactly(5000 * kNumberedLineLength + kIdentityLine.size()),
              numberedLines(1, 5000) + kIdentityLine);
}

// The answer cannot drain, so a program that blocked while writing to the line would never get to
// the control line. The unplug must be taken and logged with most of the stream still unsent.
TEST_F(ProgramTest, StaysResponsiveWhileTheReaderStalls) {
    start();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    // Far more than a pty buffers, and the terminal reads none of it.
    ASSERT_TRUE(terminal.write("STREAM 100000\r"));
    expectLine(R"(rx "STREAM 100000")");
    ASSERT_TRUE(sim->control("unplug"));
    expectLine("unplugged");
    EXPECT_TRUE(terminal.waitForHangUp());
}

TEST_F(ProgramTest, UnplugAndReplugByControlLines) {
    start();
    TerminalSide before(link);
    ASSERT_TRUE(before.valid());
    ASSERT_TRUE(sim->control("unplug"));
    expectLine("unplugged");
    EXPECT_TRUE(before.waitForHangUp());
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    // The link is gone, so a terminal that tries to open it finds nothing, as with a device that
    // was pulled out.
    EXPECT_FALSE(TerminalSide(link).valid());

    ASSERT_TRUE(sim->control("replug"));
    const auto replugged = sim->waitForLine("replugged ");
    ASSERT_TRUE(replugged.has_value()) << sim->transcript();
    // "replugged " is 10 characters long; what follows is the path of the new pty, and the link
    // must already point to it when the line is logged.
    EXPECT_EQ(linkTarget(link), replugged->substr(10));
    TerminalSide after(link);
    ASSERT_TRUE(after.valid());
    ASSERT_TRUE(after.write("STATUS?\r"));
    EXPECT_EQ(after.readUntil("\r\n"), "STATUS READY\r\n");
}

TEST_F(ProgramTest, UnplugAndReplugBySignals) {
    start();
    TerminalSide before(link);
    ASSERT_TRUE(before.valid());
    sim->signal(SIGUSR1);
    expectLine("unplugged");
    EXPECT_TRUE(before.waitForHangUp());
    sim->signal(SIGUSR2);
    expectLine("replugged /dev/");
    TerminalSide after(link);
    ASSERT_TRUE(after.valid());
    ASSERT_TRUE(after.write("ID\r"));
    EXPECT_EQ(after.readUntil("\r\n"), kIdentityLine);
}

// Without an unplug first, the program has to close the old line itself. The new pty has another
// path than `slave`, the one the program reported at its start, and the terminal still holding the
// old one sees a hang-up.
TEST_F(ProgramTest, ReplugWhilePluggedHangsUpTheOldLine) {
    start();
    TerminalSide before(link);
    ASSERT_TRUE(before.valid());
    ASSERT_TRUE(sim->control("replug"));
    const auto replugged = sim->waitForLine("replugged ");
    ASSERT_TRUE(replugged.has_value()) << sim->transcript();
    EXPECT_NE(replugged->substr(10), slave);
    EXPECT_TRUE(before.waitForHangUp());
}

TEST_F(ProgramTest, TerminalMayCloseAndOpenAgain) {
    start();
    {
        TerminalSide first(link);
        ASSERT_TRUE(first.valid());
        ASSERT_TRUE(first.write("ID\r"));
        EXPECT_EQ(first.readUntil("\r\n"), kIdentityLine);
    }
    // Waiting here makes sure that the program has noticed the close before the line is opened
    // again; otherwise it might see no gap between the two terminals.
    expectLine("terminal side closed");
    TerminalSide second(link);
    ASSERT_TRUE(second.valid());
    ASSERT_TRUE(second.write("ID\r"));
    EXPECT_EQ(second.readUntil("\r\n"), kIdentityLine);
}

// The first terminal leaves with nearly all of its answer unread. Both the queued answer and what
// the pty still buffers must be dropped, or the second terminal's first line would be a numbered
// line and not the status.
TEST_F(ProgramTest, AnswersForAClosedTerminalDoNotReachTheNextOne) {
    start();
    {
        TerminalSide first(link);
        ASSERT_TRUE(first.valid());
        ASSERT_TRUE(first.write("STREAM 100000\r"));
        expectLine(R"(rx "STREAM 100000")");
    }
    expectLine("terminal side closed");
    TerminalSide second(link);
    ASSERT_TRUE(second.valid());
    // The command is written only after the program has seen the new terminal, so it cannot be
    // taken for leftover input of the first one.
    expectLine("terminal side opened");
    ASSERT_TRUE(second.write("STATUS?\r"));
    EXPECT_EQ(second.readUntil("\r\n"), "STATUS READY\r\n");
}

TEST_F(ProgramTest, SendWritesRawBytes) {
    start();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(sim->control("send 00 0d 0a ff"));
    expectLine("queued 4 bytes");
    // The s suffix keeps the length in the literal. As a plain C string it would end at its
    // leading zero byte and compare as empty.
    EXPECT_EQ(terminal.readExactly(4), "\0\r\n\xff"s);
    // Bytes are given as pairs of hex digits, so a single digit is refused.
    ASSERT_TRUE(sim->control("send 0"));
    expectLine("error: ");
    ASSERT_TRUE(sim->control("unplug"));
    expectLine("unplugged");
    // The bytes are well formed this time; the error is that there is no line to send them on.
    ASSERT_TRUE(sim->control("send 41"));
    expectLine("error: unplugged");
}

// Nothing is sent on the line here: the program has to notice a change of the termios settings by
// itself and log the new ones.
TEST_F(ProgramTest, ReportsLineSettingsTheTerminalSets) {
    start();
    expectLine("line: 38400 baud");
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    termios attributes{};
    ASSERT_EQ(tcgetattr(terminal.fd(), &attributes), 0);
    cfsetspeed(&attributes, B9600);
    attributes.c_cflag |= CSTOPB | CMSPAR;
    ASSERT_EQ(tcsetattr(terminal.fd(), TCSANOW, &attributes), 0);
    expectLine(
        "line: 9600 baud, 2 stop bits, space parity, no flow control, data bits and parity "
        "enable: not kept by a pty");

    // 250000 has no B constant among the Linux termios speeds, so it cannot be set with
    // cfsetspeed. The stop bits and parity set before must survive the change of speed.
    ASSERT_TRUE(test_support::setCustomSpeed(terminal.fd(), 250000));
    expectLine("line: 250000 baud, 2 stop bits, space parity");
}

// The flood may already be running when the terminal opens the line, so the first bytes read can
// be the tail of a line. The check starts at the first "LINE " found and covers the whole lines
// after it.
TEST_F(ProgramTest, FloodKeepsAnsweringBetweenLines) {
    start({"--flood"});
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    const std::string flood = terminal.readExactly(std::size_t{64} * 1024);
    ASSERT_EQ(flood.size(), 64u * 1024);
    const std::size_t start = flood.find("LINE ");
    ASSERT_NE(start, std::string::npos);
    // Rounds down to whole lines: the division drops the partial line at the end of what was read.
    const std::size_t whole = (flood.size() - start) / kNumberedLineLength * kNumberedLineLength;
    // The six digits after "LINE " are the number of the first whole line; the expected text
    // counts on from there.
    const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(flood.substr(start + 5, 6)));
    EXPECT_EQ(
        flood.substr(start, whole),
        numberedLines(first, first + static_cast<std::uint32_t>(whole / kNumberedLineLength) - 1));

    ASSERT_TRUE(terminal.write("ID\r"));
    // The pattern begins with the CR LF of the line before, so the answer counts only when it
    // starts on a line of its own and not inside a flood line.
    const std::string more = terminal.readUntil("\r\n" + kIdentityLine, 16 << 20);
    ASSERT_TRUE(std::string_view(more).ends_with(kIdentityLine));
}

TEST_F(ProgramTest, RateSendsNumberedLines) {
    start({"--rate", "20000", "--quiet"});
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    const std::string text = terminal.readExactly(2000);
    ASSERT_EQ(text.size(), 2000u);
    for (const char c : text) {
        EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\r' || c == '\n');
    }
    // The end of one line directly followed by the start of the next: at this rate the bytes go
    // out in small pieces, which must still join without a gap. The numbers are not checked, as
    // the first line read is not known.
    EXPECT_NE(text.find("ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nLINE "), std::string::npos);
}

// The transcript is compared as a whole once the program has ended, so a line about the command,
// the line settings or the terminal opening would fail the test too.
TEST_F(ProgramTest, QuietLogsNoCommands) {
    start({"--quiet"});
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(terminal.write("ID\r"));
    EXPECT_EQ(terminal.readUntil("\r\n"), kIdentityLine);
    ASSERT_TRUE(sim->control("quit"));
    EXPECT_EQ(sim->waitForExit(), 0);
    EXPECT_EQ(sim->transcript(), "ready " + slave + "\n");
    sim.reset();
}

// Only with --stdin-eof-quits does the end of standard input stop the program; the EndOfInput case
// below covers that.
TEST_F(ProgramTest, EndOfInputAloneDoesNotStopIt) {
    start();
    sim->closeInput();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(terminal.write("ID\r"));
    EXPECT_EQ(terminal.readUntil("\r\n"), kIdentityLine);
}

struct StopCase {
    const char* name;
    std::vector<std::string> extra;
    int signal;               ///< 0: control line "quit"; -1: close standard input
    int status = 0;           ///< the exit status expected
    bool untilEnded = false;  ///< the signal is sent again and again until the program has ended
};

// Whether `pid`, a child, has ended; it is left for waitpid to reap.
bool hasEnded(pid_t pid) {
    // Zeroed because waitid also returns 0 when WNOHANG finds no child that has ended; si_pid then
    // stays 0 and the comparison tells the two apart. WNOWAIT keeps the ended child as a zombie,
    // so its pid cannot pass to another process while signals are still being sent to it.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

/// A signal whose default action would end the program: it removes its link first, then
/// reports the signal in its exit status.
StopCase endedBy(const char* name, int number) {
    // The status a shell reports for a signal death: SIGHUP is 1, so 129 is expected. SIGTERM and
    // SIGINT are ordinary ways to stop and expect 0.
    return StopCase{name, {}, number, 128 + number};
}

// ProgramTest already brings gtest's Test base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class ProgramStops : public ProgramTest, public testing::WithParamInterface<StopCase> {};

// The terminal stays open over the stop, so the hang-up at the end shows that the program's side
// of the line is closed, and the link must be gone whichever way the program was stopped.
TEST_P(ProgramStops, CleanlyAndRemovesTheLink) {
    const StopCase& row = GetParam();
    start(row.extra);
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    if (row.signal > 0) {
        sim->signal(row.signal);
        // Bounded, in case it never ends: the wait below then fails the test.
        for (int i = 0; row.untilEnded && i < 1'000'000 && !hasEnded(sim->pid()); ++i)
            sim->signal(row.signal);
    } else if (row.signal == 0) {
        ASSERT_TRUE(sim->control("quit"));
    } else {
        sim->closeInput();
    }
    EXPECT_EQ(sim->waitForExit(), row.status) << sim->transcript();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(terminal.waitForHangUp());
    sim.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramStops,
    testing::Values(
        StopCase{"Quit", {}, 0}, StopCase{"Sigterm", {}, SIGTERM}, StopCase{"Sigint", {}, SIGINT},
        StopCase{"EndOfInput", {"--stdin-eof-quits"}, -1},
        StopCase{"SigtermWhileFlooding", {"--flood"}, SIGTERM}, endedBy("Sighup", SIGHUP),
        endedBy("Sigquit", SIGQUIT), endedBy("Sigalrm", SIGALRM), endedBy("Sigvtalrm", SIGVTALRM),
        endedBy("Sigprof", SIGPROF), endedBy("Sigxcpu", SIGXCPU), endedBy("Sigxfsz", SIGXFSZ),
        endedBy("Sigpoll", SIGPOLL), endedBy("Sigpwr", SIGPWR), endedBy("Sigstkflt", SIGSTKFLT),
        endedBy("Sigrtmin", SIGRTMIN), endedBy("Sigrtmax", SIGRTMAX),
        StopCase{"SighupWhileFlooding", {"--flood"}, SIGHUP, 128 + SIGHUP},
        // Those after the first arrive while it winds up, and after it puts the default
        // actions back.
        StopCase{"SigtermsUntilItHasEnded", {}, SIGTERM, 0, true},
        StopCase{"SigintsUntilItHasEnded", {}, SIGINT, 0, true}),
    test_support::RowName());

// The link's name may be as long as a file name may be: the temporary name it is made under
// first does not add to it.
struct LinkName {
    const char* name;
    std::size_t length;
};

class LongLinkName : public ProgramTest, public testing::WithParamInterface<LinkName> {};

// NAME_MAX is 255 on Linux. A temporary name made by adding a suffix would fit some of these
// lengths and fail with ENAMETOOLONG on others: 245 leaves room for 10 more characters, 250 for 5
// and 255 for none.
TEST_P(LongLinkName, IsPublishedAndRemoved) {
    link = dir.file(std::string(GetParam().length, 'v'));
    start();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    sim->signal(SIGTERM);
    EXPECT_EQ(sim->waitForExit(), 0) << sim->transcript();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    sim.reset();
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLinkName,
                         testing::Values(LinkName{"Of245", 245}, LinkName{"Of250", 250},
                                         LinkName{"OfNameMax", NAME_MAX}),
                         test_support::RowName());

// --help and --version answer on standard output; when it cannot take the answer, that is
// an error, said on standard error, and nothing is started.
struct Answer {
    const char* name;
    const char* option;
    const char* standardOutput;  ///< a file to open it on; nullptr: closed
};

class AnswerNotTaken : public testing::TestWithParam<Answer> {};

// A write to /dev/full fails with ENOSPC and one to a closed descriptor with EBADF, which gives
// the two reasons expected. A closed output must be reported here although the program puts
// /dev/null on closed descriptors when it serves a line: written there, the answer would vanish
// and the status would be 0.
TEST_P(AnswerNotTaken, IsAnErrorOfStatusOne) {
    const Answer& row = GetParam();
    test_support::SpawnOptions options;
    if (row.standardOutput != nullptr) {
        options.standardOutputFile = row.standardOutput;
    } else {
        options.closedDescriptors = {STDOUT_FILENO};
    }
    SimProcess sim({row.option}, options);
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.waitForExit(), 1) << sim.transcript();
    const std::string reason =
        row.standardOutput != nullptr ? "No space left on device" : "Bad file descriptor";
    EXPECT_EQ(sim.transcript(),
              "velmora-instrument: cannot write to standard output: " + reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, AnswerNotTaken,
                         testing::Values(Answer{"HelpOnAFullDevice", "--help", "/dev/full"},
                                         Answer{"HelpOnAClosedOutput", "--help", nullptr},
                                         Answer{"VersionOnAFullDevice", "--version", "/dev/full"},
                                         Answer{"VersionOnAClosedOutput", "--version", nullptr}),
                         test_support::RowName());

// VELMORA_VERSION has to be a string literal from the build, as it is joined to its neighbours at
// compile time.
TEST(ProgramVersion, IsTheProjectsOnOneLine) {
    SimProcess sim({"--version"});
    EXPECT_EQ(sim.waitForExit(), 0);
    EXPECT_EQ(sim.transcript(), "velmora-instrument " VELMORA_VERSION "\n");
}

// Bad arguments end with status 2, a failure to set up with 1. The file holds the 4 bytes of
// "keep", so its size shows that it was neither replaced by the link nor emptied.
TEST(ProgramRefuses, BadArgumentsAndAFileAtTheLinkPath) {
    {
        SimProcess sim({"--rate", "0"});
        EXPECT_EQ(sim.waitForExit(), 2);
    }
    ScratchDir dir;
    const std::string path = dir.file("ttyV0");
    std::ofstream(path) << "keep";
    SimProcess sim({"--link", path});
    EXPECT_EQ(sim.waitForExit(), 1);
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

}  // namespace
}  // namespace instrument_sim
