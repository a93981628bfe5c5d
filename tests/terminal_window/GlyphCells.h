#pragma once

// Compares what a grid drawing area shows with the same characters drawn directly by QPainter,
// one per cell, in the same font at the same device pixel ratio.
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QWidget>
#include <cmath>
#include <string>
#include <vector>

#include "Fonts.h"

namespace glyph_cells {

/// Every printable Latin-1 character, in lines of at most `width` characters.
inline std::vector<std::string> printableLatin1(std::size_t width) {
    std::string all;
    for (int code = 0x20; code <= 0xff; ++code)
        if (code < 0x7f || code >= 0xa0) all += static_cast<char>(code);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < all.size(); at += width) lines.push_back(all.substr(at, width));
    return lines;
}

/// What `widget` shows, rendered into an image of `size` logical pixels at device pixel ratio
/// `ratio`, on green so that a pixel it leaves undrawn stands out.
inline QImage renderedAt(QWidget& widget, QSize size, qreal ratio) {
    QImage image(static_cast<int>(std::ceil(size.width() * ratio)),
                 static_cast<int>(std::ceil(size.height() * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::green);
    widget.render(&image);
    return image;
}

/// A cell's rectangle in device pixels.
inline QRect deviceCell(const terminal_window::CellMetrics& cells, qreal ratio, int column,
                        int row) {
    const auto edge = [ratio](int logical) {
        return static_cast<int>(std::lround(logical * ratio));
    };
    const int left = edge(column * cells.advance);
    const int top = edge(row * cells.lineSpacing);
    return {left, top, edge((column + 1) * cells.advance) - left,
            edge((row + 1) * cells.lineSpacing) - top};
}

/// One printed line: its text and colour.
struct Line {
    std::string text;
    QColor colour;
};

/// `lines` drawn one character per cell, each clipped to its cell, on `background`.
inline QImage drawnDirectly(const QFont& font, const std::vector<Line>& lines, QColor background,
                            QSize logicalSize, qreal ratio) {
    const terminal_window::CellMetrics cells = terminal_window::cellMetrics(font);
    QImage image(static_cast<int>(std::ceil(logicalSize.width() * ratio)),
                 static_cast<int>(std::ceil(logicalSize.height() * ratio)), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        painter.setPen(lines[row].colour);
        const std::string& text = lines[row].text;
        for (std::size_t column = 0; column < text.size(); ++column) {
            const int left = static_cast<int>(column) * cells.advance;
            const int top = static_cast<int>(row) * cells.lineSpacing;
            painter.setClipRect(QRect(left, top, cells.advance, cells.lineSpacing));
            painter.drawText(QPoint(left, top + cells.ascent),
                             QString(QChar(static_cast<unsigned char>(text[column]))));
        }
    }
    return image;
}

/// The cells of `lines` that differ from the font's own glyphs by more than `tolerance` in any
/// colour channel, as "column,row" entries; `shown` holds the area at `origin` (device pixels).
inline std::vector<std::string> cellsUnlike(const QImage& shown, QPoint origin,
                                            const QImage& expected,
                                            const terminal_window::CellMetrics& cells,
                                            const std::vector<Line>& lines, qreal ratio,
                                            int tolerance);

/// The largest difference of any colour channel between the two images inside `cell`.
inline int worstDifference(const QImage& shown, QPoint origin, const QImage& expected, QRect cell) {
    int worst = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QRgb a = shown.pixel(origin.x() + x, origin.y() + y);
            const QRgb b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    return worst;
}

inline std::vector<std::string> cellsUnlike(const QImage& shown, QPoint origin,
                                            const QImage& expected,
                                            const terminal_window::CellMetrics& cells,
                                            const std::vector<Line>& lines, qreal ratio,
                                            int tolerance) {
    std::vector<std::string> unlike;
    for (std::size_t row = 0; row < lines.size(); ++row)
        for (std::size_t column = 0; column < lines[row].text.size(); ++column) {
            const QRect cell =
                deviceCell(cells, ratio, static_cast<int>(column), static_cast<int>(row));
            if (worstDifference(shown, origin, expected, cell) > tolerance)
                unlike.push_back(std::to_string(column) + "," + std::to_string(row));
        }
    return unlike;
}

/// True when every `factor` x `factor` block of `area` is one colour, as in a picture drawn at
/// a ratio of 1 and scaled up by `factor`.
inline bool scaledUpBy(int factor, const QImage& image, QRect area) {
    for (int y = area.top(); y + factor - 1 <= area.bottom(); y += factor)
        for (int x = area.left(); x + factor - 1 <= area.right(); x += factor)
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                    if (image.pixel(x + dx, y + dy) != image.pixel(x, y)) return false;
    return true;
}

}  // namespace glyph_cells
