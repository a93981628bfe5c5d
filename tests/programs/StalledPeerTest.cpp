// An instrument that stops reading (here: stopped with SIGSTOP) while velmora sends it long
// commands: the line fills, velmora's write waits for room, and SIGTERM must still end velmora
// with status 0 at once. The window runs on a private Xvfb so that real key events type the
// commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRun.h"
#include "SimProcess.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::SimProcess;

const char* const kXvfb = "/usr/bin/Xvfb";
const char* const kXdotool = "/usr/bin/xdotool";

// Checks `condition` every 5 ms until it holds or `bound` has passed; whether it held.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        poll(nullptr, 0, 5);
    }
    return true;
}

// Whether the main thread of `pid` is inside poll() on one descriptor with a timeout that is
// neither 0 nor endless: a write waiting for room on the line, until its dead line. The event
// loop always polls several descriptors; the X library waits for a reply on one, endlessly.
// /proc/PID/syscall reads "number arg1 arg2 arg3 ...", poll being 7 on x86-64.
bool waitingForRoom(pid_t pid) {
    std::istringstream fields(test_support::readFile("/proc/" + std::to_string(pid) + "/syscall"));
    std::string number;
    std::string fds;
    std::string count;
    std::string timeout;
    return fields >> number >> fds >> count >> timeout && number == "7" && count == "0x1" &&
           timeout != "0x0" && timeout != "0xffffffffffffffff";
}

std::int64_t realTimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The last FT_Write of the trace, if there is one.
std::optional<program_test::TracedCall> lastWrite(const fs::path& trace) {
    std::optional<program_test::TracedCall> last;
    for (program_test::TracedCall& call : program_test::tracedCalls(test_support::readFile(trace)))
        if (call.operation == "FT_Write") last = std::move(call);
    return last;
}

class StalledPeer : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(__x86_64__)
        GTEST_SKIP() << "reads poll's arguments from /proc the x86-64 way";
#endif
        if (!fs::exists(kXvfb) || !fs::exists(kXdotool)) GTEST_SKIP() << "needs Xvfb and xdotool";
        folder = program_test::scratchPath("stalled-peer");
        fs::create_directories(folder);
        link = folder / "tty";
        sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--link", link.string(), "--quiet"});
        ASSERT_TRUE(sim->waitForLine("ready").has_value()) << sim->transcript();

        // Xvfb picks a free display itself and writes its number down a pipe, so that tests
        // running at the same time never race for one.
        int channel[2];
        ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
        const int writeEnd = fcntl(channel[1], F_DUPFD, 3);  // without close-on-exec
        close(channel[1]);
        xvfb = std::make_unique<ChildProcess>(
            kXvfb, std::vector<std::string>{},
            std::vector<std::string>{"-displayfd", std::to_string(writeEnd), "-screen", "0",
                                     "1024x768x24", "-nolisten", "tcp"},
            test_support::Redirect{folder / "xvfb.out", folder / "xvfb.err"});
        close(writeEnd);
        std::string number;
        pollfd entry{channel[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&entry, 1, 20000) > 0) {
            char buffer[16];
            const ssize_t got = read(channel[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(channel[0]);
        ASSERT_NE(number.find('\n'), std::string::npos)
            << "Xvfb did not come up: " << test_support::readFile(folder / "xvfb.err");
        // ':', not ":": GCC 12 at -O3 takes the copy of a one-character literal put before a string
        // for an overlapping one (a false -Wrestrict).
        display = ':' + number.substr(0, number.find('\n'));
    }
    void TearDown() override {
        velmora.reset();  // kills it by its pid if it still runs
        if (sim != nullptr) sim->signal(SIGCONT);
        sim.reset();
        // SIGTERM lets Xvfb remove its socket and lock file; SIGKILL, in the destructor, would not.
        if (xvfb != nullptr && xvfb->pid() > 0) {
            kill(xvfb->pid(), SIGTERM);
            xvfb->waitForExit(std::chrono::seconds(10));
        }
        xvfb.reset();
        if (!folder.empty()) fs::remove_all(folder);
    }

    void startVelmora() {
        // Each entry joins a literal and a path the build defines, on purpose.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        const std::vector<std::string> environment = {"LD_LIBRARY_PATH=" VELMORA_TRACE_D2XX_DIR,
                                                      "VELMORA_TRACE_D2XX_TARGET=" VELMORA_BIN_DIR
                                                      "/FTD2XX.DLL",
                                                      "VELMORA_TRACE_D2XX_LOG=" + trace.string(),
                                                      "D2XX_PORTS=" + link.string(),
                                                      "HOME=" + folder.string(),
                                                      "DISPLAY=" + display,
                                                      "QT_QPA_PLATFORM=xcb",
                                                      "XDG_RUNTIME_DIR"};
        velmora = std::make_unique<ChildProcess>(
            program_test::programPath("velmora"), environment, std::vector<std::string>{},
            test_support::Redirect{folder / "velmora.out", folder / "velmora.err"});
    }

    // Runs xdotool on the private display; its standard output, or nothing if it failed.
    std::optional<std::string> xdotool(const std::vector<std::string>& arguments) {
        const fs::path out = folder / "xdotool.out";
        ChildProcess tool(kXdotool, {"DISPLAY=" + display}, arguments,
                          test_support::Redirect{out, folder / "xdotool.err"});
        if (tool.waitForExit(std::chrono::seconds(20)) != 0) return std::nullopt;
        return test_support::readFile(out);
    }

    fs::path folder;
    fs::path link;
    fs::path trace;
    std::string display;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ChildProcess> xvfb;
    std::unique_ptr<ChildProcess> velmora;
};

