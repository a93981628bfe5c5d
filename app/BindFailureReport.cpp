#include "BindFailureReport.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>

namespace app {

void reportBindFailure(const device_link::BindFailure& failure, const QString& caption) {
    const std::string message = failure.message();
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // The message holds the library's path and the loader's words: shown as they are, never
    // as markup.
    QMessageBox box(QMessageBox::Critical, caption, QString::fromStdString(message),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void BindFailureReport::operator()(const device_link::BindFailure& failure) {
    if (m_reported) return;
    m_reported = true;
    if (m_timer != nullptr) m_timer->stop();
    reportBindFailure(failure, m_caption);
    // No D2XX operation can be relied on any more; the device is not closed on the way out.
    QCoreApplication::exit(kBindFailureExitStatus);
}

}  // namespace app
