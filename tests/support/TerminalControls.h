#pragma once
// The Terminal's controls, found the way the window names them (Text1, screen1, status1), so
// that the window itself needs no accessors for the tests.

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

#include "DrawingArea.h"
#include "KeyboardBox.h"

namespace test_support {

/// The child of `window` of type T named `name`; throws (and so fails the test) when there is
/// none.
template <typename T>
T* control(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::logic_error(std::string("the window has no control ") + name);
    return found;
}

inline terminal_window::DrawingArea* screen1(const QObject& window) {
    return control<terminal_window::DrawingArea>(window, "screen1");
}

inline terminal_window::DrawingArea* status1(const QObject& window) {
    return control<terminal_window::DrawingArea>(window, "status1");
}

/// What the status line shows: its one line's text, or nothing.
inline std::string statusText(const QObject& window) {
    const terminal_logic::PrintedPage& page = status1(window)->page();
    return page.size() > 0 ? page[0].text : std::string();
}

inline terminal_window::KeyboardBox* text1(const QObject& window) {
    return control<terminal_window::KeyboardBox>(window, "Text1");
}

}  // namespace test_support
