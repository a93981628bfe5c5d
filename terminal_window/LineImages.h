#pragma once
// The pixels of printed lines at the screen's device pixel ratio, composed from glyph cells that
// keep every byte in its own column, and kept while a line is unchanged.

#include <QColor>
#include <QFont>
#include <QImage>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Fonts.h"

namespace terminal_window {

enum class TextLayout {
    Grid,         ///< one fixed-pitch cell per byte: column i at i times the advance
    Proportional  ///< the text drawn as one string
};

/// Where the cells of a line fall in device pixels at one device pixel ratio. Cell edges are
/// the logical edges scaled and rounded, so neighbouring cells share an edge and no cell
/// drifts, whether or not the advance scales to a whole number of pixels.
class DeviceGrid {
public:
    DeviceGrid(const CellMetrics& cells, qreal ratio) : m_cells(cells), m_ratio(ratio) {}

    int columnLeft(int column) const { return scaled(column * m_cells.advance); }
    int rowTop(int row) const { return scaled(row * m_cells.lineSpacing); }
    /// The widest cell and the tallest line, in device pixels.
    int cellWidth() const { return scaledUp(m_cells.advance); }
    int lineHeight() const { return scaledUp(m_cells.lineSpacing); }
    int scaledUp(qreal logical) const;
    int scaled(qreal logical) const;

private:
    CellMetrics m_cells;
    qreal m_ratio;
};

/// Rasterises printed lines at device resolution, on the area's background, and hands out the
/// same image while a line is unchanged. Grid lines are composed from a per-colour atlas of the
/// 256 glyph cells, each clipped to its cell, so no code can widen, narrow or shift a line.
/// The images are opaque, in device pixels (device pixel ratio 1), ready to be copied to
/// device pixel rows.
class LineImages {
public:
    LineImages(const QFont& font, TextLayout layout, int width, QColor background);

    /// Starts the next picture: lines used by neither this picture nor the last are dropped,
    /// so the cache holds at most two pictures' lines however many lines pass through.
    void startPicture();
    const QImage& image(std::string_view text, QRgb colour, qreal devicePixelRatio);
    const CellMetrics& cells() const { return m_cells; }
    TextLayout layout() const { return m_layout; }

    /// A grid line as some pixel rows show it: its text in its colour.
    struct ShownLine {
        std::string_view text;
        QRgb colour = 0;
    };
    /// Composes a grid line straight into `target`, a device-pixel image at least a line wide:
    /// the line's pixel rows from `top` on become the background and the line's glyphs, exactly
    /// as image() draws them. When those rows show `shown`, as composed here at this ratio,
    /// only what differs is written: the cells after those the two lines share in the same
    /// colour, and the background where the old line's cells reach further; when `shown` is
    /// null they may hold anything, and the whole line width is written.
    void composeInto(std::string_view text, QRgb colour, qreal devicePixelRatio, QImage& target,
                     int top, const ShownLine* shown);

private:
    struct Atlas {
        QRgb colour = 0;
        std::vector<QRgb> glyphs;  // cell after cell, each its pixel rows top to bottom
    };
    const std::vector<QRgb>& glyphAtlas(QRgb colour);
    /// Draws the line into `line`, which keeps its memory when it already has the size.
    void render(std::string_view text, QRgb colour, QImage& line);
    void blankLine(QImage& line) const;
    /// Copies the line's cells from column `first` on, whole, into `target`'s rows from `top`;
    /// returns the pixels all of the line's cells cover.
    int composeGrid(std::string_view text, QRgb colour, QImage& target, int top,
                    std::size_t first = 0);
    /// The columns of a line of `length` characters that the area's width shows, the last one
    /// perhaps in part.
    int visibleColumnsOf(std::size_t length) const;
    /// The pixels of a line's width that fall inside `target`.
    int lineWidthIn(const QImage& target) const;
    /// The pixels a grid line's first `columns` cells cover within `lineWidth`.
    int coveredWidth(int columns, int lineWidth) const;
    void setRatio(qreal devicePixelRatio);
    DeviceGrid grid() const { return DeviceGrid(m_cells, m_ratio); }

    QFont m_font;
    TextLayout m_layout;
    int m_width;
    QRgb m_background;
    CellMetrics m_cells;
    qreal m_ratio = 1.0;
    // The lines of the last two pictures, looked up by text and colour. An entry neither picture
    // used is drawn over for the next new line, so steady scrolling allocates nothing.
    struct Line {
        std::string text;
        QRgb colour = 0;
        QImage image;
        std::uint64_t picture = 0;  // the last picture that used it
    };
    std::vector<Line> m_linesOfPictures;
    std::uint64_t m_picture = 1;
    std::array<Atlas, 4> m_atlases;
    std::size_t m_atlasCount = 0;
    std::size_t m_nextAtlas = 0;
    // Where each cell of the line being rendered comes from and goes to, reused from line to line.
    struct CellCopy {
        const QRgb* glyph;  // the first pixel row of the cell's glyph in the atlas
        int left;
        int width;
    };
    std::vector<CellCopy> m_cellsOfLine;
    std::vector<QRgb> m_backgroundRow;
};

}  // namespace terminal_window
