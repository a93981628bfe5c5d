#include <QMessageBox>

#include "UserMessage.h"

namespace app {

void showMessageBox(const QString& title, const std::string& text, MessageKind kind) {
    // The text may hold a library's path and the loader's words: shown as they are, never as
    // markup.
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    title, QString::fromStdString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace app
