#include <QApplication>

#include "BindFailureReport.h"
#include "D2xxLibrary.h"
#include "Terminal.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(VELMORA_DESKTOP_FILE_NAME));
    const terminal_window::Deliverable deliverable{QStringLiteral(VELMORA_CAPTION),
                                                   VELMORA_D2XX_FILE};
    device_link::D2xxLibrary d2xx(deliverable.d2xxFile,
                                  [caption = deliverable.caption](const auto& failure) {
                                      terminal_window::reportBindFailureAndExit(failure, caption);
                                  });
    terminal_window::Terminal window(deliverable, d2xx);
    window.Terminal_Load();
    return QApplication::exec();
}
