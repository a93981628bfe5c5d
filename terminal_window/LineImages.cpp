#include "LineImages.h"

#include <QPainter>
#include <cmath>

namespace terminal_window {

namespace {
// Room for every visible line twice over, so that a screen in steady use never misses, and
// small enough that a flood of new lines cannot grow memory noticeably.
constexpr qsizetype kMaxCachedLines = 48;
constexpr int kCodes = 256;
}  // namespace

LineImages::LineImages(QFont font, TextLayout layout, int width)
    : m_font(std::move(font)), m_layout(layout), m_width(width), m_cells(cellMetrics(m_font)) {}

QImage LineImages::blankLine() const {
    const QSize pixels(static_cast<int>(std::ceil(m_width * m_ratio)),
                       static_cast<int>(std::ceil(m_cells.lineSpacing * m_ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m_ratio);
    image.fill(Qt::transparent);
    return image;
}

const QImage& LineImages::glyphAtlas(QRgb colour) {
    for (std::size_t i = 0; i < m_atlasCount; ++i)
        if (m_atlases[i].colour == colour) return m_atlases[i].image;
    // Only a handful of colours are ever used; the oldest atlas makes room for a new one.
    if (m_atlasCount == m_atlases.size()) m_atlasCount = 0;
    Atlas& atlas = m_atlases[m_atlasCount++];
    atlas.colour = colour;
    const int cellHeight = m_cells.lineSpacing;
    atlas.image = QImage(static_cast<int>(std::ceil(m_cells.advance * kCodes * m_ratio)),
                         static_cast<int>(std::ceil(cellHeight * m_ratio)),
                         QImage::Format_ARGB32_Premultiplied);
    atlas.image.setDevicePixelRatio(m_ratio);
    atlas.image.fill(Qt::transparent);
    QPainter painter(&atlas.image);
    painter.setFont(m_font);
    painter.setPen(QColor::fromRgb(colour));
    for (int code = 0; code < kCodes; ++code) {
        const QRect cell(code * m_cells.advance, 0, m_cells.advance, cellHeight);
        painter.setClipRect(cell);
        painter.drawText(QPoint(cell.left(), m_cells.ascent), QString(QChar(code)));
    }
    return atlas.image;
}

QImage LineImages::render(std::string_view text, QRgb colour) {
    QImage line = blankLine();
    QPainter painter(&line);
    if (m_layout == TextLayout::Proportional) {
        painter.setFont(m_font);
        painter.setPen(QColor::fromRgb(colour));
        painter.drawText(QPoint(0, m_cells.ascent),
                         QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        return line;
    }
    const QImage& atlas = glyphAtlas(colour);
    const int visibleColumns = m_cells.advance > 0 ? m_width / m_cells.advance + 1 : 0;
    const int columns = std::min(static_cast<int>(text.size()), visibleColumns);
    for (int column = 0; column < columns; ++column) {
        const int code = static_cast<unsigned char>(text[static_cast<std::size_t>(column)]);
        const QRectF source(code * m_cells.advance, 0, m_cells.advance, m_cells.lineSpacing);
        const QRectF target(column * m_cells.advance, 0, m_cells.advance, m_cells.lineSpacing);
        painter.drawImage(target, atlas, source);
    }
    return line;
}

const QImage& LineImages::image(std::string_view text, QRgb colour, qreal devicePixelRatio) {
    if (devicePixelRatio != m_ratio) {
        m_ratio = devicePixelRatio;
        m_lines.clear();
        m_atlasCount = 0;
    }
    m_key.clear();
    m_key.append(text.data(), static_cast<qsizetype>(text.size()));
    m_key.append(reinterpret_cast<const char*>(&colour), sizeof colour);
    auto found = m_lines.constFind(m_key);
    if (found != m_lines.constEnd()) return *found;
    if (m_lines.size() >= kMaxCachedLines) m_lines.clear();
    return *m_lines.insert(m_key, render(text, colour));
}

}  // namespace terminal_window
