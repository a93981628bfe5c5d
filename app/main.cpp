#include <QApplication>

#include "BindFailureReport.h"
#include "D2xxLibrary.h"
#include "Terminal.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const terminal_window::Deliverable deliverable{QStringLiteral(VELMORA_CAPTION),
                                                   VELMORA_D2XX_FILE};
    terminal_window::BindFailureReport report(deliverable.caption);
    device_link::D2xxLibrary d2xx(deliverable.d2xxFile, std::ref(report));
    terminal_window::Terminal window(deliverable, d2xx);
    report.stopBeforeReporting(window.timer1());
    window.Terminal_Load();
    if (report.reported()) return terminal_window::kBindFailureExitStatus;
    return QApplication::exec();
}
