#include "DrawingArea.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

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
    const QRect changed = changedRows(m_shown, m_page);
    m_shown = m_page;
    // Painted now rather than posted: a posted update wakes the event loop for one more round
    // (a write to its wake-up descriptor, a poll and a read) on every tick that shows something.
    repaint(changed);
    emit pageChanged();
}

void DrawingArea::setDescription(const QString& description) {
    if (description == m_description) return;
    m_description = description;
    // The accessible interface answers with the description itself and announces the
    // change; the widget's own accessible description stays unset, so that Qt sends no second
    // notice of its own. The description holds outside text (paths, process names), and a
    // tooltip renders whatever looks like markup: it is escaped into a paragraph that keeps
    // its spaces and still wraps.
    setToolTip(m_description.isEmpty()
                   ? QString()
                   : "<p style=\"white-space:pre-wrap\">" + m_description.toHtmlEscaped() + "</p>");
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

// The rows are drawn in device pixels: each line starts on the device pixel row of its text
// row, so at a fractional ratio every row starts on a whole pixel and the glyphs are copied,
// never resampled. Only the rows the paint event exposes are drawn.
void DrawingArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const qreal ratio = deviceRatioOf(painter);
    const DeviceGrid grid(m_images.cells(), ratio);
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    const QRect exposed(QPoint(grid.scaled(event->rect().left()), grid.scaled(event->rect().top())),
                        QPoint(grid.scaledUp(event->rect().right() + 1),
                               grid.scaledUp(event->rect().bottom() + 1)));
    const bool wholeRatio = ratio == std::round(ratio) && ratio >= 1;
    if (m_images.layout() == TextLayout::Grid && wholeRatio && grid.lineHeight() > 0)
        paintRows(painter, grid, exposed, ratio);
    else
        paintLines(painter, grid, exposed, ratio);
}

// Each line image is copied to the device pixel row its line starts on, top to bottom, and the
// rows between and below are the background.
void DrawingArea::paintLines(QPainter& painter, const DeviceGrid& grid, const QRect& exposed,
                             qreal ratio) {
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

// Makes the ring show the shown page: a page scrolled up by k lines moves the ring's start by
// k, and every row whose line then still differs is brought up to date from what its slot
// shows, composing only the cells after those the two lines share.
void DrawingArea::bringRowsUpToDate(const DeviceGrid& grid, qreal ratio) {
    const int rows = rowsVisible(height(), m_images.cells().lineSpacing);
    const int lineHeight = grid.lineHeight();
    if (m_rowsRatio != ratio || m_rows.height() != rows * lineHeight) {
        m_rowsRatio = ratio;
        m_rows = QImage(grid.scaledUp(width()), rows * lineHeight, QImage::Format_RGB32);
        m_rowsShown.assign(static_cast<std::size_t>(rows), RowShown{});
        m_firstRow = 0;
    }
    if (rows == 0) return;
    const auto slotOf = [&](int row) {
        return static_cast<std::size_t>((m_firstRow + row) % rows);
    };
    const auto wanted = [&](int row, const RowShown& shown) {
        const auto index = static_cast<std::size_t>(row);
        const bool printed = index < m_shown.size() && !m_shown[index].text.empty();
        if (!printed) return shown.drawn && shown.text.empty();
        const terminal_logic::PrintedLine& line = m_shown[index];
        return shown.drawn && shown.text == line.text &&
               shown.colour == qRgb(line.colour.red, line.colour.green, line.colour.blue);
    };
    // The scroll: the first k whose row k shows what row 0 should. The slots that scroll off
    // the top keep their pixels and what they show, and become the bottom rows.
    if (!wanted(0, m_rowsShown[slotOf(0)])) {
        for (int k = 1; k < rows; ++k) {
            if (!m_rowsShown[slotOf(k)].text.empty() && wanted(0, m_rowsShown[slotOf(k)])) {
                m_firstRow = static_cast<int>(slotOf(k));
                break;
            }
        }
    }
    for (int row = 0; row < rows; ++row) {
        RowShown& shown = m_rowsShown[slotOf(row)];
        if (wanted(row, shown)) continue;
        const auto index = static_cast<std::size_t>(row);
        const bool printed = index < m_shown.size();
        const std::string_view text = printed ? m_shown[index].text : std::string_view();
        const terminal_logic::Rgb rgb = printed ? m_shown[index].colour : terminal_logic::Rgb{};
        const QRgb colour = qRgb(rgb.red, rgb.green, rgb.blue);
        // A slot never drawn may hold anything; one drawn shows its line.
        const LineImages::ShownLine before{shown.text, shown.colour};
        m_images.composeInto(text, colour, ratio, m_rows,
                             static_cast<int>(slotOf(row)) * lineHeight,
                             shown.drawn ? &before : nullptr);
        shown.text.assign(text);
        shown.colour = colour;
        shown.drawn = true;
    }
}

// The exposed rows in at most two copies from the ring: from row 0's slot to the ring's end,
// then from its start.
void DrawingArea::paintRows(QPainter& painter, const DeviceGrid& grid, const QRect& exposed,
                            qreal ratio) {
    bringRowsUpToDate(grid, ratio);
    const int lineHeight = grid.lineHeight();
    const int split = (m_rows.height() / std::max(lineHeight, 1) - m_firstRow) * lineHeight;
    const QRect first(0, 0, m_rows.width(), split);
    const QRect second(0, split, m_rows.width(), m_rows.height() - split);
    for (const auto& [band, from] :
         {std::pair(first, m_firstRow * lineHeight), std::pair(second, 0)}) {
        const QRect shown = band.intersected(exposed);
        if (shown.isEmpty()) continue;
        painter.drawImage(shown.topLeft(), m_rows, shown.translated(0, from - band.top()));
    }
}

}  // namespace terminal_window
