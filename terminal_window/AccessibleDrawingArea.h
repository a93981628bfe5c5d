#pragma once
// How assistive technology reads the screen and the status line.

#include <QAccessibleWidget>
#include <QMetaObject>
#include <QString>

namespace terminal_window {

class DrawingArea;

/// Lets assistive technology read the drawing areas. Installed by the first drawing area made;
/// calling it again does nothing.
void installAccessibleInterfaces();

/// A drawing area as assistive technology sees it: read-only text taken from what was printed.
/// A screen is a multi-line text of its lines in display order, newest last; a status line is
/// a status bar whose text is its one line. Each change of that text is announced once, as
/// one text-changed notice carrying the run that was replaced (AccessibleNotices.h). Its
/// description is the area's (for the status line, why the device could not be opened), each change
/// announced once.
class AccessibleDrawingArea final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleDrawingArea(DrawingArea* area);

    ~AccessibleDrawingArea() override;
    AccessibleDrawingArea(const AccessibleDrawingArea&) = delete;
    AccessibleDrawingArea& operator=(const AccessibleDrawingArea&) = delete;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    struct Position {
        int row = 0;
        int column = 0;
        int lineStart = 0;
    };

    DrawingArea* area() const;
    QString content() const;
    /// The row and column of `offset` in content(); false if it lies outside the text.
    bool locate(int offset, Position& position) const;
    int columnX(const QString& line, int column) const;
    void announceChange();
    void announceDescription();
    bool isScreen() const;

    QString m_announced;
    QMetaObject::Connection m_watch;
    QMetaObject::Connection m_describeWatch;
};

}  // namespace terminal_window
