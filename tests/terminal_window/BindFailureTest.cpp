/*
 * Checks that a D2XX library that cannot be bound ends the program with the right exit status and
 * a message naming the cause. Each test runs startProgramOn() as a death test, in a child process,
 * where the failure handler reports and exits while a timer closes the dialog.
 */
#include <QApplication>
#include <QTimer>

#include "BindFailureReport.h"
#include "WindowFixture.h"

namespace {

// Dismisses the error dialog as soon as it is up, the way a user would press OK.
void dismissDialogWhenShown() {
    // Must be started before the dialog opens: the modal dialog blocks its caller, and only its
    // own event loop lets the timer fire.
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    poll->start(10);
}

[[noreturn]] void startProgramOn(const std::string& library) {
    dismissDialogWhenShown();
    device_link::D2xxLibrary d2xx(library, [](const device_link::BindFailure& failure) {
        terminal_window::reportBindFailureAndExit(failure, "Korvane Velmora");
    });
    terminal_window::Terminal terminal(window_test::kVelmora, d2xx);
    terminal.Terminal_Load();
    // Reached only if no failure ended the program; the expected message is then missing and the
    // test fails.
    std::exit(0);
}

class BindFailureDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BindFailureDeathTest, MissingFileEndsTheProgramNamingTheFileAndTheReason) {
    EXPECT_EXIT(startProgramOn("NoSuchD2xx.DLL"),
                ::testing::ExitedWithCode(terminal_window::kBindFailureExitStatus),
                "Cannot load the D2XX library NoSuchD2xx.DLL: NoSuchD2xx.DLL: cannot open shared "
                "object file");
}

TEST_F(BindFailureDeathTest, MissingOperationEndsTheProgramNamingIt) {
    EXPECT_EXIT(startProgramOn(VELMORA_TEST_D2XX_MISSING_DIR "/FTD2XX.DLL"),
                ::testing::ExitedWithCode(terminal_window::kBindFailureExitStatus),
                "The D2XX library .*/FTD2XX.DLL has no operation FT_SetTimeouts: .*undefined "
                "symbol: FT_SetTimeouts");
}

}  // namespace