TEST_F(StalledPeer, SigtermDuringAWriteWaitingForRoomEndsVelmoraWithStatus0AtOnce) {
    trace = folder / "calls.trace";
    startVelmora();
    const auto found = xdotool({"search", "--sync", "--name", "^Korvane Velmora$"});
    ASSERT_TRUE(found.has_value() && !found->empty()) << "no velmora window";
    const std::string window = found->substr(0, found->find('\n'));
    test_support::waitForFile(trace, [](const std::string& text) {
        return text.find(" FT_GetQueueStatus ") != std::string::npos;
    });

    sim->signal(SIGSTOP);
    // ECHO and 3000 characters: a command about a twentieth of what the pty holds.
    std::string command = "ECHO ";
    for (int i = 0; i < 3000; ++i) command += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window, "type", "--delay", "0", command}));
    // Enter alone sends the last command again; keep pressing it until velmora's write
    // waits for room.
    bool waiting = false;
    for (int press = 0; press < 200 && !waiting; ++press) {
        ASSERT_TRUE(xdotool({"key", "--window", window, "Return"}));
        waiting = pollUntil([&] { return waitingForRoom(velmora->pid()); },
                            std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(waiting) << "velmora's writes never filled the line";

    const std::int64_t killedAt = realTimeNs();
    ASSERT_EQ(kill(velmora->pid(), SIGTERM), 0);
    // Ending the program takes what its teardown takes, much longer under the sanitizers.
    EXPECT_EQ(velmora->waitForExit(std::chrono::seconds(20)), 0)
        << "still running 20 s after SIGTERM";
    // The waiting write itself ended at the signal, not at its dead line a second or more on:
    // that is the one step between the signal and the event loop taking it.
    const auto write = lastWrite(trace);
    ASSERT_TRUE(write.has_value()) << "no FT_Write in the trace";
    // FT_OK when part of its command had gone out (the rest is kept to send), FT_IO_ERROR
    // when none had; never the dead line's failure after part went out.
    EXPECT_TRUE(write->status == 0 || write->status == 4) << "status " << write->status;
    EXPECT_GE(write->returnedAtNs, killedAt) << "the write had ended before the signal";
    EXPECT_LT(write->returnedAtNs - killedAt, 500'000'000)
        << "the write waited on after the signal";
}

}  // namespace
