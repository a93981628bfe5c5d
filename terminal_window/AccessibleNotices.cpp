#include "AccessibleNotices.h"

#include <QAccessible>

namespace terminal_window {

bool accessibilityNoticesHeard() {
    return QAccessible::isActive();
}

void sendAccessibilityNotice(QAccessibleEvent* event) {
    QAccessible::updateAccessibility(event);
}

}  // namespace terminal_window
