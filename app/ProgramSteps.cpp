// The program's own steps of a run: Qt's application object on its display, the signal bridge,
// the D2XX library and the window, each made at its step and released in the reverse order.
#include <QApplication>
#include <QGuiApplication>
#include <functional>
#include <optional>

#include "BindFailureReport.h"
#include "D2xxLibrary.h"
#include "DisplayStartWatch.h"
#include "SignalBridge.h"
#include "Terminal.h"
#include "WindowRun.h"

namespace app {

namespace {

class ProgramSteps final : public RunSteps {
public:
    ProgramSteps(const ProgramIdentity& program, const CommandLine& commandLine,
                 std::vector<std::string>& qtWords)
        : m_program(program), m_commandLine(commandLine) {
        // QApplication keeps the argument count and vector it is given.
        m_qtArgv.reserve(qtWords.size() + 1);
        // These pointers lead into the caller's strings, so qtWords must neither change nor go
        // away while the application object lives.
        for (std::string& word : qtWords) m_qtArgv.push_back(word.data());
        // The terminator is not counted: three words give four entries here and an m_qtArgc of 3.
        m_qtArgv.push_back(nullptr);
        m_qtArgc = static_cast<int>(qtWords.size());
    }

    void watchDisplayStart() override {
        m_displayStart.emplace(
            m_program.name.toStdString(),
            DisplaySettings::fromEnvironment(m_commandLine.platform.toStdString(),
                                             m_commandLine.display.toStdString()));
    }
    void makeApplication() override { m_application.emplace(m_qtArgc, m_qtArgv.data()); }
    bool hasScreen() override { return QGuiApplication::primaryScreen() != nullptr; }
    // Needs watchDisplayStart() to have run, since the watch is made there; the call does not
    // return.
    void refuseDisplay(const std::string& reason) override { m_displayStart->refuse(reason); }
    void finishDisplayWatch() override { m_displayStart->finished(); }
    void deliverSignalsThroughLoop() override { setEndAtOnce(false); }
    // Qualified because the bare name would find this member and call itself without end.
    bool terminationRequested() override { return app::terminationRequested(); }
    bool showWindow() override;
    int runEventLoop() override { return QApplication::exec(); }

private:
    const ProgramIdentity& m_program;
    const CommandLine& m_commandLine;
    int m_qtArgc = 0;
    std::vector<char*> m_qtArgv;
    // Members are released in reverse order of declaration: the window before the library it uses,
    // the library before the report it refers to, and the application after them all. m_qtArgc and
    // m_qtArgv stand above the application because it keeps using them.
    std::optional<DisplayStartWatch> m_displayStart;
    std::optional<QApplication> m_application;
    std::optional<SignalBridge> m_signalBridge;
    std::optional<BindFailureReport> m_report;
    std::optional<device_link::D2xxLibrary> m_d2xx;
    std::optional<terminal_window::Terminal> m_window;
};

bool ProgramSteps::showWindow() {
    QGuiApplication::setDesktopFileName(m_program.desktopFileName);
    m_signalBridge.emplace();
    // The explicit exit ends the loop even when a window refuses to close.
    QObject::connect(&*m_signalBridge, &SignalBridge::received, [] {
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    m_report.emplace(m_program.caption, m_program.d2xxOrigin);
    // The library gets a reference to the report, not a copy, so m_report must not be made anew
    // while m_d2xx exists.
    m_d2xx.emplace(m_program.d2xxFile, std::ref(*m_report));
    m_window.emplace(m_program.caption, *m_d2xx);
    QObject::connect(&*m_window, &terminal_window::Terminal::quitRequested,
                     [] { QCoreApplication::exit(0); });
    // Set up before Terminal_Load(), and reported() is read after it, so a failure reported by
    // then makes the step return false.
    m_report->stopBeforeReporting(m_window->timer1());
    m_window->Terminal_Load();
    return !m_report->reported();
}

}  // namespace

int runProgramWindow(const ProgramIdentity& program, const CommandLine& commandLine,
                     std::vector<std::string>& qtWords) {
    // steps is destroyed after runWindow has produced its status, so everything is released before
    // the caller gets it.
    ProgramSteps steps(program, commandLine, qtWords);
    return runWindow(steps);
}

}  // namespace app
