#include "BindFailureReport.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace terminal_window {

void reportBindFailure(const device_link::BindFailure& failure, const QString& caption) {
    const std::string message = failure.message();
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    QMessageBox::critical(nullptr, caption, QString::fromStdString(message));
}

void reportBindFailureAndExit(const device_link::BindFailure& failure, const QString& caption) {
    reportBindFailure(failure, caption);
    // No D2XX operation can be called any more, and the device is never closed on the way out.
    std::exit(kBindFailureExitStatus);
}

}  // namespace terminal_window
