#include "KeyboardBox.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <vector>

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

// The characters a key press carries: the key's text, except for the keys whose codes are fixed
// whatever text the platform gives them: Delete carries none, Control+Backspace is 127 and
// Control+Enter is 10.
QString keyCharacters(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    for (const FixedKey& fixed : kFixedKeys) {
        if (fixed.key == key && (control || !fixed.onlyWithControl))
            return QString::fromLatin1(fixed.text);
    }
    return text;
}

}  // namespace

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
    // A key extends the text by one character: only that is added to the box, so that a key
    // costs the same however long the command has grown.
    const bool extends = text.size() > m_text.size() && text.compare(0, m_text.size(), m_text) == 0;
    if (extends) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(QString::fromLatin1(text.data() + m_text.size(),
                                           static_cast<qsizetype>(text.size() - m_text.size())));
        m_text = text;
        splitWrappedLines(document()->lastBlock());
    } else {
        m_text = text;
        rebuild();
    }
    moveCursor(QTextCursor::End);
}

// Laying out a paragraph costs time in its length, and the box would lay out the whole command
// again at every key. So every line the box wraps becomes a paragraph of its own, where it was
// wrapped: the box looks the same, and a key lays out only the last line. The paragraphs are
// the box's own; text() is the command as typed.
void KeyboardBox::splitWrappedLines(const QTextBlock& block) {
    auto* lines = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    if (lines == nullptr) return;
    lines->ensureBlockLayout(block);
    const QTextLayout* layout = block.layout();
    std::vector<int> lineStarts;
    for (int line = 1; line < layout->lineCount(); ++line)
        lineStarts.push_back(block.position() + layout->lineAt(line).textStart());
    // From the last line back, so that the positions before each split stay put.
    QTextCursor split(document());
    for (auto start = lineStarts.rbegin(); start != lineStarts.rend(); ++start) {
        split.setPosition(*start);
        split.insertBlock();
    }
}

void KeyboardBox::rebuild() {
    setPlainText(QString::fromLatin1(m_text.data(), static_cast<qsizetype>(m_text.size())));
    m_wrapWidth = viewport()->width();
    for (QTextBlock block = document()->lastBlock(); block.isValid(); block = block.previous())
        splitWrappedLines(block);
}

void KeyboardBox::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // The lines wrap anew at another width (a scroll bar came or went).
    if (viewport()->width() != m_wrapWidth) {
        rebuild();
        moveCursor(QTextCursor::End);
    }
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
