// Test main for window tests: a QApplication on the offscreen platform unless the environment
// asks for another (test discovery runs the binary where no display exists), with a runtime
// folder of its own where the user has none.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "PrivateRuntimeDir.h"

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const runtime_dir::PrivateRuntimeDir runtime;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
