#include <windows.h>

#include "UserMessage.h"

namespace app {

void showMessageBox(const QString& title, const std::string& text, MessageKind kind) {
    const std::wstring wideTitle = title.toStdWString();
    // Text written for a console ends with a line break, which a box would show as a blank line.
    const std::wstring wideText = QString::fromStdString(text).trimmed().toStdWString();
    // Task-modal: every window of the program waits for the box, as a Qt dialog would have it.
    const UINT icon = kind == MessageKind::Error ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(), MB_OK | MB_TASKMODAL | icon);
}

}  // namespace app
