#include "LineImages.h"

#include <QPainter>
#include <cmath>

namespace terminal_window {

namespace {
// Room for every visible line twice over, so that a screen in steady use never misses, and
// small enough that a flood of new lines cannot grow memory noticeably.
constexpr qsizetype kMaxCachedLines = 48;
constexpr int kCodes = 256;
// Scaled lengths within this much of a whole pixel are that pixel: 8 * 1.1 must not become 9.
constexpr qreal kPixelFuzz = 1e-6;
}  // namespace

int DeviceGrid::scaledUp(qreal logical) const {
    return static_cast<int>(std::ceil(logical * m_ratio - kPixelFuzz));
}

int DeviceGrid::scaled(qreal logical) const {
    return static_cast<int>(std::lround(logical * m_ratio));
}

LineImages::LineImages(QFont font, TextLayout layout, int width)
    : m_font(std::move(font)), m_layout(layout), m_width(width), m_cells(cellMetrics(m_font)) {}

QImage LineImages::blankLine() const {
    QImage image(grid().scaledUp(m_width), grid().lineHeight(),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The glyphs are drawn through a painter at the device pixel ratio, as any text the window
// draws, so the font is rasterised at device resolution; each glyph sits at the left of a slot
// as wide as the widest device cell and is clipped to it.
const QImage& LineImages::glyphAtlas(QRgb colour) {
    for (std::size_t i = 0; i < m_atlasCount; ++i)
        if (m_atlases[i].colour == colour) return m_atlases[i].image;
    // Only a handful of colours are ever used; beyond that, slots are reused in turn.
    Atlas& atlas = m_atlases[m_nextAtlas];
    m_nextAtlas = (m_nextAtlas + 1) % m_atlases.size();
    m_atlasCount = std::min(m_atlasCount + 1, m_atlases.size());
    atlas.colour = colour;
    const DeviceGrid cells = grid();
    const int slot = cells.cellWidth();
    atlas.image = QImage(slot * kCodes, cells.lineHeight(), QImage::Format_ARGB32_Premultiplied);
    atlas.image.fill(Qt::transparent);
    atlas.image.setDevicePixelRatio(m_ratio);
    {
        QPainter painter(&atlas.image);
        painter.setFont(m_font);
        painter.setPen(QColor::fromRgb(colour));
        for (int code = 0; code < kCodes; ++code) {
            const qreal left = code * slot / m_ratio;
            painter.setClipRect(QRectF(left, 0, slot / m_ratio, m_cells.lineSpacing));
            painter.drawText(QPointF(left, m_cells.ascent), QString(QChar(code)));
        }
    }
    atlas.image.setDevicePixelRatio(1.0);
    return atlas.image;
}

QImage LineImages::render(std::string_view text, QRgb colour) {
    QImage line = blankLine();
    if (m_layout == TextLayout::Proportional) {
        line.setDevicePixelRatio(m_ratio);
        {
            QPainter painter(&line);
            painter.setFont(m_font);
            painter.setPen(QColor::fromRgb(colour));
            painter.drawText(QPoint(0, m_cells.ascent),
                             QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        }
        line.setDevicePixelRatio(1.0);
        return line;
    }
    const QImage& atlas = glyphAtlas(colour);
    const DeviceGrid cells = grid();
    const int slot = cells.cellWidth();
    const int visibleColumns = m_cells.advance > 0 ? m_width / m_cells.advance + 1 : 0;
    const int columns = std::min(static_cast<int>(text.size()), visibleColumns);
    QPainter painter(&line);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int column = 0; column < columns; ++column) {
        const int code = static_cast<unsigned char>(text[static_cast<std::size_t>(column)]);
        const QRect source(code * slot, 0, cells.columnWidth(column), atlas.height());
        painter.drawImage(QPoint(cells.columnLeft(column), 0), atlas, source);
    }
    return line;
}

const QImage& LineImages::image(std::string_view text, QRgb colour, qreal devicePixelRatio) {
    if (devicePixelRatio != m_ratio) {
        m_ratio = devicePixelRatio;
        m_lines.clear();
        m_atlasCount = 0;
        m_nextAtlas = 0;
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
