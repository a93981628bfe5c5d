#include "BindFailureReport.h"

#include <QCoreApplication>
#include <cstdio>

#include "UserMessage.h"

namespace app {

void reportBindFailure(const device_link::BindFailure& failure, const QString& caption,
                       const std::string& origin) {
    std::string message = failure.message();
    if (!origin.empty()) message += "\n" + origin;
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    showMessageBox(caption, message, MessageKind::Error);
}

void BindFailureReport::operator()(const device_link::BindFailure& failure) {
    if (m_reported) return;
    m_reported = true;
    if (m_timer != nullptr) m_timer->stop();
    reportBindFailure(failure, m_caption, m_origin);
    // No D2XX operation can be relied on any more; the device is not closed on the way out.
    QCoreApplication::exit(kBindFailureExitStatus);
}

}  // namespace app
