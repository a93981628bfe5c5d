#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BindFailureReport.h"
#include "CommandLine.h"
#include "D2xxLibrary.h"
#include "DisplayCheck.h"
#include "ProcessStart.h"
#include "SignalBridge.h"
#include "Terminal.h"

namespace {

// --help and --version: the text must reach standard output, or the status says it did not.
int printAndEnd(const app::CommandLine& commandLine, bool standardOutputClosed) {
    std::fputs(commandLine.standardError.c_str(), stderr);
    if (commandLine.standardOutput.empty()) return commandLine.exitStatus;
    const bool written = !standardOutputClosed &&
                         std::fputs(commandLine.standardOutput.c_str(), stdout) >= 0 &&
                         std::fflush(stdout) == 0;
    if (written) return commandLine.exitStatus;
    const char* reason = standardOutputClosed ? "it is closed" : std::strerror(errno);
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", VELMORA_PROGRAM, reason);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const app::ClosedAtStart closedAtStart = app::openMissingStandardDescriptors();
    app::ignoreBrokenPipes();
    app::catchTerminationSignals();
    // Until the window exists nothing needs releasing: a signal ends the program there and then.
    app::setEndAtOnce(true);

    const app::ProgramIdentity program{VELMORA_PROGRAM, VELMORA_VERSION, VELMORA_CAPTION,
                                       VELMORA_D2XX_FILE};
    std::vector<std::string> qtWords = app::qtArgumentWords(argc, argv);
    const app::CommandLine commandLine = app::parseCommandLine(app::argumentList(qtWords), program);
    if (!commandLine.run) return printAndEnd(commandLine, closedAtStart.standardOutput);

    // QApplication keeps the argument count and vector it is given.
    std::vector<char*> qtArgv;
    qtArgv.reserve(qtWords.size() + 1);
    for (std::string& word : qtWords) qtArgv.push_back(word.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtWords.size());
    app::DisplayStartWatch displayStart(
        VELMORA_PROGRAM, app::DisplaySettings::fromEnvironment(commandLine.platform.toStdString(),
                                                               commandLine.display.toStdString()));
    QApplication application(qtArgc, qtArgv.data());
    // linuxfb without a framebuffer starts and has no screen.
    if (QGuiApplication::primaryScreen() == nullptr)
        displayStart.refuse("no screen to show the window on");
    displayStart.finished();
    app::setEndAtOnce(false);
    if (app::terminationRequested()) return 0;

    QGuiApplication::setDesktopFileName(QStringLiteral(VELMORA_DESKTOP_FILE_NAME));
    const app::SignalBridge signalBridge;
    QObject::connect(&signalBridge, &app::SignalBridge::received, [] {
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    const terminal_window::Deliverable deliverable{program.caption, VELMORA_D2XX_FILE};
    terminal_window::BindFailureReport report(deliverable.caption);
    device_link::D2xxLibrary d2xx(deliverable.d2xxFile, std::ref(report));
    terminal_window::Terminal window(deliverable, d2xx);
    report.stopBeforeReporting(window.timer1());
    window.Terminal_Load();
    if (report.reported()) return terminal_window::kBindFailureExitStatus;
    return QApplication::exec();
}
