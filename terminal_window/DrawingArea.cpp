#include "DrawingArea.h"

#include <QPaintEvent>
#include <QPainter>

namespace terminal_window {

namespace {
int rowsVisible(int height, int lineSpacing) {
    return lineSpacing > 0 ? (height + lineSpacing - 1) / lineSpacing : 0;
}
terminal_logic::Rgb rgbOf(const QColor& colour) {
    return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
            static_cast<std::uint8_t>(colour.blue())};
}
}  // namespace

DrawingArea::DrawingArea(const QFont& font, TextLayout layout, QColor background, QColor textColour,
                         const QSize& size, QWidget* parent)
    : QWidget(parent),
      m_images(font, layout, size.width()),
      m_page(rowsVisible(size.height(), m_images.cells().lineSpacing), rgbOf(textColour)),
      m_shown(m_page),
      m_background(background) {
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
    m_shown = m_page;
    update();
}

void DrawingArea::paintEvent(QPaintEvent* event) {
    ++m_paints;
    QPainter painter(this);
    painter.fillRect(event->rect(), m_background);
    const qreal ratio = devicePixelRatioF();
    const int lineSpacing = m_images.cells().lineSpacing;
    for (const terminal_logic::PrintedLine& line : m_page) {
        if (line.text.empty()) continue;
        const QRgb colour = qRgb(line.colour.red, line.colour.green, line.colour.blue);
        painter.drawImage(QPoint(0, line.row * lineSpacing),
                          m_images.image(line.text, colour, ratio));
    }
}

}  // namespace terminal_window
