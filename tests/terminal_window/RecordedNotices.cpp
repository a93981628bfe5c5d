/*
 * Routes each accessibility notice to the one sink a test has set, or to Qt while none is set; the
 * same pointer makes notices count as heard even with accessibility inactive.
 */
#include "RecordedNotices.h"

#include <QAccessible>

#include "AccessibleNotices.h"

namespace {

test_support::NoticeSink g_sink = nullptr;

}  // namespace

namespace test_support {

NoticeSink setNoticeSink(NoticeSink sink) {
    const NoticeSink previous = g_sink;
    g_sink = sink;
    return previous;
}

}  // namespace test_support

namespace terminal_window {

bool accessibilityNoticesHeard() {
    return g_sink != nullptr || QAccessible::isActive();
}

void sendAccessibilityNotice(QAccessibleEvent* event) {
    if (g_sink != nullptr)
        g_sink(event);
    else
        QAccessible::updateAccessibility(event);
}

}  // namespace terminal_window
