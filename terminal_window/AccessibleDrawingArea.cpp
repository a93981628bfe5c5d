/*
 * Presents a DrawingArea to assistive technology as read-only text. Offsets count into the string
 * content() returns, whose lines are split at newlines; locate turns an offset into row and
 * column, and columnX turns a column into pixels. Queries read the content afresh, while
 * m_announced keeps the text that listeners were last told of. When the page changes,
 * announceChange compares the two and sends the differences as events.
 */
#include "AccessibleDrawingArea.h"

#include <QFontMetrics>
#include <algorithm>
#include <utility>
#include <vector>

#include "AccessibleNotices.h"
#include "AccessibleText.h"
#include "DrawingArea.h"

namespace terminal_window {

namespace {

// A null result tells Qt that this factory does not serve the object, leaving it to other
// factories or Qt's own interfaces.
QAccessibleInterface* drawingAreaInterface(const QString& /*className*/, QObject* object) {
    auto* area = qobject_cast<DrawingArea*>(object);
    if (area == nullptr) return nullptr;
    return new AccessibleDrawingArea(area);
}

QAccessible::Role roleOf(DrawingArea::Role role) {
    return role == DrawingArea::Role::Screen ? QAccessible::EditableText : QAccessible::StatusBar;
}

}  // namespace

void installAccessibleInterfaces() {
    // The static local is initialised once, so later calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(drawingAreaInterface);
        return true;
    }();
    static_cast<void>(installed);
}

// m_announced starts as the present content, so the first change is compared with the page as it
// stood when the interface was made.
AccessibleDrawingArea::AccessibleDrawingArea(DrawingArea* area)
    : QAccessibleWidget(area, roleOf(area->role())), m_announced(content()) {
    // The area lives at least as long as this interface: Qt deletes the interface when the
    // area goes, and the connections go with whichever ends first.
    m_watch = QObject::connect(area, &DrawingArea::pageChanged, area, [this] { announceChange(); });
    m_describeWatch = QObject::connect(area, &DrawingArea::descriptionChanged, area,
                                       [this] { announceDescription(); });
}

// Both lambdas hold `this` but are tied to the area's lifetime; without disconnecting, an area
// that outlives the interface would call into a deleted object.
AccessibleDrawingArea::~AccessibleDrawingArea() {
    QObject::disconnect(m_watch);
    QObject::disconnect(m_describeWatch);
}

bool AccessibleDrawingArea::isScreen() const {
    return area()->role() == DrawingArea::Role::Screen;
}

// The cast holds because the constructor takes nothing but a DrawingArea.
DrawingArea* AccessibleDrawingArea::area() const {
    return static_cast<DrawingArea*>(widget());
}

QString AccessibleDrawingArea::content() const {
    return isScreen() ? pageText(area()->page()) : topLineText(area()->page());
}

void AccessibleDrawingArea::announceChange() {
    // While nobody listens no notice need be made; the first change after assistive technology
    // starts listening announces the whole text.
    if (!accessibilityNoticesHeard()) {
        m_announced.clear();
        return;
    }
    QString now = content();
    // The comparison needs the old text, so m_announced is replaced only afterwards.
    const std::vector<TextChange> changes = textChanges(m_announced, now);
    m_announced = std::move(now);
    // A single change goes out as one update carrying both the removed and the inserted text. With
    // no changes, the loop below sends nothing.
    if (changes.size() == 1) {
        const TextChange& change = changes.front();
        QAccessibleTextUpdateEvent event(object(), change.position, change.removed,
                                         change.inserted);
        sendAccessibilityNotice(&event);
        return;
    }
    // Lines scrolled off the top, then the new text at the end.
    for (const TextChange& change : changes) {
        if (change.inserted.isEmpty()) {
            QAccessibleTextRemoveEvent event(object(), change.position, change.removed);
            sendAccessibilityNotice(&event);
        } else {
            QAccessibleTextInsertEvent event(object(), change.position, change.inserted);
            sendAccessibilityNotice(&event);
        }
    }
}

void AccessibleDrawingArea::announceDescription() {
    if (!accessibilityNoticesHeard()) return;
    QAccessibleEvent event(object(), QAccessible::DescriptionChanged);
    sendAccessibilityNotice(&event);
}

