// The units main runs before and around the window: the line for a display Qt cannot use and
// the signal bridge.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "DisplayLines.h"
#include "RowName.h"
#include "SignalBridge.h"

namespace {

// The line for a start that Qt gave up, from what Qt and libxcb said.
struct LineCase {
    const char* name;
    app::DisplaySettings settings;
    app::StartMessages messages;
    std::vector<std::string> mentions;
    std::vector<std::string> leavesOut;
};

using test_support::PrintTo;

class NoDisplayLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(NoDisplayLine, SaysWhatQtSaidInOneShortSafeLine) {
    const LineCase& row = GetParam();
    const std::string line = app::noDisplayLine("velmora", row.settings, row.messages);
    EXPECT_EQ(line.rfind("velmora: ", 0), 0u) << line;
    EXPECT_NE(line.find("velmora needs an X11 or Wayland session"), std::string::npos) << line;
    EXPECT_LT(line.size(), 3000u) << line;
    for (const char c : line)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a control in: " << line;
    for (const std::string& text : row.mentions)
        EXPECT_NE(line.find(text), std::string::npos) << text << " in: " << line;
    for (const std::string& text : row.leavesOut)
        EXPECT_EQ(line.find(text), std::string::npos) << text << " in: " << line;
}

const std::string kFatal =
    "This application failed to start because no Qt platform plugin could be initialized. "
    "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
    "offscreen, xcb.";
const std::string kHuge(100'000, '7');
// What Qt 6.5 and later say on an xcb start that failed, whatever the cause.
const std::string kCursorHint =
    "From 6.5.0, xcb-cursor0 or libxcb-cursor0 is needed to load the Qt xcb platform plugin.";
const std::string kNotLoaded =
    "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.";

app::DisplaySettings x11(std::string display) {
    app::DisplaySettings s;
    s.x11Display = std::move(display);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDisplayLine,
    ::testing::Values(
        LineCase{
            "ServerRefusalIsTheReason",
            x11(":1"),
            {{"could not connect to display :1"},
             kFatal,
             "Authorization required, but no authorization protocol specified\n"},
            {"the X display :1", "the X server refused the connection: Authorization required"},
            {"does not answer", "\n"}},
        LineCase{"MissingWaylandPluginNamesItsPackage",
                 {},
                 {{"Could not find the Qt platform plugin \"wayland\" in \"\""}, kFatal, ""},
                 {"Debian's package qt6-wayland", "DISPLAY is not set"},
                 {}},
        LineCase{"MissingPluginNamedInCapitals",
                 {},
                 {{"Could not find the Qt platform plugin \"Wayland-EGL\" in \"\""}, kFatal, ""},
                 {"qt6-wayland"},
                 {}},
        LineCase{"CursorHintLeftOutWhenThereIsNoDisplay",
                 {},
                 {{"could not connect to display ", kCursorHint, kNotLoaded}, kFatal, ""},
                 {"DISPLAY is not set", "could not connect to display", "even though it was found"},
                 {"xcb-cursor0"}},
        LineCase{"CursorHintKeptWhenThePluginDidNotLoad",
                 x11(":0"),
                 {{kCursorHint, kNotLoaded}, kFatal, ""},
                 {"libxcb-cursor0 is needed"},
                 {}},
        LineCase{"QtsAdviceAndPluginListLeftOut",
                 x11(":1"),
                 {{}, kFatal, ""},
                 {"no Qt platform plugin could be initialized"},
                 {"Reinstalling", "Available platform plugins"}},
        LineCase{"HugeDisplayIsCut",
                 x11(":" + kHuge),
                 {{"could not connect to display :" + kHuge}, kFatal, ""},
                 {" bytes)"},
                 {}},
        LineCase{"ControlsAreEscaped",
                 x11("\x1b]0;TITLE\x07"),
                 {{"could not connect to display \x1b]0;TITLE\x07"},
                  kFatal,
                  "\x9b"
                  "2J"},
                 {"\\x1b]0;TITLE\\x07", "\\x9b2J"},
                 {}}),
    test_support::RowName());

// Runs the event loop until `done` holds; bounded so that a fault fails instead of hanging.
template <typename Done>
bool runUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

std::atomic<int> g_profileTicks{0};

extern "C" void onProfileTick(int) {
    g_profileTicks.fetch_add(1);
}

TEST(SignalBridge, DeliversEachSignalThroughTheEventLoopAndAbsorbsRepeatsForGood) {
    signal(SIGHUP, SIG_IGN);         // as nohup starts a program
    signal(SIGPROF, onProfileTick);  // as a profiler preloaded into it
    std::vector<int> received;
    {
        app::SignalBridge bridge;
        ASSERT_TRUE(bridge.isActive());
        QObject::connect(&bridge, &app::SignalBridge::received,
                         [&](int number) { received.push_back(number); });
        raise(SIGHUP);
        raise(SIGINT);
        EXPECT_TRUE(received.empty()) << "delivered by the event loop, not the handler";
        raise(SIGTERM);
        // A repeat before the first is handled: caught as well, not the default action.
        raise(SIGTERM);
        // Each would end the process by default, some with a core dump.
        const std::vector<int> others = {SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,  SIGXCPU,
                                         SIGPWR,  SIGVTALRM, SIGIO,   SIGRTMIN, SIGRTMAX};
        for (const int number : others) raise(number);
        raise(SIGPROF);
        // The pipe keeps order: an ignored SIGHUP, had it been caught, would come first.
        std::vector<int> expected = {SIGINT, SIGTERM, SIGTERM};
        expected.insert(expected.end(), others.begin(), others.end());
        ASSERT_TRUE(runUntil([&] { return received.size() >= expected.size(); }));
        EXPECT_EQ(received, expected);
        EXPECT_EQ(g_profileTicks.load(), 1) << "the profiler's handler was replaced";
        struct sigaction now {};
        sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    // The program's shutdown runs after its bridge is gone: a signal then is absorbed too.
    raise(SIGTERM);
    raise(SIGINT);
    raise(SIGQUIT);
    EXPECT_TRUE(app::terminationRequested());
    signal(SIGHUP, SIG_DFL);
    signal(SIGPROF, SIG_DFL);
}

}  // namespace

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
