#pragma once
// The keyboard box (Text1): where the user types, every key going to command entry.

#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstdint>
#include <functional>
#include <string>

#include "CommandEntry.h"

namespace terminal_window {

/// The keyboard box. Every key that carries characters goes to the key handler, one call per
/// character, and the box inserts nothing itself; keys without characters (arrows, Home, End,
/// Delete) are left to the box, which only moves the cursor. Paste, drops, the context menu and
/// input-method edits cannot change the text: only the handler does, through InputBox. text()
/// is the text as set; the box shows each line it wraps as a paragraph of its own, so its
/// document (toPlainText) has a line break at each wrap.
class KeyboardBox final : public QPlainTextEdit, public terminal_logic::InputBox {
    Q_OBJECT
public:
    using KeyHandler = std::function<void(std::int16_t& keyAscii)>;

    explicit KeyboardBox(QWidget* parent = nullptr);

    void setKeyHandler(KeyHandler handler) { m_onKey = std::move(handler); }

    std::string text() const override { return m_text; }
    void setText(const std::string& text) override;

    /// Feeds the characters of `text` to the key handler as key presses. Characters outside
    /// Latin-1 have no 8-bit code and are dropped.
    void typeCharacters(const QString& text);

protected:
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void splitWrappedLines(const QTextBlock& block);
    void rebuild();

    KeyHandler m_onKey;
    std::string m_text;
    int m_wrapWidth = -1;
};

}  // namespace terminal_window
