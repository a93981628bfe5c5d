// SIGTERM, SIGINT, SIGHUP and the other signals that would end a process, with a core dump or
// without, end velmora the way its close box does: the D2XX library's
// clean-up runs and releases the port, so the next velmora opens it at once. Run as a user
// who is not root, for whom the kernel enforces a port's exclusive flag.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "ReachableCopies.h"
#include "RowName.h"
#include "SimProcess.h"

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

// velmora on the instrument simulator, which plays with `simOptions` besides its link.
class OnTheInstrument : public ::testing::Test {
protected:
    explicit OnTheInstrument(std::vector<std::string> simOptions = {})
        : m_simOptions(std::move(simOptions)) {}

    void SetUp() override {
        folder = program_test::scratchPath("signals");
        fs::create_directories(folder);
        // Written by the programs, which may run as another user.
        fs::permissions(folder, fs::perms::all);
        link = folder / "tty";
        std::vector<std::string> arguments{"--link", link.string()};
        arguments.insert(arguments.end(), m_simOptions.begin(), m_simOptions.end());
        sim = std::make_unique<SimProcess>(arguments);
        ASSERT_TRUE(sim->waitForLine("ready").has_value()) << sim->transcript();
        if (geteuid() == 0) {
            const fs::path slave = fs::canonical(link);
            ASSERT_EQ(chown(slave.c_str(), kNobody, kNobody), 0) << slave;
            // nobody runs copies, which it can reach wherever the build tree is.
            copies.emplace();
            velmora = copies->add(velmora, "bin/velmora");
            library = copies->add(library, "bin/FTD2XX.DLL");
            tracing = copies->add(tracing, "trace/FTD2XX.DLL");
        }
    }
    void TearDown() override {
        sim.reset();
        fs::remove_all(folder);
    }

    // velmora on the instrument, as nobody when the tests run as root.
    std::unique_ptr<test_support::ChildProcess> startVelmora(const fs::path& trace) const {
        const std::vector<std::string> environment = {
            "LD_LIBRARY_PATH=" + fs::path(tracing).parent_path().string(),
            "VELMORA_TRACE_D2XX_TARGET=" + library,
            "VELMORA_TRACE_D2XX_LOG=" + trace.string(),
            "D2XX_PORTS=" + link.string(),
            "HOME=" + folder.string(),
            "XDG_RUNTIME_DIR"};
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
    std::optional<test_support::ReachableCopies> copies;
    std::string velmora = program_test::programPath("velmora");
    std::string library = program_test::programPath("FTD2XX.DLL");
    std::string tracing = VELMORA_TRACE_D2XX_DIR "/FTD2XX.DLL";

private:
    std::vector<std::string> m_simOptions;
};

class Signals : public OnTheInstrument, public ::testing::WithParamInterface<SignalRow> {};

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

// The start-up watch ends the program if its display does not answer within 5 s; once the
// window is up, the watch is over. velmora reads the instrument's lines on past the bound and
// still ends as it should.
class LongRun : public OnTheInstrument {
protected:
    LongRun() : OnTheInstrument({"--rate", "2000"}) {}
};

std::int64_t realTimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

TEST_F(LongRun, ReadsOnPastTheStartUpBoundAndEndsWithStatus0) {
    constexpr std::int64_t kPastTheBoundNs = std::int64_t{6} * 1'000'000'000;
    const std::int64_t startedAt = realTimeNs();
    const fs::path trace = folder / "long.trace";
    auto program = startVelmora(trace);
    // A read of the instrument's bytes that returned a second after the bound, counted from
    // before the program started.
    const auto readLate = [&](const std::string& text) {
        const std::vector<program_test::TracedCall> calls = program_test::tracedCalls(text);
        return std::any_of(calls.begin(), calls.end(), [&](const program_test::TracedCall& call) {
            return call.operation == "FT_Read" && call.status == 0 &&
                   call.returnedAtNs - startedAt >= kPastTheBoundNs;
        });
    };
    const std::string calls = test_support::waitForFile(trace, readLate);
    ASSERT_TRUE(readLate(calls)) << "no read 6 s after the start: " << calls.substr(0, 2000);
    ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
    EXPECT_EQ(program->waitForExit(std::chrono::seconds(20)), 0);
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
