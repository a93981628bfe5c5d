/*
 * Checks what the program does when the D2XX library, or one function in it, cannot be bound,
 * either while the window loads or later inside a timer tick. The tests hand a BindFailureReport
 * by reference to a D2xxLibrary, build the Terminal on that library, and give the report the
 * terminal's timer before Terminal_Load runs. The death tests do this in a child process and match
 * its exit status and standard error. The others stay in this process, where DialogWatch records
 * each message box and closes it.
 */
#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BindFailureReport.h"
#include "RowName.h"
#include "TerminalControls.h"
#include "WindowFixture.h"

namespace {

using app::kBindFailureExitStatus;
using test_support::PrintTo;

// Dismisses the error dialog as soon as it is up, the way a user would press OK.
void dismissDialogWhenShown() {
    // Polling has to be in place before the dialog opens, because a modal dialog holds up the code
    // that runs it until it is closed; the dialog's own event loop keeps this timer firing.
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    poll->start(10);
}

// Starts the program as main does, up to the point where it would run the event loop.
[[noreturn]] void startProgramOn(const std::string& library) {
    dismissDialogWhenShown();
    app::BindFailureReport report("Korvane Velmora");
    device_link::D2xxLibrary d2xx(library, std::ref(report));
    terminal_window::Terminal terminal(window_test::kVelmora, d2xx);
    report.stopBeforeReporting(terminal.timer1());
    terminal.Terminal_Load();
    // std::exit does not unwind the stack, so the window and the library are not destroyed on the
    // way out. Status 0 without a report makes the death tests fail.
    std::exit(report.reported() ? kBindFailureExitStatus : 0);
}

class BindFailureDeathTest : public ::testing::Test {
protected:
    // In this style the child starts the test binary afresh and runs only the death test, instead
    // of going on from a fork of a process that may have other threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BindFailureDeathTest, MissingFileEndsTheProgramNamingTheFileAndTheReason) {
    EXPECT_EXIT(startProgramOn("NoSuchD2xx.DLL"), ::testing::ExitedWithCode(kBindFailureExitStatus),
                "Cannot load the D2XX library NoSuchD2xx.DLL: NoSuchD2xx.DLL: cannot open shared "
                "object file");
}

TEST_F(BindFailureDeathTest, MissingOperationEndsTheProgramNamingIt) {
    EXPECT_EXIT(startProgramOn(VELMORA_TEST_D2XX_MISSING_DIR "/FTD2XX.DLL"),
                ::testing::ExitedWithCode(kBindFailureExitStatus),
                "The D2XX library .*/FTD2XX.DLL has no operation FT_SetTimeouts: .*undefined "
                "symbol: FT_SetTimeouts");
}

// Every error dialog as it comes up, with what the window's timer was doing then; each is
// dismissed once the event loop gets back to it.
class DialogWatch : public QObject {
public:
    struct Seen {
        QString text;
        bool timerActive;
        int ticks;
        bool plainText;  ///< shown as it stands, whatever markup it seems to hold
    };

    DialogWatch(const QTimer& timer, const int& ticks) : m_timer(timer), m_ticks(ticks) {
        qApp->installEventFilter(this);
    }
    ~DialogWatch() override { qApp->removeEventFilter(this); }

    std::vector<Seen> seen;

protected:
    // Installed on the application, the filter is offered events meant for other objects and picks
    // out message boxes being shown. Returning false lets the event go on, so the dialog still
    // opens.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(object);
        if (box != nullptr && event->type() == QEvent::Show) {
            const bool plain =
                box->textFormat() == Qt::PlainText ||
                (box->textFormat() == Qt::AutoText && !Qt::mightBeRichText(box->text()));
            seen.push_back({box->text(), m_timer.isActive(), m_ticks, plain});
            // Queued, because a close from inside the Show event would act on a dialog still on
            // its way up.
            QMetaObject::invokeMethod(box, &QWidget::close, Qt::QueuedConnection);
        }
        return false;
    }

private:
    const QTimer& m_timer;
    const int& m_ticks;
};

// Counts occurrences, overlapping ones too, since each search resumes one character further: "aa"
// in "aaa" gives 2, and two matches on one line count twice.
std::size_t linesWith(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

fake_d2xx::State& stateOf(const std::string& file) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so no fresh copy with a
    // state of its own comes in. The dlclose below gives back just the reference taken here.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << file << " is not loaded";
    auto* accessor = reinterpret_cast<fake_d2xx::State* (*)()>(dlsym(handle, "TestD2xx_State"));
    dlclose(handle);
    return *accessor();
}

struct TickRow {
    const char* name;
    const char* operation;  ///< the one the library lacks
    const char* library;
    /// Run after the window is loaded: makes the next tick call `operation`.
    std::function<void(terminal_window::Terminal&, fake_d2xx::State&)> prepare;
    const char* failAtLoad = nullptr;  ///< VELMORA_TEST_D2XX_FAIL while the window loads
};

class BindFailureInATick : public ::testing::TestWithParam<TickRow> {};

