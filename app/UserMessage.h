#pragma once
// A modal message box, the platform's own where it has one: the report of a D2XX library that
// cannot be bound, and on Windows what --help and --version print when there is no console.

#include <QString>
#include <string>

namespace app {

enum class MessageKind { Information, Error };

/// Shows `text` in a modal message box titled `title` with an OK button, and returns once the
/// user dismisses it. On POSIX the box is Qt's and needs the application object; on Windows it
/// is the system's and needs nothing.
void showMessageBox(const QString& title, const std::string& text, MessageKind kind);

}  // namespace app