void* AccessibleDrawingArea::interface_cast(QAccessible::InterfaceType type) {
    // The cast comes before the conversion to void*: the text interface is a second base, whose
    // address can differ from `this`.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleDrawingArea::text(QAccessible::Text type) const {
    if (type == QAccessible::Value) return content();
    if (type == QAccessible::Description) return area()->description();
    return QAccessibleWidget::text(type);
}

QAccessible::State AccessibleDrawingArea::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    // Set for the screen too, although its role is EditableText.
    state.readOnly = true;
    state.multiLine = isScreen();
    return state;
}

// There is never a selection, which an empty range at 0 expresses.
void AccessibleDrawingArea::selection(int /*selectionIndex*/, int* startOffset,
                                      int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

QString AccessibleDrawingArea::text(int startOffset, int endOffset) const {
    const QString all = content();
    // A negative or too large end means the end of the text. It is settled first because it bounds
    // the clamp: in a text of 10, start 8 and end 5 give start 5 and an empty result.
    if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
}

int AccessibleDrawingArea::characterCount() const {
    return static_cast<int>(content().size());
}

// An offset equal to the text's length is valid, being the place after the last character. In
// "ab\ncd", offset 4 gives row 1, line start 3 and column 1. On failure `position` is left
// untouched.
bool AccessibleDrawingArea::locate(int offset, Position& position) const {
    const QString all = content();
    if (offset < 0 || offset > all.size()) return false;
    position = {};
    for (int i = 0; i < offset; ++i) {
        if (all[i] == QLatin1Char('\n')) {
            ++position.row;
            position.lineStart = i + 1;
        }
    }
    position.column = offset - position.lineStart;
    return true;
}

// The screen is laid out in cells of equal width; the other area's text has to be measured in its
// font.
int AccessibleDrawingArea::columnX(const QString& line, int column) const {
    if (isScreen()) return column * area()->cells().advance;
    return QFontMetrics(area()->font()).horizontalAdvance(line.left(column));
}

QRect AccessibleDrawingArea::characterRect(int offset) const {
    Position at;
    if (!locate(offset, at)) return {};
    const QString line = content().mid(at.lineStart).section(QLatin1Char('\n'), 0, 0);
    const int left = columnX(line, at.column);
    const int right = columnX(line, at.column + 1);
    const int lineSpacing = area()->cells().lineSpacing;
    // At a line's end the measured width can be 0, so at least one pixel is kept.
    const QRect local(left, at.row * lineSpacing, std::max(right - left, 1), lineSpacing);
    return local.translated(area()->mapToGlobal(QPoint(0, 0)));
}

// The reverse of characterRect, giving -1 for a point outside the area, below the text or right of
// its line's end. For "ab\ncd" with 8 by 16 pixel cells, local point (10, 20) is in row 1, which
// starts at offset 3; 10 is not below 8 but is below 16, so the result is 4.
int AccessibleDrawingArea::offsetAtPoint(const QPoint& point) const {
    const QPoint local = area()->mapFromGlobal(point);
    const int lineSpacing = area()->cells().lineSpacing;
    if (!area()->rect().contains(local) || lineSpacing <= 0) return -1;
    const QStringList lines = content().split(QLatin1Char('\n'));
    const int row = local.y() / lineSpacing;
    if (row >= lines.size()) return -1;
    int lineStart = 0;
    // The 1 added counts the newline that split() took away.
    for (int i = 0; i < row; ++i) lineStart += static_cast<int>(lines[i].size()) + 1;
    const QString& line = lines[row];
    for (int column = 0; column < line.size(); ++column)
        if (local.x() < columnX(line, column + 1)) return lineStart + column;
    return -1;
}

QString AccessibleDrawingArea::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    Position at;
    // The row test guards the page index below: an empty page still yields row 0 for offset 0.
    if (!locate(offset, at) || static_cast<std::size_t>(at.row) >= area()->page().size()) return {};
    const QString all = content();
    // The range leaves out the newline; the last line has none and runs to the end of the text.
    const qsizetype lineEnd = all.indexOf(QLatin1Char('\n'), at.lineStart);
    *startOffset = at.lineStart;
    *endOffset = static_cast<int>(lineEnd < 0 ? all.size() : lineEnd);
    // Each line has one colour, that of its last character: answers red, keys blue.
    const auto& colour = area()->page()[static_cast<std::size_t>(at.row)].colour;
    return QStringLiteral("color:rgb(%1,%2,%3);")
        .arg(colour.red)
        .arg(colour.green)
        .arg(colour.blue);
}

}  // namespace terminal_window
