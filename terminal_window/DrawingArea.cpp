#include "DrawingArea.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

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

DrawingArea::DrawingArea(const QFont& font, TextLayout layout, QColor background, QColor textColour,
                         const QSize& size, QWidget* parent)
    : QWidget(parent),
      m_images(font, layout, size.width(), background),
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
    m_pictureStale = true;
    update();
    emit pageChanged();
}

// Lines are copied to device pixel rows, so at a fractional ratio every row starts on a whole
// pixel and the glyphs are copied, never resampled. Rows without a line get the background.
const QImage& DrawingArea::picture(qreal ratio) {
    if (!m_pictureStale && ratio == m_pictureRatio) return m_picture;
    const DeviceGrid grid(m_images.cells(), ratio);
    const QSize pixels(grid.scaledUp(width()), grid.scaledUp(height()));
    if (m_picture.size() != pixels) m_picture = QImage(pixels, QImage::Format_RGB32);
    m_picture.setDevicePixelRatio(1.0);
    m_images.startPicture();
    const QRgb background = m_background.rgb();
    const auto rowBytes = static_cast<std::size_t>(m_picture.width()) * sizeof(QRgb);
    int y = 0;
    for (const terminal_logic::PrintedLine& line : m_shown) {
        const int top = std::min(grid.rowTop(line.row), m_picture.height());
        for (; y < top; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(m_picture.scanLine(y)), m_picture.width(),
                        background);
        if (line.text.empty()) continue;
        const QImage& image = m_images.image(
            line.text, qRgb(line.colour.red, line.colour.green, line.colour.blue), ratio);
        const auto bytes = std::min(rowBytes, static_cast<std::size_t>(image.bytesPerLine()));
        for (int row = 0; row < image.height() && y < m_picture.height(); ++row, ++y)
            std::memcpy(m_picture.scanLine(y), image.constScanLine(row), bytes);
    }
    for (; y < m_picture.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(m_picture.scanLine(y)), m_picture.width(), background);
    m_picture.setDevicePixelRatio(ratio);
    m_pictureRatio = ratio;
    m_pictureStale = false;
    return m_picture;
}

void DrawingArea::paintEvent(QPaintEvent* /*event*/) {
    ++m_paints;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture(deviceRatioOf(painter)));
}

}  // namespace terminal_window
