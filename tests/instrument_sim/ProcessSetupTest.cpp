// How the program copes with the process it is started in: closed standard descriptors,
// signals it keeps running through.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CommandInterpreter.h"
#include "RowName.h"
#include "ScratchDir.h"
#include "SimFixture.h"
#include "SimProcess.h"
#include "TerminalSide.h"

namespace instrument_sim {
namespace {

// Rows print as their names.
using test_support::PrintTo;

using test_support::Clock;
using test_support::kPatience;
using test_support::linkTarget;
using test_support::remainingMs;
using test_support::ScratchDir;
using test_support::SimProcess;
using test_support::SpawnOptions;
using test_support::TerminalSide;

const std::string kIdentityLine = std::string(CommandInterpreter::kIdentity) + "\r\n";

/// Watches a folder for a link being put in place, for a program whose log cannot say
/// "ready" because its standard output is closed.
class LinkWatch {
public:
    explicit LinkWatch(const std::string& folder) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CREATE);
    }
    ~LinkWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;

    /// True once `path` is a symlink, waiting for the folder to change until then.
    bool waitFor(const std::string& path) {
        const Clock::time_point deadline = Clock::now() + kPatience;
        while (!std::filesystem::is_symlink(path)) {
            pollfd waiting{m_fd, POLLIN, 0};
            if (m_fd < 0 || poll(&waiting, 1, remainingMs(deadline)) <= 0) return false;
            char events[4096];
            while (read(m_fd, events, sizeof events) > 0) {
            }
        }
        return true;
    }

private:
    int m_fd = -1;
};

std::string descriptorTarget(pid_t pid, int fd) {
    return linkTarget("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
}

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
};

class StartedWithClosed : public testing::TestWithParam<ClosedCase> {};

// Started without them, the program used to get its signal pipe on 0 or 1: it read its own
// log lines as control lines, unplugged itself and spun.
TEST_P(StartedWithClosed, PutsDevNullThereAndServesTheLine) {
    const ClosedCase& row = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string link = dir.file("ttyV0");
    LinkWatch watch(dir.path());
    SimProcess sim({"--link", link}, SpawnOptions{row.closed, {}, {}});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(watch.waitFor(link)) << sim.transcript();

    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(terminal.write("ID\r"));
    EXPECT_EQ(terminal.readUntil("\r\n"), kIdentityLine);
    for (const int fd : row.closed) {
        EXPECT_EQ(descriptorTarget(sim.pid(), fd), "/dev/null") << "descriptor " << fd;
    }
    // Still plugged after the exchange, on the same line.
    ASSERT_TRUE(terminal.write("STATUS?\r"));
    EXPECT_EQ(terminal.readUntil("\r\n"), "STATUS READY\r\n");
    EXPECT_FALSE(linkTarget(link).empty());

    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitForExit(), 0) << sim.transcript();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, StartedWithClosed,
                         testing::Values(ClosedCase{"Input", {0}}, ClosedCase{"Output", {1}},
                                         ClosedCase{"Error", {2}},
                                         ClosedCase{"InputAndOutput", {0, 1}},
                                         ClosedCase{"OutputAndError", {1, 2}},
                                         ClosedCase{"All", {0, 1, 2}}),
                         test_support::RowName());

class KeepsRunning : public test_support::SimFixture {
protected:
    /// A control line after a signal is read only once the signal has been handled.
    void expectHandled() {
        ASSERT_TRUE(sim->control("marker"));
        ASSERT_TRUE(sim->waitForLine("error: unknown control command").has_value())
            << sim->transcript();
    }

    void expectServing() {
        TerminalSide terminal(link);
        ASSERT_TRUE(terminal.valid());
        ASSERT_TRUE(terminal.write("ID\r"));
        EXPECT_EQ(terminal.readUntil("\r\n"), kIdentityLine);
    }
};

// A write to a log nobody reads fails instead; the line stays up.
TEST_F(KeepsRunning, ThroughSigpipe) {
    start();
    sim->signal(SIGPIPE);
    expectHandled();
    expectServing();
}

// Started under nohup, it keeps SIGHUP ignored.
TEST_F(KeepsRunning, ThroughSighupIgnoredAtStart) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    start({}, SpawnOptions{{}, {SIGHUP}, {}});
    sigaction(SIGHUP, &before, nullptr);
    sim->signal(SIGHUP);
    expectHandled();
    expectServing();
}

using LinkFolder = test_support::SimFixture;

TEST_F(LinkFolder, MissingOnesAreCreated) {
    link = dir.file("velmora/ports/ttyV0");
    start();
    TerminalSide terminal(link);
    ASSERT_TRUE(terminal.valid());
    ASSERT_TRUE(terminal.write("ID\r"));
    EXPECT_EQ(terminal.readUntil("\r\n"), kIdentityLine);
}

TEST_F(LinkFolder, OneThatCannotBeMadeIsNamed) {
    std::ofstream(dir.file("velmora")) << "in the way";
    sim =
        std::make_unique<SimProcess>(std::vector<std::string>{"--link", dir.file("velmora/ttyV0")});
    EXPECT_EQ(sim->waitForExit(), 1);
    EXPECT_EQ(sim->transcript(), "velmora-instrument: cannot create the folder " +
                                     dir.file("velmora") + " for the link: File exists\n");
}

}  // namespace
}  // namespace instrument_sim
