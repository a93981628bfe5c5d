// SIGTERM, SIGINT, SIGHUP and the other signals that would end a process, with a core dump or
// without, end velmora the way its close box does: the D2XX library's
// clean-up runs and releases the port, so the next velmora opens it at once. Run as a user
// who is not root, for whom the kernel enforces a port's exclusive flag.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "RowName.h"
#include "SimProcess.h"
#include "TracedVelmora.h"

namespace {

namespace fs = std::filesystem;
using test_support::SimProcess;

constexpr uid_t kNobody = 65534;

struct SignalRow {
    const char* name;
    int number;
};

using test_support::PrintTo;

// The status the first FT_Open of a trace returned, or -1 if there was none.
int firstOpenStatus(const std::string& trace) {
    for (const program_test::TracedCall& call : program_test::tracedCalls(trace))
        if (call.operation == "FT_Open") return call.status;
    return -1;
}

class Signals : public ::testing::TestWithParam<SignalRow> {
protected:
    void SetUp() override {
        folder = program_test::scratchPath("signals");
        fs::create_directories(folder);
        // Written by the programs, which may run as another user.
        fs::permissions(folder, fs::perms::all);
        link = folder / "tty";
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--link", link.string()});
        ASSERT_TRUE(sim->waitForLine("ready").has_value()) << sim->transcript();
        if (geteuid() == 0) {
            const fs::path slave = fs::canonical(link);
            ASSERT_EQ(chown(slave.c_str(), kNobody, kNobody), 0) << slave;
        }
    }
    void TearDown() override {
        sim.reset();
        fs::remove_all(folder);
    }

    // velmora on the instrument, as nobody when the tests run as root.
    std::unique_ptr<test_support::ChildProcess> startVelmora(const fs::path& trace) const {
        std::vector<std::string> environment =
            test_support::tracedVelmoraEnvironment(trace, link.string());
        environment.insert(environment.end(), {"HOME=" + folder.string(), "XDG_RUNTIME_DIR"});
        const std::string velmora = program_test::programPath("velmora");
        if (geteuid() != 0)
            return std::make_unique<test_support::ChildProcess>(velmora, environment);
        return std::make_unique<test_support::ChildProcess>(
            "/usr/bin/setpriv", environment,
            std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                     velmora});
    }

    static std::string waitForTick(const fs::path& trace) {
        return test_support::waitForFile(trace, [](const std::string& text) {
            return text.find(" FT_GetQueueStatus ") != std::string::npos;
        });
    }

    // The port was released: the next velmora's first open sequence runs to its end ("Open
    // OK").
    void expectTheNextOneOpensThePortAtOnce() const {
        const fs::path secondTrace = folder / "second.trace";
        auto second = startVelmora(secondTrace);
        const std::string secondCalls = waitForTick(secondTrace);
        EXPECT_EQ(firstOpenStatus(secondCalls), 0) << secondCalls;
        EXPECT_NE(secondCalls.find(" FT_SetTimeouts 0 "), std::string::npos) << secondCalls;
        kill(second->pid(), SIGTERM);
        EXPECT_EQ(second->waitForExit(std::chrono::seconds(20)), 0);
    }

    std::unique_ptr<test_support::ChildProcess> startFirstAndWaitForItsTick() const {
        const fs::path firstTrace = folder / "first.trace";
        auto first = startVelmora(firstTrace);
        const std::string firstCalls = waitForTick(firstTrace);
        EXPECT_EQ(firstOpenStatus(firstCalls), 0) << firstCalls;
        return first;
    }

    fs::path folder;
    fs::path link;
    std::unique_ptr<SimProcess> sim;
};

TEST_P(Signals, EndVelmoraWithStatus0AndTheNextOneOpensThePortAtOnce) {
    auto first = startFirstAndWaitForItsTick();
    ASSERT_EQ(kill(first->pid(), GetParam().number), 0);
    EXPECT_EQ(first->waitForExit(std::chrono::seconds(20)), 0);
    expectTheNextOneOpensThePortAtOnce();
}

// Repeats that arrive while the program shuts down are absorbed: on a pty, a velmora ended by
// the default action would leave the port's exclusive flag set for good.
TEST_P(Signals, InABurstEndVelmoraWithStatus0AndTheNextOneOpensThePortAtOnce) {
    auto first = startFirstAndWaitForItsTick();
    // A thousand without a pause, as from a shell loop: the first starts the shutdown and the
    // rest arrive while it runs. An ended process stays a zombie until waitForExit reaps it, so
    // every kill() reaches a process, living or ended, and none can hit a reused pid.
    for (int sent = 0; sent < 1000; ++sent) ASSERT_EQ(kill(first->pid(), GetParam().number), 0);
    EXPECT_EQ(first->waitForExit(std::chrono::seconds(20)), 0);
    expectTheNextOneOpensThePortAtOnce();
}

INSTANTIATE_TEST_SUITE_P(Termination, Signals,
                         ::testing::Values(SignalRow{"SIGTERM", SIGTERM},
                                           SignalRow{"SIGINT", SIGINT}, SignalRow{"SIGHUP", SIGHUP},
                                           SignalRow{"SIGQUIT", SIGQUIT},
                                           SignalRow{"SIGUSR1", SIGUSR1},
                                           SignalRow{"SIGUSR2", SIGUSR2},
                                           SignalRow{"SIGRTMIN", SIGRTMIN}),
                         test_support::RowName());

}  // namespace
