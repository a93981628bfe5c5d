#include "DrawingArea.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace terminal_window {

namespace {
int rowsVisible(int height, int lineSpacing) {
    return lineSpacing > 0 ? (height + lineSpacing - 1) / lineSpacing : 0;
}
terminal_logic::Rgb rgbOf(const QColor& colour) {
    return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
            static_cast<std::uint8_t>(colour.blue())};
}
// The ratio of device pixels to logical ones of whatever the painter draws on: the screen's
// for the window, the target's when the area is rendered into an image.
qreal deviceRatioOf(const QPainter& painter) {
    return painter.deviceTransform().m11();
}
}  // namespace

DrawingArea::DrawingArea(Role role, const QFont& font, TextLayout layout, QColor background,
                         QColor textColour, const QSize& size, QWidget* parent)
    : QWidget(parent),
      m_images(font, layout, size.width(), background),
      m_page(rowsVisible(size.height(), m_images.cells().lineSpacing), rgbOf(textColour)),
      m_shown(m_page),
      m_background(background),
      m_role(role) {
    setFont(font);
    setFixedSize(size);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DrawingArea::clear() {
    m_page.clear();
}

void DrawingArea::setTextColour(terminal_logic::Rgb colour) {
    m_page.setTextColour(colour);
}

void DrawingArea::print(std::string_view text) {
    m_page.print(text);
}

void DrawingArea::refresh() {
    if (m_page.sameContent(m_shown)) return;
    update(changedRows(m_shown, m_page));
    m_shown = m_page;
    emit pageChanged();
}

void DrawingArea::setDescription(const QString& description) {
    if (description == m_description) return;
    m_description = description;
    // The accessible interface answers with the description itself and announces the
    // change; the widget's own accessible description stays unset, so that Qt sends no second
    // notice of its own.
    setToolTip(m_description);
    emit descriptionChanged();
}

// The logical rectangle of the rows whose line differs between the two pages.
QRect DrawingArea::changedRows(const terminal_logic::PrintedPage& before,
                               const terminal_logic::PrintedPage& after) const {
    const auto lineAt = [](const terminal_logic::PrintedPage& page, std::size_t index) {
        return index < page.size() ? &page[index] : nullptr;
    };
    const std::size_t count = std::max(before.size(), after.size());
    int first = -1;
    int last = -1;
    for (std::size_t index = 0; index < count; ++index) {
        const terminal_logic::PrintedLine* old = lineAt(before, index);
        const terminal_logic::PrintedLine* now = lineAt(after, index);
        const bool same = old != nullptr && now != nullptr && *old == *now;
        if (same) continue;
        for (const terminal_logic::PrintedLine* line : {old, now}) {
            if (line == nullptr) continue;
            first = first < 0 ? line->row : std::min(first, line->row);
            last = std::max(last, line->row);
        }
    }
    const int spacing = m_images.cells().lineSpacing;
    return QRect(0, first * spacing, width(), (last - first + 1) * spacing).intersected(rect());
}

// The rows are drawn in device pixels: each line image is copied to the device pixel row its
// line starts on, so at a fractional ratio every row starts on a whole pixel and the glyphs are
// copied, never resampled. Only the rows the paint event exposes are drawn.
void DrawingArea::paintEvent(QPaintEvent* event) {
    ++m_paints;
    QPainter painter(this);
    const qreal ratio = deviceRatioOf(painter);
    const DeviceGrid grid(m_images.cells(), ratio);
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    const QRect exposed(QPoint(grid.scaled(event->rect().left()), grid.scaled(event->rect().top())),
                        QPoint(grid.scaledUp(event->rect().right() + 1),
                               grid.scaledUp(event->rect().bottom() + 1)));
    const int pixelsWide = grid.scaledUp(width());
    m_images.startPicture();
    int y = exposed.top();
    for (const terminal_logic::PrintedLine& line : m_shown) {
        const int top = grid.rowTop(line.row);
        const int bottom = top + grid.lineHeight();
        if (bottom <= exposed.top() || line.text.empty()) continue;
        if (top >= exposed.bottom() + 1) break;
        if (top > y) painter.fillRect(QRect(0, y, pixelsWide, top - y), m_background);
        painter.drawImage(
            QPoint(0, top),
            m_images.image(line.text, qRgb(line.colour.red, line.colour.green, line.colour.blue),
                           ratio));
        y = bottom;
    }
    if (y <= exposed.bottom())
        painter.fillRect(QRect(0, y, pixelsWide, exposed.bottom() + 1 - y), m_background);
}

}  // namespace terminal_window
