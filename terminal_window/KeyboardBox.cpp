#include "KeyboardBox.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextCursor>

namespace terminal_window {

namespace {

// Keys whose codes differ from the text the platform gives them; a null text means the key
// carries no code and is left to the box, like the arrows (which get no text at all).
struct FixedKey {
    int key;
    bool onlyWithControl;
    const char* text;
};

constexpr FixedKey kFixedKeys[] = {
    {Qt::Key_Delete, false, nullptr},
    {Qt::Key_Backspace, true, "\x7f"},
    {Qt::Key_Return, true, "\n"},
    {Qt::Key_Enter, true, "\n"},
};

}  // namespace

QString keyCharacters(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    for (const FixedKey& fixed : kFixedKeys) {
        if (fixed.key == key && (control || !fixed.onlyWithControl))
            return QString::fromLatin1(fixed.text);
    }
    return text;
}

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
        const QString characters = keyCharacters(key->key(), key->modifiers(), key->text());
        if (!characters.isEmpty()) {
            typeCharacters(characters);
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
