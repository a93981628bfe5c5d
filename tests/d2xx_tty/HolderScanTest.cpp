// The holder scan matches what /proc shows for each descriptor against the tty's own paths,
// by text, and finds the processes holding a tty or a pty's other side.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "HolderScan.h"
#include "PtyPair.h"
#include "RowName.h"
#include "ScratchDir.h"
#include "SysfsTree.h"

namespace {

namespace fs = std::filesystem;
using namespace d2xx_tty;
using test_support::PrintTo;
using test_support::PtyPair;
using test_support::ScratchDir;

// `link` is text in the form /proc shows for an open descriptor, `names` holds the paths the tty
// goes by, and `holds` says whether the two should match.
struct LinkCase {
    std::string name;
    std::string link;
    std::vector<std::string> names;
    bool holds;
};

class LinkText : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkText, NamesTheTtyOnlyWhenItIsOneOfItsPaths) {
    EXPECT_EQ(linkNamesTty(GetParam().link, GetParam().names), GetParam().holds);
}

// Two of the false rows guard against prefix matching: "/dev/pts/30" begins with "/dev/pts/3", and
// "/dev/ttyUSB0.log" with "/dev/ttyUSB0". The by-id row has to match on its second name, because
// /proc shows the node a link led to and not the link that was opened.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkText,
    testing::Values(LinkCase{"Pty", "/dev/pts/3", {"/dev/pts/3"}, true},
                    LinkCase{"ByIdLinkAndItsNode",
                             "/dev/ttyUSB0",
                             {"/dev/serial/by-id/usb-x-if00-port0", "/dev/ttyUSB0"},
                             true},
                    LinkCase{"RemovedNode", "/dev/pts/3 (deleted)", {"/dev/pts/3"}, false},
                    LinkCase{"LongerNumber", "/dev/pts/30", {"/dev/pts/3"}, false},
                    LinkCase{
                        "PathThatStartsWithTheTtys", "/dev/ttyUSB0.log", {"/dev/ttyUSB0"}, false},
                    LinkCase{"FileOnAnotherMount", "/mnt/stalled/file", {"/dev/ttyUSB0"}, false},
                    LinkCase{"Socket", "socket:[4242]", {"/dev/ttyUSB0"}, false},
                    LinkCase{"NoPaths", "/dev/ttyUSB0", {}, false}),
    test_support::RowName());

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(HolderTargetOf, ALinkToAPtyNamesBothAndThePtyIndex) {
    const PtyPair pty;
    const ScratchDir dir;
    fs::create_symlink(pty.slavePath(), dir.path() / "link");
    const d2xx_tty_test::SysfsTree sysfs;
    const HolderTarget target = holderTarget((dir.path() / "link").string(), sysfs.root());
    EXPECT_TRUE(contains(target.names, (dir.path() / "link").string()));
    EXPECT_TRUE(contains(target.names, pty.slavePath()));
    // A pty's index is the last part of its path, so "/dev/pts/7" must give 7.
    EXPECT_EQ(std::to_string(target.ptyIndex),
              pty.slavePath().substr(pty.slavePath().rfind('/') + 1));
}

TEST(HolderScanOf, FindsThisProcessHoldingAPtyAndNotItsNeighbour) {
    const PtyPair held;
    const PtyPair other;
    // This descriptor has to stay open across both scans, since it is what the first one finds.
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    const int fd = open(held.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const d2xx_tty_test::SysfsTree sysfs;
    const HolderScan scan = scanHolders(holderTarget(held.slavePath(), sysfs.root()), "/proc");
    const HolderScan none = scanHolders(holderTarget(other.slavePath(), sysfs.root()), "/proc");
    // Closed ahead of the assertions, because a failing ASSERT returns from the test at once and
    // would leave the descriptor open.
    close(fd);
    ASSERT_EQ(scan.holders.size(), 1u);
    EXPECT_EQ(scan.holders.front().pid, getpid());
    EXPECT_TRUE(none.holders.empty());
    // This process holds both masters, and is the one asking.
    EXPECT_TRUE(scan.masters.empty());
}

TEST(HolderScanOf, AScanOutOfTimeIsNotComplete) {
    const PtyPair pty;
    const int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const d2xx_tty_test::SysfsTree sysfs;
    // A limit of -1 ms has already run out when the scan begins, so the result does not depend on
    // the speed of the machine. The pty is held open here, so an empty holder list comes from the
    // time limit and not from there being no holder.
    const HolderScan scan = scanHolders(holderTarget(pty.slavePath(), sysfs.root()), "/proc",
                                        std::chrono::milliseconds(-1));
    close(fd);
    EXPECT_FALSE(scan.complete);
    EXPECT_TRUE(scan.holders.empty());
}

TEST(HolderScanOf, AMissingProcTreeIsNoCompleteScan) {
    // The target is written out by hand: one path, and pty index 0. `complete` is what tells
    // "nobody holds it" from "could not look", as the holder list is empty in both cases.
    const HolderScan scan = scanHolders({{"/dev/pts/0"}, 0}, "/nonexistent/proc");
    EXPECT_FALSE(scan.complete);
    EXPECT_TRUE(scan.holders.empty());
}

}  // namespace
