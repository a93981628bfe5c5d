#pragma once
// Where the drawing areas' change notices go: to Qt's accessibility, which passes them on while
// assistive technology listens. A file of its own so that the window tests link a recorder in
// its place: on the offscreen platform nothing makes Qt's accessibility active
// (QAccessible::setActive only tells the activation observers, and an update handler is reached
// only past the same check), so Qt drops every notice before a test could see it.

class QAccessibleEvent;

namespace terminal_window {

/// True while a notice made now reaches someone: making one costs a diff of the text.
bool accessibilityNoticesHeard();

/// Hands `event` on.
void sendAccessibilityNotice(QAccessibleEvent* event);

}  // namespace terminal_window
