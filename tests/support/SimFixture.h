#pragma once
// A test that runs the instrument simulator on a link in its own scratch folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "SimProcess.h"
#include "TerminalSide.h"

namespace test_support {

/// The simulator on `link` (ttyV0 in a scratch folder unless the test picks another name
/// before start()). TearDown() stops a simulator still held in `sim` with SIGTERM and
/// expects it to exit 0 and to have taken its link away; a test that ends the program
/// itself resets `sim`.
class SimFixture : public testing::Test {
protected:
    /// Starts the simulator with `extra` arguments after --link and waits for its ready line;
    /// `slave` is then the pty it serves, which `link` points at.
    void start(const std::vector<std::string>& extra = {}, const SpawnOptions& options = {}) {
        std::vector<std::string> arguments{"--link", link};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimProcess>(arguments, options);
        ASSERT_TRUE(sim->started());
        const auto ready = sim->waitForLine("ready ");
        ASSERT_TRUE(ready.has_value()) << sim->transcript();
        slave = ready->substr(6);
        ASSERT_EQ(linkTarget(link), slave);
    }

    void TearDown() override {
        if (!sim || !sim->started()) return;
        sim->signal(SIGTERM);
        EXPECT_EQ(sim->waitForExit(), 0) << sim->transcript();
        EXPECT_FALSE(std::filesystem::is_symlink(link));
    }

    ScratchDir dir;
    std::string link = dir.file("ttyV0");
    std::unique_ptr<SimProcess> sim;
    std::string slave;
};

/// SimFixture for a table of rows.
template <typename Row>
class SimFixtureWithRows : public SimFixture, public testing::WithParamInterface<Row> {};

}  // namespace test_support
