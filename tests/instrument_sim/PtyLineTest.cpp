/*
 * Drives a PtyLine from both ends: the tests read and write its master descriptor directly, and
 * open the slave through the published symbolic link with a TerminalSide, as a terminal program
 * would. The fixture gives each test its own scratch directory and a link path in it, so the state
 * a test checks is mostly what lies at that path after plug, unplug or destruction. The later
 * cases set terminal modes on the slave and read them back through the master. Two parameterized
 * fixtures reuse the same setup for blocked folders and for line settings.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "LineSettings.h"
#include "PtyLine.h"
#include "RowName.h"
#include "ScratchDir.h"
#include "TerminalSide.h"

namespace instrument_sim {
namespace {

// Rows print as their names.
using test_support::PrintTo;

using test_support::linkTarget;
using test_support::ScratchDir;
using test_support::TerminalSide;

// GoogleTest builds a new fixture object for each test, so no link or pty is carried over from one
// test to the next.
class PtyLineTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a path built on
    // an empty directory name.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // Collects until at least count bytes have come. Each wait lasts up to 20 seconds; a timeout,
    // a hang-up without data or a read error ends the loop early, and the short string then fails
    // the caller's comparison. It can also return more than count, since one read takes up to 256
    // bytes, so surplus output fails an exact comparison too.
    std::string masterReceives(PtyLine& line, std::size_t count) {
        std::string received;
        char buffer[256];
        while (received.size() < count) {
            pollfd waiting{line.masterFd(), POLLIN, 0};
            if (poll(&waiting, 1, 20000) <= 0) break;
            const ssize_t got = read(line.masterFd(), buffer, sizeof buffer);
            if (got <= 0) break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        return received;
    }

    ScratchDir dir;
    // Must stay declared after dir: members are initialized in declaration order, and this
    // initializer calls into dir.
    std::string link = dir.file("ttyV0");
};

TEST_F(PtyLineTest, PublishesTheSlaveAndPassesEveryByteBothWays) {
    PtyLine line(link);
    const std::string slave = line.plug();
    EXPECT_EQ(linkTarget(link), slave);

    // Left as found: the line must already be raw before the terminal sets any mode.
    TerminalSide terminal(link, TerminalSide::Mode::AsFound);
    ASSERT_TRUE(terminal.valid()) << std::strerror(terminal.openError());
    std::string every;
    // All 256 values matter because a line that is not raw acts on some of them: 0x03 would raise
    // an interrupt, 0x04 would end input, and 0x0d would arrive as 0x0a.
    for (int value = 0; value < 256; ++value) every += static_cast<char>(value);
    ASSERT_EQ(write(line.masterFd(), every.data(), every.size()), 256);
    EXPECT_EQ(terminal.readExactly(256), every);
    ASSERT_TRUE(terminal.write(every));
    EXPECT_EQ(masterReceives(line, 256), every);
}

TEST_F(PtyLineTest, LeavesOnlyTheLinkInItsDirectory) {
    PtyLine line(link);
    line.plug();
    // The second call replaces a link that already exists, which is the case where a helper name
    // could be left beside it.
    line.plug();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"ttyV0"});
}

TEST_F(PtyLineTest, UnplugHangsUpTheTerminalAndRemovesTheLink) {
    PtyLine line(link);
    line.plug();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    line.unplug();
    EXPECT_FALSE(line.plugged());
    EXPECT_TRUE(terminal.waitForHangUp());
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    TerminalSide late(link);
    EXPECT_FALSE(late.valid());
}

TEST_F(PtyLineTest, ReplugWhilePluggedRepointsTheLinkToANewSlave) {
    PtyLine line(link);
    const std::string first = line.plug();
    TerminalSide old(link);
    ASSERT_TRUE(old.valid());
    const std::string second = line.plug();
    // The old terminal still holds the first slave open, so its number cannot be given out again
    // and the two names must differ.
    EXPECT_NE(first, second);
    EXPECT_EQ(linkTarget(link), second);
    EXPECT_TRUE(old.waitForHangUp());
    TerminalSide fresh(link);
    ASSERT_TRUE(fresh.valid());
    // Shows that masterFd() now belongs to the second pty: a byte written to the new slave has to
    // come out of it.
    ASSERT_TRUE(fresh.write("x"));
    EXPECT_EQ(masterReceives(line, 1), "x");
}

TEST_F(PtyLineTest, NextTerminalGetsNoneOfWhatTheLastOneLeftUnread) {
    PtyLine line(link);
    line.plug();
    {
        // The inner scope closes the first terminal with five bytes still unread, before anything
        // is discarded.
        TerminalSide first(link);
        ASSERT_TRUE(first.valid());
        ASSERT_EQ(write(line.masterFd(), "stale", 5), 5);
    }
    // Has to come after the first terminal has closed and before "M" is written. Were the old
    // bytes kept, the one-byte read below would return "s" from "stale".
    line.discardUnread();
    TerminalSide second(link);
    ASSERT_TRUE(second.valid());
    ASSERT_EQ(write(line.masterFd(), "M", 1), 1);
    EXPECT_EQ(second.readExactly(1), "M");
}

TEST_F(PtyLineTest, ReplacesAStaleLink) {
    // A symbolic link may point to a target that does not exist, so this leaves a dangling link at
    // the path.
    std::filesystem::create_symlink("/dev/pts/does-not-exist", link);
    PtyLine line(link);
    EXPECT_EQ(linkTarget(link), line.plug());
}

TEST_F(PtyLineTest, RefusesToReplaceAFile) {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before plug() meets it.
    std::ofstream(link) << "keep me";
    PtyLine line(link);
    EXPECT_THROW(line.plug(), std::system_error);
    EXPECT_FALSE(line.plugged());
    std::ifstream in(link);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

TEST_F(PtyLineTest, CreatesTheMissingFoldersOfItsLink) {
    const std::string nested = dir.file("a/b/c/ttyV0");
    PtyLine line(nested);
    EXPECT_EQ(linkTarget(nested), line.plug());
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
}

struct FolderCase {
    const char* name;
    const char* blocker;  ///< made a plain file
    const char* link;
    const char* named;  ///< the folder the message names
};

// Takes WithParamInterface rather than TestWithParam, because PtyLineTest already brings in
// testing::Test and a second copy of that base would be ambiguous.
class PtyLineFolder : public PtyLineTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(PtyLineFolder, ThatCannotBeMadeIsNamed) {
    const FolderCase& row = GetParam();
    // Makes the folders above the blocker, not the blocker itself. For "a/b" that is "a"; for
    // "velmora" it is the scratch directory, which exists already, and the call changes nothing.
    std::filesystem::create_directories(std::filesystem::path(dir.file(row.blocker)).parent_path());
    std::ofstream(dir.file(row.blocker)) << "in the way";
    PtyLine line(dir.file(row.link));
    try {
        line.plug();
        ADD_FAILURE() << "plugged";
    } catch (const std::system_error& error) {
        const std::string message = error.what();
        // The message names the folder that was needed, not the file in the way: with "a" as a
        // plain file and "a/b/ttyV0" as the link, it must hold the path of "a/b".
        EXPECT_NE(message.find(dir.file(row.named) + " for the link"), std::string::npos)
            << message;
        // The name of a temporary link would mean nothing to the user, so it must not show up in
        // the message.
        EXPECT_EQ(message.find(".tmp-"), std::string::npos) << message;
    }
    EXPECT_FALSE(line.plugged());
}

INSTANTIATE_TEST_SUITE_P(
    Blocked, PtyLineFolder,
    testing::Values(FolderCase{"FileAsTheFolder", "velmora", "velmora/ttyV0", "velmora"},
                    FolderCase{"FileAboveTheFolder", "a", "a/b/ttyV0", "a/b"},
                    FolderCase{"FileDeeperDown", "a/b", "a/b/c/d/ttyV0", "a/b/c/d"}),
    test_support::RowName());

TEST_F(PtyLineTest, DestructorRemovesOnlyItsOwnLink) {
    {
        PtyLine line(link);
        line.plug();
    }
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    {
        PtyLine line(link);
        line.plug();
        // Someone else has taken the path over since.
        std::filesystem::remove(link);
        // The path now holds a link this line did not make, so the destructor has to tell by the
        // target, not just by the path, that it must leave it alone.
        std::filesystem::create_symlink("/dev/null", link);
    }
    EXPECT_EQ(linkTarget(link), "/dev/null");
}

struct KeptCase {
    const char* name;
    speed_t speed;
    tcflag_t cflag;  ///< asked for on top of raw mode
    tcflag_t iflag;
    const char* expected;
};

class PtyKeeps : public PtyLineTest, public testing::WithParamInterface<KeptCase> {};

TEST_P(PtyKeeps, MasterReadsBackTheTerminalSettings) {
    const KeptCase& row = GetParam();
    PtyLine line(link);
    line.plug();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    termios attributes{};
    ASSERT_EQ(tcgetattr(terminal.fd(), &attributes), 0);
    cfsetspeed(&attributes, row.speed);
    // The character size is a field of several bits, so it is cleared first. Or-ing CS7 into a
    // field that holds CS8 would leave CS8.
    attributes.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    attributes.c_cflag |= row.cflag;
    attributes.c_iflag |= row.iflag;
    ASSERT_EQ(tcsetattr(terminal.fd(), TCSANOW, &attributes), 0);

    const auto settings = readLineSettings(line.masterFd());
    ASSERT_TRUE(settings.has_value());
    // The suffix is the same for each row because a pty drops the character size and PARENB. Hence
    // CS8 without parity reads back as "none or even parity": with PARENB lost, a clear PARODD
    // fits both.
    EXPECT_EQ(describe(*settings),
              std::string(row.expected) + ", data bits and parity enable: not kept by a pty");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PtyKeeps,
    testing::Values(
        KeptCase{"SevenSpaceTwoStop", B9600, CS7 | PARENB | CSTOPB | CMSPAR, 0,
                 "line: 9600 baud, 2 stop bits, space parity, no flow control"},
        KeptCase{"EightMark", B19200, CS8 | PARENB | CMSPAR | PARODD, 0,
                 "line: 19200 baud, 1 stop bit, mark parity, no flow control"},
        KeptCase{"EightOddRtsCts", B115200, CS8 | PARENB | PARODD | CRTSCTS, 0,
                 "line: 115200 baud, 1 stop bit, odd parity, RTS/CTS flow control"},
        KeptCase{"EightNoneXonXoff", B57600, CS8, IXON | IXOFF,
                 "line: 57600 baud, 1 stop bit, none or even parity, XON/XOFF flow control"}),
    test_support::RowName());

TEST_F(PtyLineTest, MasterReadsBackASpeedWithoutBConstant) {
    PtyLine line(link);
    line.plug();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    // 250000 lies between B230400 and B460800, so no speed constant can express it and the
    // parameterized test above cannot cover it.
    ASSERT_TRUE(test_support::setCustomSpeed(terminal.fd(), 250000));
    const auto settings = readLineSettings(line.masterFd());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->baud, 250000u);
}

}  // namespace
}  // namespace instrument_sim
