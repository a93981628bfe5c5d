#include "LineImages.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace terminal_window {

namespace {
constexpr int kCodes = 256;
// Scaled lengths within this much of a whole pixel are that pixel: 8 * 1.1 must not become 9.
constexpr qreal kPixelFuzz = 1e-6;

// Copies a cell's run of pixels between two different images. A cell is a few pixels wide, too
// short for a library copy to pay its call: runs of eight or more go as fixed-size blocks the
// compiler copies in place, the last one ending flush with the run (overlapping the one before
// it, which writes the same pixels again).
void copyCellRun(const QRgb* from, int count, QRgb* to) {
    constexpr int kBlock = 8;
    if (count < kBlock) {
        std::copy_n(from, count, to);
        return;
    }
    for (int done = 0; done + kBlock < count; done += kBlock)
        std::memcpy(to + done, from + done, kBlock * sizeof(QRgb));
    std::memcpy(to + count - kBlock, from + count - kBlock, kBlock * sizeof(QRgb));
}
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
// as wide as the widest device cell and is clipped to it. The cells are then kept one after
// the other, each glyph's pixel rows together, so that composing a line reads each glyph from
// a few neighbouring cache lines instead of one line of a long atlas row per pixel row.
const std::vector<QRgb>& LineImages::glyphAtlas(QRgb colour) {
    for (std::size_t i = 0; i < m_atlasCount; ++i)
        if (m_atlases[i].colour == colour) return m_atlases[i].glyphs;
    // Only a handful of colours are ever used; beyond that, slots are reused in turn.
    Atlas& atlas = m_atlases[m_nextAtlas];
    m_nextAtlas = (m_nextAtlas + 1) % m_atlases.size();
    m_atlasCount = std::min(m_atlasCount + 1, m_atlases.size());
    atlas.colour = colour;
    const DeviceGrid cells = grid();
    const int slot = cells.cellWidth();
    const int height = cells.lineHeight();
    QImage drawn(slot * kCodes, height, QImage::Format_RGB32);
    drawn.fill(m_background);
    drawn.setDevicePixelRatio(m_ratio);
    {
        QPainter painter(&drawn);
        painter.setFont(m_font);
        painter.setPen(QColor::fromRgb(colour));
        for (int code = 0; code < kCodes; ++code) {
            const qreal left = code * slot / m_ratio;
            painter.setClipRect(QRectF(left, 0, slot / m_ratio, m_cells.lineSpacing));
            painter.drawText(QPointF(left, m_cells.ascent), QString(QChar(code)));
        }
    }
    const std::ptrdiff_t cellSize = static_cast<std::ptrdiff_t>(slot) * height;
    atlas.glyphs.resize(static_cast<std::size_t>(cellSize) * kCodes);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int code = 0; code < kCodes; ++code)
            std::copy_n(
                row + static_cast<std::ptrdiff_t>(code) * slot, slot,
                atlas.glyphs.data() + code * cellSize + static_cast<std::ptrdiff_t>(y) * slot);
    }
    return atlas.glyphs;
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
                             QImage& target, int top, const ShownLine* shown) {
    setRatio(devicePixelRatio);
    std::size_t kept = 0;
    int shownWidth = target.width();
    if (shown != nullptr) {
        shownWidth = coveredWidth(visibleColumnsOf(shown->text.size()), lineWidthIn(target));
        if (shown->colour == colour) {
            const auto common =
                std::mismatch(text.begin(), text.end(), shown->text.begin(), shown->text.end());
            kept = static_cast<std::size_t>(common.first - text.begin());
        }
    }
    // The cells copied from the atlas are whole, background included: only what the line
    // showed beyond its new cells is filled.
    const int covered = composeGrid(text, colour, target, top, kept);
    const auto rest = static_cast<std::size_t>(std::max(shownWidth - covered, 0));
    if (rest == 0) return;
    // Copied from a row of background, which is a block copy where a fill is a pixel at a time.
    if (m_backgroundRow.size() < rest) m_backgroundRow.assign(rest, m_background);
    const int height = grid().lineHeight();
    for (int y = top; y < top + height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        std::copy_n(m_backgroundRow.data(), rest, row + covered);
    }
}

int LineImages::visibleColumnsOf(std::size_t length) const {
    const int shown = m_cells.advance > 0 ? std::max(m_width / m_cells.advance + 1, 0) : 0;
    return static_cast<int>(std::min(length, static_cast<std::size_t>(shown)));
}

int LineImages::lineWidthIn(const QImage& target) const {
    return std::min(target.width(), grid().scaledUp(m_width));
}

int LineImages::coveredWidth(int columns, int lineWidth) const {
    return std::min(grid().columnLeft(columns), lineWidth);
}

// Whole-pixel copies of the atlas cells, row by row: a line is up to 41 short copies per pixel
// row, with no painter in between.
int LineImages::composeGrid(std::string_view text, QRgb colour, QImage& target, int top,
                            std::size_t first) {
    const DeviceGrid cells = grid();
    const int columns = visibleColumnsOf(text.size());
    const int lineWidth = lineWidthIn(target);
    const int covered = coveredWidth(columns, lineWidth);
    if (static_cast<int>(first) >= columns) return covered;
    const std::vector<QRgb>& atlas = glyphAtlas(colour);
    const int slot = cells.cellWidth();
    const int height = cells.lineHeight();
    const std::ptrdiff_t cellSize = static_cast<std::ptrdiff_t>(slot) * height;
    m_cellsOfLine.clear();
    // Each cell's right edge is the next one's left edge: one rounding a cell.
    int left = cells.columnLeft(static_cast<int>(first));
    for (int column = static_cast<int>(first); column < columns; ++column) {
        const int next = cells.columnLeft(column + 1);
        const int width = std::min(next - left, lineWidth - left);
        if (width <= 0) break;
        const int code = static_cast<unsigned char>(text[static_cast<std::size_t>(column)]);
        m_cellsOfLine.push_back({atlas.data() + code * cellSize, left, width});
        left = next;
    }
    for (int y = 0; y < height; ++y) {
        QRgb* const row = reinterpret_cast<QRgb*>(target.scanLine(top + y));
        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(y) * slot;
        for (const CellCopy& cell : m_cellsOfLine) {
            copyCellRun(cell.glyph + from, cell.width, row + cell.left);
        }
    }
    return covered;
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
