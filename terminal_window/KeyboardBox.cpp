#include "KeyboardBox.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextCursor>

namespace terminal_window {

KeyboardBox::KeyboardBox(QWidget* parent) : QPlainTextEdit(parent) {
    // Read-only for the widget's own editing; the cursor and keyboard navigation stay.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    setUndoRedoEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setTabChangesFocus(false);
}

void KeyboardBox::setText(const std::string& text) {
    m_text = text;
    setPlainText(QString::fromLatin1(m_text.data(), static_cast<qsizetype>(m_text.size())));
    moveCursor(QTextCursor::End);
}

void KeyboardBox::typeCharacters(const QString& text) {
    for (const QChar character : text) {
        if (character.unicode() > 0xFF) continue;
        std::int16_t keyAscii = static_cast<std::int16_t>(character.unicode());
        if (m_onKey) m_onKey(keyAscii);
    }
}

bool KeyboardBox::event(QEvent* event) {
    // Handled before QWidget::event, so that Tab and Backtab are characters, not focus moves.
    // Keys without text go on to the box, which only moves the cursor.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty()) {
            typeCharacters(key->text());
            key->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void KeyboardBox::inputMethodEvent(QInputMethodEvent* event) {
    // A composed character reaches the handler like a typed one; pre-edit text is not shown.
    typeCharacters(event->commitString());
    event->accept();
}

bool KeyboardBox::canInsertFromMimeData(const QMimeData*) const {
    return false;
}

void KeyboardBox::insertFromMimeData(const QMimeData*) {}

}  // namespace terminal_window
