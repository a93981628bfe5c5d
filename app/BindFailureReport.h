#pragma once
// How the program tells the user that its D2XX library cannot be used, and ends.

#include <QPointer>
#include <QString>
#include <QTimer>

#include "D2xxLibrary.h"

namespace app {

inline constexpr int kBindFailureExitStatus = 1;

/// Tells the user that the D2XX library could not be bound: on standard error and in a modal
/// error dialog titled `caption`, followed by the line `origin` (where the library comes from)
/// unless it is empty. Returns when the dialog is dismissed.
void reportBindFailure(const device_link::BindFailure& failure, const QString& caption,
                       const std::string& origin = {});

/// The program's handler for a library that cannot be bound. A failure can come from inside a
/// poll tick, so the first one stops the timer before the dialog is up (no second tick runs
/// behind it, whether or not a window manager activates the dialog), reports, and ends the
/// event loop with kBindFailureExitStatus once control returns to it. Failures met after the
/// first, by the rest of the same handler, are not reported again.
class BindFailureReport {
public:
    explicit BindFailureReport(QString caption, std::string origin = {})
        : m_caption(std::move(caption)), m_origin(std::move(origin)) {}

    /// The timer that must not fire once a failure is reported: the window's Timer1.
    void stopBeforeReporting(QTimer& timer) { m_timer = &timer; }

    void operator()(const device_link::BindFailure& failure);

    /// True once a failure was reported. A failure reported before the event loop runs cannot
    /// end it: the program then exits with kBindFailureExitStatus instead of running the loop.
    bool reported() const { return m_reported; }

private:
    QString m_caption;
    std::string m_origin;
    QPointer<QTimer> m_timer;
    bool m_reported = false;
};

}  // namespace app
