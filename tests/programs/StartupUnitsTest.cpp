// The units main runs before and around the window: the display check's decisions and the
// signal bridge.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <ostream>
#include <string>
#include <vector>

#include "DisplayCheck.h"
#include "SignalBridge.h"

namespace {

struct DisplayCase {
    const char* name;
    app::DisplaySettings settings;
    bool x11Answers;
    bool waylandAnswers;
    bool starts;
    const char* mentions = "";

    friend void PrintTo(const DisplayCase& row, std::ostream* os) { *os << row.name; }
};

class DisplayDecision : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayDecision, FollowsThePlatformQtWillUse) {
    const DisplayCase& row = GetParam();
    std::vector<std::string> asked;
    const app::DisplayProbes probes{[&](const std::string& display) {
                                        asked.push_back("x11 " + display);
                                        return row.x11Answers;
                                    },
                                    [&](const std::string& socket) {
                                        asked.push_back("wayland " + socket);
                                        return row.waylandAnswers;
                                    }};
    const std::string line = app::missingDisplay(row.settings, probes, "velmora");
    EXPECT_EQ(line.empty(), row.starts) << line;
    EXPECT_NE(line.find(row.mentions), std::string::npos) << line;
}

app::DisplaySettings settings(std::string platformArgument, std::string displayArgument,
                              std::string qtPlatform, std::string x11, std::string wayland,
                              bool socketGiven = false) {
    return {std::move(platformArgument),
            std::move(displayArgument),
            std::move(qtPlatform),
            std::move(x11),
            std::move(wayland),
            "/run/user/1000",
            socketGiven};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayDecision,
    ::testing::Values(
        DisplayCase{"X11Answers", settings("", "", "", ":0", ""), true, false, true},
        DisplayCase{"X11Silent", settings("", "", "", ":0", ""), false, false, false,
                    "the X display :0 does not answer"},
        DisplayCase{"WaylandSessionWithoutX11", settings("", "", "", "", "wayland-1"), false, true,
                    true},
        DisplayCase{"WaylandNamedButSilent", settings("", "", "", "", "wayland-1"), false, false,
                    false, "/run/user/1000/wayland-1"},
        DisplayCase{"WaylandSocketHandedDown", settings("", "", "wayland", "", "", true), false,
                    false, true},
        DisplayCase{"DisplayArgumentBeatsDisplay", settings("", ":7", "", ":0", ""), false, false,
                    false, ":7"},
        DisplayCase{"PlatformArgumentBeatsEnvironment", settings("offscreen", "", "xcb", "", ""),
                    false, false, true},
        DisplayCase{"XcbChosenWithWaylandAnswering", settings("", "", "xcb", ":0", "wayland-0"),
                    false, true, false, "platform xcb"},
        DisplayCase{"ListFallsBackToWayland", settings("", "", "xcb;wayland", ":0", "wayland-0"),
                    false, true, true},
        DisplayCase{"ListNamesEveryDisplayTried",
                    settings("", "", "xcb;wayland-egl", ":0", "wayland-0"), false, false, false,
                    "the X display :0 does not answer and the Wayland display"},
        DisplayCase{"PluginOptionsAreNotAName",
                    settings("", "", "offscreen:fontengine=freetype", "", ""), false, false, true},
        DisplayCase{"VncNeedsNoDisplay", settings("", "", "vnc", "", ""), false, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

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

TEST(SignalBridge, DeliversEachSignalThroughTheEventLoopAndLeavesAnIgnoredOneIgnored) {
    signal(SIGHUP, SIG_IGN);  // as nohup starts a program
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
        // The pipe keeps order: an ignored SIGHUP, had it been caught, would come first.
        ASSERT_TRUE(runUntil([&] { return received.size() >= 2; }));
        EXPECT_EQ(received, (std::vector<int>{SIGINT, SIGTERM}));
        struct sigaction now {};
        sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "the bridge gives the signals back when it goes";
    signal(SIGHUP, SIG_DFL);
}

}  // namespace

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
