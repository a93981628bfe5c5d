#include <QMessageBox>

#include "UserMessage.h"

namespace app {

void showMessageBox(const QString& title, const std::string& text, MessageKind kind) {
    const QString message = QString::fromStdString(text);
    if (kind == MessageKind::Error)
        QMessageBox::critical(nullptr, title, message);
    else
        QMessageBox::information(nullptr, title, message);
}

}  // namespace app
