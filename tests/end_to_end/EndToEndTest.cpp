// The whole chain on one machine: the Terminal window (headless), the project's D2XX library
// over ttys loaded from its file, and the simulated instrument on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DrawingArea.h"
#include "KeyboardBox.h"
#include "SimProcess.h"
#include "Terminal.h"
#include "TerminalControls.h"
#include "TracedVelmora.h"

namespace {

using test_support::screen1;
using test_support::SimProcess;
using test_support::status1;
using test_support::text1;
namespace fs = std::filesystem;

const std::string kIdentity = "KORVANE VELMORA-SIM,SN 0001,FW 1.0";

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        link = fs::temp_directory_path() / ("velmora-e2e-" + std::to_string(getpid()));
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--link", link.string()});
        ASSERT_TRUE(sim->waitForLine("ready").has_value()) << sim->transcript();
        setenv("D2XX_PORTS", link.c_str(), 1);

        window = std::make_unique<terminal_window::Terminal>("Korvane Velmora", d2xx);
        // Runs after the poll tick of the same timeout: what each tick left on the status line.
        QObject::connect(&window->timer1(), &QTimer::timeout, [this] {
            const auto& page = status1(*window)->page();
            tickStatus.push_back(page.size() > 0 ? page[0].text : std::string());
        });
        window->Terminal_Load();
    }

    void TearDown() override {
        window.reset();
        unsetenv("D2XX_PORTS");
        sim.reset();
        fs::remove(link);
    }

    void type(const std::string& keys) {
        for (const char key : keys)
            QTest::sendKeyEvent(QTest::KeyAction::Click, text1(*window), Qt::Key_unknown,
                                QString(QLatin1Char(key)), Qt::NoModifier);
    }

    // Runs the event loop, ticks included, until `done` holds; bounded so a fault fails.
    static bool runUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 20'000) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    bool screenShows(const std::string& text, terminal_logic::Rgb colour) const {
        for (const auto& line : screen1(*window)->page())
            if (line.text == text && line.colour == colour) return true;
        return false;
    }

    std::size_t ticksSoFar() const { return tickStatus.size(); }

    // The screen's lines in `colour`, joined.
    std::string textIn(terminal_logic::Rgb colour) const {
        std::string joined;
        for (const auto& line : screen1(*window)->page())
            if (line.colour == colour) joined += line.text;
        return joined;
    }

    // The screen's lines from the one that reads `first` down, joined: line breaks lose no
    // character, so this is every character shown since then.
    std::string shownFrom(const std::string& first, terminal_logic::Rgb colour) const {
        std::string joined;
        bool found = false;
        for (const auto& line : screen1(*window)->page()) {
            if (found && line.colour == colour) joined += line.text;
            if (line.text == first) found = true;
        }
        return joined;
    }

    fs::path link;
    std::unique_ptr<SimProcess> sim;
    device_link::D2xxLibrary d2xx{
        VELMORA_BIN_DIR "/FTD2XX.DLL",
        [](const device_link::BindFailure& failure) { ADD_FAILURE() << failure.message(); }};
    std::unique_ptr<terminal_window::Terminal> window;
    std::vector<std::string> tickStatus;
};

constexpr terminal_logic::Rgb kRed{255, 0, 0};
constexpr terminal_logic::Rgb kBlue{0, 0, 255};

TEST_F(EndToEnd, IdEnterShowsTheIdentityInRed) {
    ASSERT_EQ(test_support::statusText(*window), "Open OK");
    type("ID\r");
    ASSERT_TRUE(runUntil([&] { return screenShows(kIdentity, kRed); })) << sim->transcript();
    EXPECT_TRUE(screenShows("ID", kBlue));
    EXPECT_TRUE(sim->waitForLine("rx \"ID\"").has_value());
    ASSERT_TRUE(runUntil([&] { return !tickStatus.empty(); }));
    EXPECT_TRUE(tickStatus.back() == " Read OK" || tickStatus.back() == " Rec Buffer Empty");
}

