#include "LineImages.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace terminal_window {

namespace {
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

LineImages::LineImages(const QFont& font, TextLayout layout, int width, QColor background)
    : m_font(font),
      m_layout(layout),
      m_width(width),
      m_background(background.rgb()),
      m_cells(cellMetrics(m_font)) {}

void LineImages::blankLine(QImage& line) const {
    const QSize size(grid().scaledUp(m_width), grid().lineHeight());
    if (line.size() != size || line.format() != QImage::Format_RGB32)
        line = QImage(size, QImage::Format_RGB32);
    line.setDevicePixelRatio(1.0);
    line.fill(m_background);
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
    atlas.image = QImage(slot * kCodes, cells.lineHeight(), QImage::Format_RGB32);
    atlas.image.fill(m_background);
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

void LineImages::render(std::string_view text, QRgb colour, QImage& line) {
    blankLine(line);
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
        return;
    }
    composeGrid(text, colour, line, 0);
}

void LineImages::setRatio(qreal devicePixelRatio) {
    if (devicePixelRatio == m_ratio) return;
    m_ratio = devicePixelRatio;
    m_linesOfPictures.clear();
    m_atlasCount = 0;
    m_nextAtlas = 0;
}

void LineImages::composeInto(std::string_view text, QRgb colour, qreal devicePixelRatio,
                             QImage& target, int top) {
    setRatio(devicePixelRatio);
    // The cells copied from the atlas are whole, background included: only the rest of each
    // pixel row is filled.
    const int covered = text.empty() ? 0 : composeGrid(text, colour, target, top);
    const auto rest = static_cast<std::size_t>(std::max(target.width() - covered, 0));
    // Copied from a row of background, which is a block copy where a fill is a pixel at a time.
    if (m_backgroundRow.size() < rest) m_backgroundRow.assign(rest, m_background);
    const int height = grid().lineHeight();
    for (int y = top; y < top + height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        std::copy_n(m_backgroundRow.data(), rest, row + covered);
    }
}

// Whole-pixel copies of the atlas cells, row by row: a line is 41 short copies per pixel row,
// with no painter in between.
int LineImages::composeGrid(std::string_view text, QRgb colour, QImage& target, int top) {
    const QImage& atlas = glyphAtlas(colour);
    const DeviceGrid cells = grid();
    const int slot = cells.cellWidth();
    const int visibleColumns = m_cells.advance > 0 ? m_width / m_cells.advance + 1 : 0;
    const int columns = std::min(static_cast<int>(text.size()), visibleColumns);
    const int lineWidth = std::min(target.width(), cells.scaledUp(m_width));
    m_cellsOfLine.clear();
    for (int column = 0; column < columns; ++column) {
        const int left = cells.columnLeft(column);
        const int width = std::min(cells.columnWidth(column), lineWidth - left);
        if (width <= 0) break;
        const int code = static_cast<unsigned char>(text[static_cast<std::size_t>(column)]);
        m_cellsOfLine.push_back({reinterpret_cast<const QRgb*>(atlas.constScanLine(0)) +
                                     static_cast<std::ptrdiff_t>(code) * slot,
                                 left, width});
    }
    const qsizetype atlasStride = atlas.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    const int height = cells.lineHeight();
    for (int y = 0; y < height; ++y) {
        QRgb* const row = reinterpret_cast<QRgb*>(target.scanLine(top + y));
        const qsizetype from = y * atlasStride;
        for (const CellCopy& cell : m_cellsOfLine) {
            std::copy_n(cell.glyph + from, cell.width, row + cell.left);
        }
    }
    return m_cellsOfLine.empty() ? 0 : m_cellsOfLine.back().left + m_cellsOfLine.back().width;
}

void LineImages::startPicture() {
    ++m_picture;
}

const QImage& LineImages::image(std::string_view text, QRgb colour, qreal devicePixelRatio) {
    setRatio(devicePixelRatio);
    Line* spare = nullptr;
    for (Line& line : m_linesOfPictures) {
        if (line.colour == colour && line.text == text) {
            line.picture = m_picture;
            return line.image;
        }
        if (spare == nullptr && line.picture + 1 < m_picture) spare = &line;
    }
    if (spare == nullptr) spare = &m_linesOfPictures.emplace_back();
    spare->text.assign(text);
    spare->colour = colour;
    spare->picture = m_picture;
    render(text, colour, spare->image);
    return spare->image;
}

}  // namespace terminal_window