TEST_P(BindFailureInATick, StopsTimer1ReportsOnceAndEndsTheEventLoopWithStatus1) {
    const TickRow& row = GetParam();
    if (row.failAtLoad != nullptr) setenv("VELMORA_TEST_D2XX_FAIL", row.failAtLoad, 1);
    app::BindFailureReport report("Korvane Velmora");
    device_link::D2xxLibrary d2xx(row.library, std::ref(report));
    terminal_window::Terminal terminal(window_test::kVelmora, d2xx);
    report.stopBeforeReporting(terminal.timer1());
    int ticks = 0;
    // Qt calls slots in the order they were connected, so a report raised by a slot connected
    // earlier sees 0 ticks, and the count reaches 1 once that slot returns.
    QObject::connect(&terminal.timer1(), &QTimer::timeout, [&] { ++ticks; });
    const DialogWatch watch(terminal.timer1(), ticks);
    terminal.Terminal_Load();
    unsetenv("VELMORA_TEST_D2XX_FAIL");
    ASSERT_FALSE(report.reported()) << "the window loads without needing " << row.operation;
    row.prepare(terminal, stateOf(row.library));
    // Ends a loop that would otherwise never end, so that a fault fails instead of hanging.
    QTimer::singleShot(20'000, [] { QCoreApplication::exit(99); });

    ::testing::internal::CaptureStderr();
    // exec returns the code given to the call that ended the loop; 99 means the guard above fired.
    const int status = QCoreApplication::exec();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, kBindFailureExitStatus);
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(watch.seen[0].text.contains(QString("has no operation ") + row.operation))
        << watch.seen[0].text.toStdString();
    EXPECT_FALSE(watch.seen[0].timerActive) << "Timer1 still ran behind the dialog";
    EXPECT_EQ(watch.seen[0].ticks, 0) << "the report comes from inside the first tick";
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(terminal.timer1().isActive());
    EXPECT_EQ(linesWith(errors, "has no operation"), 1u) << errors;
}

// The program as main makes it on `library`, up to its load, with its dialogs watched.
struct ProgramOn {
    explicit ProgramOn(const std::string& library)
        : d2xx(library, std::ref(report)), terminal(window_test::kVelmora, d2xx) {
        report.stopBeforeReporting(terminal.timer1());
    }

    // Loads the window: what the program wrote on standard error meanwhile.
    std::string load() {
        ::testing::internal::CaptureStderr();
        terminal.Terminal_Load();
        return ::testing::internal::GetCapturedStderr();
    }

    // Members are initialized in this order whatever the constructor lists: the library takes a
    // reference to the report, the terminal takes the library, and the watch needs the terminal's
    // timer.
    app::BindFailureReport report{"Korvane Velmora"};
    device_link::D2xxLibrary d2xx;
    terminal_window::Terminal terminal;
    int ticks = 0;
    const DialogWatch watch{terminal.timer1(), ticks};
};

TEST(BindFailureAtLoad, IsReportedOnceThoughTheWindowOpensTheDeviceTwice) {
    ProgramOn program(VELMORA_TEST_D2XX_MISSING_DIR "/FTD2XX.DLL");
    const std::string errors = program.load();

    EXPECT_TRUE(program.report.reported());
    EXPECT_EQ(program.watch.seen.size(), 1u);
    EXPECT_EQ(linesWith(errors, "has no operation FT_SetTimeouts"), 1u) << errors;
}

// The library's path is outside text: a path that looks like markup is shown as it stands.
TEST(BindFailureAtLoad, ShowsAPathThatLooksLikeMarkupAsItStands) {
    // Shown as rich text, these tags would be rendered instead of appearing as part of the path.
    const std::string library = "/nonexistent/<img src=/tmp/m.png><b>FTD2XX.DLL";
    ProgramOn program(library);
    program.load();

    const std::vector<DialogWatch::Seen>& seen = program.watch.seen;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.contains(QString::fromStdString(library)))
        << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].plainText) << seen[0].text.toStdString();
}

void nothingToPrepare(terminal_window::Terminal&, fake_d2xx::State&) {}

// These strings stand before the rows because objects in one source file are initialized in order,
// and the rows keep the pointers that c_str() gives.
const std::string kDir = VELMORA_TEST_D2XX_BUILD_DIR;
const std::string kNoQueueStatus = kDir + "/d2xx-missing-FT_GetQueueStatus/FTD2XX.DLL";
const std::string kNoRead = kDir + "/d2xx-missing-FT_Read/FTD2XX.DLL";
const std::string kNoWrite = kDir + "/d2xx-missing-FT_Write/FTD2XX.DLL";
const std::string kNoTimeouts = VELMORA_TEST_D2XX_MISSING_DIR "/FTD2XX.DLL";

// Each row leads the tick to its missing function: received text gives it something to read, a
// typed "ID" and carriage return something to write. In the last row FT_Open fails during the load
// and is allowed again afterwards, so the reopen in a tick is the first to get as far as
// FT_SetTimeouts.
INSTANTIATE_TEST_SUITE_P(
    MissingOperations, BindFailureInATick,
    ::testing::Values(
        TickRow{"FT_GetQueueStatus", "FT_GetQueueStatus", kNoQueueStatus.c_str(), nothingToPrepare},
        TickRow{"FT_Read", "FT_Read", kNoRead.c_str(),
                [](auto&, fake_d2xx::State& device) { device.received = "answer"; }},
        TickRow{"FT_Write", "FT_Write", kNoWrite.c_str(),
                [](terminal_window::Terminal& terminal, auto&) {
                    for (const char key : std::string("ID\r"))
                        QTest::sendKeyEvent(QTest::KeyAction::Click,
                                            terminal_controls::text1(terminal), Qt::Key_unknown,
                                            QString(QLatin1Char(key)), Qt::NoModifier);
                }},
        TickRow{"FT_SetTimeoutsInAReopen", "FT_SetTimeouts", kNoTimeouts.c_str(),
                [](auto&, fake_d2xx::State& device) { device.failing.erase("FT_Open"); },
                "FT_Open"}),
    test_support::RowName());

}  // namespace
