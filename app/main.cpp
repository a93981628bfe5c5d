#include <QApplication>
#include <cstdio>

#include "BindFailureReport.h"
#include "CommandLine.h"
#include "D2xxLibrary.h"
#include "DisplayCheck.h"
#include "SignalBridge.h"
#include "Terminal.h"

int main(int argc, char* argv[]) {
    const app::ProgramIdentity program{VELMORA_PROGRAM, VELMORA_VERSION, VELMORA_CAPTION,
                                       VELMORA_D2XX_FILE};
    const app::CommandLine commandLine =
        app::parseCommandLine(app::argumentList(argc, argv), program);
    std::fputs(commandLine.standardOutput.c_str(), stdout);
    std::fputs(commandLine.standardError.c_str(), stderr);
    if (!commandLine.run) return commandLine.exitStatus;
    const std::string noDisplay = app::missingDisplay(
        app::DisplaySettings::fromEnvironment(commandLine.platform.toStdString(),
                                              commandLine.display.toStdString()),
        app::DisplayProbes::real(), VELMORA_PROGRAM);
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "%s\n", noDisplay.c_str());
        return 1;
    }

    QApplication application(argc, argv);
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
