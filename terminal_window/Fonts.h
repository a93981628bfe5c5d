#pragma once
// The window's fonts, each a named face or its installed metric-compatible substitute, and the
// screen's cell grid.

#include <QFont>
#include <QSize>

namespace terminal_window {

QFont arialFont(qreal pointSize);
QFont arialNarrowFont(qreal pointSize);
QFont arialBlackFont(qreal pointSize);
/// A fixed-pitch face for "Courier" at `pointSize`.
QFont courierFont(qreal pointSize);

/// The cell grid a drawing area lays text on, in logical pixels.
struct CellMetrics {
    int advance = 0;
    int lineSpacing = 0;
    int ascent = 0;
};
CellMetrics cellMetrics(const QFont& font);

/// The fixed-pitch screen font: "Courier" at `pointSize`, made smaller in quarter points until
/// `columns` cells fit across `area` and `rows` lines fit down it.
QFont fittedScreenFont(qreal pointSize, QSize area, int columns, int rows);

}  // namespace terminal_window
