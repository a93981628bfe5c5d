// The run after the command line, step by step: the display watch is down before the window is
// made, and a start that goes wrong stops where it went wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindFailureReport.h"
#include "DisplayStartWatch.h"
#include "RowName.h"
#include "WindowRun.h"

namespace {

// What the steps answer, and the steps a run takes with those answers.
struct RunCase {
    const char* name;
    bool hasScreen;
    bool terminationRequested;
    bool windowShown;
    // The complete expected log, in call order; a run that stops early is described by a list that
    // ends at its last step.
    std::vector<std::string> steps;
    int status;
};

using test_support::PrintTo;

// Differs from the 0 expected when a signal ends the start, so a run that dropped the event loop's
// result and returned 0 would fail the "Shown" case.
constexpr int kLoopStatus = 42;

// Each override logs its entry before it answers, so a step that answers no is still in the log.
class RecordedSteps final : public app::RunSteps {
public:
    explicit RecordedSteps(const RunCase& row) : m_row(row) {}

    void watchDisplayStart() override { steps.emplace_back("watch"); }
    void makeApplication() override { steps.emplace_back("application"); }
    bool hasScreen() override {
        steps.emplace_back("screen?");
        return m_row.hasScreen;
    }
    // The reason becomes part of the entry, so the comparison of steps also pins its exact
    // wording.
    void refuseDisplay(const std::string& reason) override { steps.push_back("refuse: " + reason); }
    void finishDisplayWatch() override { steps.emplace_back("watch finished"); }
    void deliverSignalsThroughLoop() override { steps.emplace_back("signals through the loop"); }
    bool terminationRequested() override {
        steps.emplace_back("terminated?");
        return m_row.terminationRequested;
    }
    bool showWindow() override {
        steps.emplace_back("window");
        return m_row.windowShown;
    }
    int runEventLoop() override {
        steps.emplace_back("event loop");
        return kLoopStatus;
    }

    std::vector<std::string> steps;

private:
    // Held by reference, so the row must outlive this object; the test passes the one from
    // GetParam().
    const RunCase& m_row;
};

class WindowRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WindowRun, TakesTheStepsInOrderAndStopsWhereTheStartWentWrong) {
    const RunCase& row = GetParam();
    RecordedSteps steps(row);
    EXPECT_EQ(app::runWindow(steps), row.status);
    EXPECT_EQ(steps.steps, row.steps);
}

const std::vector<std::string> kUpToTheWindow = {
    "watch",       "application", "screen?", "watch finished", "signals through the loop",
    "terminated?", "window"};

// Works on a copy, so the shared prefix stays as it is for the other rows: {"event loop"} gives
// eight entries, and {} gives the seven that end at "window".
std::vector<std::string> upToTheWindowAnd(std::vector<std::string> more) {
    std::vector<std::string> steps = kUpToTheWindow;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Answers beyond the stopping point are set to true on purpose of contrast: "NoScreen" and
// "SignalWhileQtStarted" have windowShown true, yet their lists hold no "window", so a run that
// went on would show up as extra entries.
INSTANTIATE_TEST_SUITE_P(
    Starts, WindowRun,
    ::testing::Values(
        RunCase{"Shown", true, false, true, upToTheWindowAnd({"event loop"}), kLoopStatus},
        RunCase{"NoScreen",
                false,
                false,
                true,
                {"watch", "application", "screen?", "refuse: no screen to show the window on"},
                app::kNoDisplayExitStatus},
        RunCase{"SignalWhileQtStarted",
                true,
                true,
                true,
                {"watch", "application", "screen?", "watch finished", "signals through the loop",
                 "terminated?"},
                0},
        RunCase{"LibraryNotBound", true, false, false, upToTheWindowAnd({}),
                app::kBindFailureExitStatus}),
    test_support::RowName());

}  // namespace