TEST_F(EndToEnd, UnplugShowsOpenFailedEveryTickAndACommandTypedMeanwhileIsSentAfterReplug) {
    ASSERT_EQ(test_support::statusText(*window), "Open OK");
    ASSERT_TRUE(sim->control("unplug"));
    ASSERT_TRUE(sim->waitForLine("unplugged").has_value()) << sim->transcript();

    ASSERT_TRUE(
        runUntil([&] { return !tickStatus.empty() && tickStatus.back() == "Open Failed"; }));
    const std::size_t firstFailed = ticksSoFar();
    type("STATUS?\r");
    ASSERT_TRUE(runUntil([&] { return ticksSoFar() >= firstFailed + 5; }));
    for (std::size_t i = firstFailed - 1; i < tickStatus.size(); ++i)
        EXPECT_EQ(tickStatus[i], "Open Failed") << "tick " << i;
    sim->drainLog();
    EXPECT_EQ(sim->transcript().find("rx \"STATUS?\""), std::string::npos)
        << "nothing reaches the instrument while it is unplugged";

    ASSERT_TRUE(sim->control("replug"));
    ASSERT_TRUE(sim->waitForLine("replugged").has_value()) << sim->transcript();
    ASSERT_TRUE(runUntil([&] { return screenShows("STATUS READY", kRed); })) << sim->transcript();
    EXPECT_TRUE(sim->waitForLine("rx \"STATUS?\"").has_value());
    // Reconnected: one tick shows the reopen, then the poll tick's own texts.
    EXPECT_NE(
        std::find(tickStatus.begin() + static_cast<long>(firstFailed), tickStatus.end(), "Open OK"),
        tickStatus.end());

    // Sent exactly once. ID, typed after the answer, is the marker: a second STATUS? would
    // have reached the instrument before it.
    type("ID\r");
    ASSERT_TRUE(runUntil([&] { return screenShows(kIdentity, kRed); }));
    ASSERT_TRUE(sim->waitForLine("rx \"ID\"").has_value()) << sim->transcript();
    const std::string log = sim->transcript();
    EXPECT_EQ(test_support::occurrences(log.substr(0, log.find("rx \"ID\"")), "rx \"STATUS?\""), 1u)
        << log;
}

TEST_F(EndToEnd, EveryByteValueFromTheDeviceReachesTheScreenUnchanged) {
    type("BYTES\r");
    std::string expected;
    for (int code = 0; code < 256; ++code)
        if (code != 10 && code != 13) expected += static_cast<char>(code);
    // The answer ends with CR LF, so the line after it is the fresh empty one.
    ASSERT_TRUE(runUntil([&] { return shownFrom("BYTES", kRed) == expected; }))
        << "shown " << shownFrom("BYTES", kRed).size() << " of " << expected.size();
}

TEST_F(EndToEnd, EveryLatin1KeyReachesTheDeviceAndComesBackUnchanged) {
    // Two commands, as the instrument takes at most 256 bytes a line; CR and LF are line ends.
    for (const auto& [from, to] : {std::pair{0, 127}, std::pair{128, 255}}) {
        std::string keys;
        for (int code = from; code <= to; ++code)
            if (code != 10 && code != 13) keys += static_cast<char>(code);
        type("ECHO ");
        for (const char key : keys)
            QTest::sendKeyEvent(QTest::KeyAction::Click, text1(*window), Qt::Key_unknown,
                                QString(QChar(static_cast<unsigned char>(key))), Qt::NoModifier);
        type("\r");
        ASSERT_TRUE(runUntil([&] { return textIn(kRed).find(keys) != std::string::npos; }))
            << "echo of codes " << from << ".." << to;
        // Enter on its own sends the last command again: the whole line, as it was typed.
        type("\r");
        ASSERT_TRUE(runUntil([&] { return test_support::occurrences(textIn(kRed), keys) == 2; }))
            << "second echo of codes " << from << ".." << to;
        window->CLR_SCR_Click();
    }
}

TEST_F(EndToEnd, SecondProgramOnTheSamePortGetsOpenFailedAndTheFirstKeepsWorking) {
    ASSERT_EQ(test_support::statusText(*window), "Open OK");
    const fs::path log = link.string() + ".second.log";
    fs::remove(log);
    {
        test_support::ChildProcess second(
            VELMORA_BIN_DIR "/velmora", test_support::tracedVelmoraEnvironment(log, link.string()));
        const std::string calls = test_support::waitForFile(log, [](const std::string& text) {
            return test_support::occurrences(text, " FT_Open ") >= 4;
        });
        // FT_DEVICE_NOT_OPENED every time: the port is taken.
        EXPECT_EQ(test_support::occurrences(calls, " FT_Open 3 "),
                  test_support::occurrences(calls, " FT_Open "));
        EXPECT_EQ(test_support::occurrences(calls, " FT_Purge "), 0u);

        type("ID\r");
        EXPECT_TRUE(runUntil([&] { return screenShows(kIdentity, kRed); }));
    }
    fs::remove(log);
}

}  // namespace
