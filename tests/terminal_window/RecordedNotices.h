#pragma once
// The drawing areas' change notices, taken by a test instead of Qt's accessibility, which drops
// them on the offscreen platform (terminal_window/AccessibleNotices.h). RecordedNotices.cpp
// stands in for the window's AccessibleNotices.cpp in the suites that link it.

class QAccessibleEvent;

namespace test_support {

using NoticeSink = void (*)(QAccessibleEvent* event);

/// Sends the notices to `sink`, and makes them as though assistive technology listened; null
/// hands them to Qt again. Returns the sink it replaces.
NoticeSink setNoticeSink(NoticeSink sink);

}  // namespace test_support
