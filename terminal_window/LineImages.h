#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <array>
#include <string_view>

#include "Fonts.h"

namespace terminal_window {

enum class TextLayout {
    Grid,         ///< one fixed-pitch cell per byte: column i at i times the advance
    Proportional  ///< the text drawn as one string
};

/// Rasterises printed lines once and hands out the same image while a line is unchanged.
/// Grid lines are composed from a per-colour atlas of the 256 glyph cells, each clipped to its
/// cell, so no code can widen, narrow or shift a line.
class LineImages {
public:
    LineImages(QFont font, TextLayout layout, int width);

    const QImage& image(std::string_view text, QRgb colour, qreal devicePixelRatio);
    const CellMetrics& cells() const { return m_cells; }

private:
    struct Atlas {
        QRgb colour = 0;
        QImage image;
    };
    const QImage& glyphAtlas(QRgb colour);
    QImage render(std::string_view text, QRgb colour);
    QImage blankLine() const;

    QFont m_font;
    TextLayout m_layout;
    int m_width;
    CellMetrics m_cells;
    qreal m_ratio = 1.0;
    QHash<QByteArray, QImage> m_lines;
    std::array<Atlas, 4> m_atlases;
    std::size_t m_atlasCount = 0;
    QByteArray m_key;
};

}  // namespace terminal_window
