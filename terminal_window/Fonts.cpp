#include "Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace terminal_window {

namespace {

// The first of `families` that is installed (the named face first, then its metric-compatible
// substitutes), or the first entry if none is. The window asks for a face nine times as it is
// built, and the database makes its list of families anew on each call: the program adds no
// fonts of its own, so the list made on the first call stands.
QString installedFamily(const QStringList& families) {
    static const QStringList installed = QFontDatabase::families();
    for (const QString& family : families)
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    return families.value(0);
}

QFont fontOf(const QStringList& families, qreal pointSize, int weight = QFont::Normal) {
    QFont font(installedFamily(families));
    font.setPointSizeF(pointSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}
}  // namespace

QFont arialFont(qreal pointSize) {
    return fontOf({"Arial", "Liberation Sans", "Arimo", "DejaVu Sans"}, pointSize);
}

QFont arialNarrowFont(qreal pointSize) {
    return fontOf({"Arial Narrow", "Liberation Sans Narrow", "DejaVu Sans Condensed"}, pointSize);
}

QFont arialBlackFont(qreal pointSize) {
    return fontOf({"Arial Black", "Liberation Sans", "DejaVu Sans"}, pointSize, QFont::Black);
}

QFont courierFont(qreal pointSize) {
    QFont font = fontOf(
        {"Courier", "Courier New", "Liberation Mono", "Cousine", "DejaVu Sans Mono"}, pointSize);
    // The face asked for is one that is installed, and neither the pitch nor the hint changes
    // it. They count when none of the faces is there: Qt then falls back to its default
    // monospace face rather than a proportional one. (They also make Qt take that default for
    // a name fontconfig only aliases: "Courier" asked for with them gets DejaVu Sans Mono, not
    // fontconfig's Liberation Mono. Hence installedFamily.)
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(pointSize);
    }
    return font;
}

CellMetrics cellMetrics(const QFont& font) {
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(QLatin1Char('M')), metrics.lineSpacing(), metrics.ascent()};
}

QFont fittedScreenFont(qreal pointSize, QSize area, int columns, int rows) {
    constexpr qreal kStep = 0.25;
    constexpr qreal kSmallest = 4.0;
    QFont font = courierFont(pointSize);
    for (qreal size = pointSize; size >= kSmallest; size -= kStep) {
        font.setPointSizeF(size);
        const CellMetrics cells = cellMetrics(font);
        const bool fitsAcross = cells.advance * columns <= area.width();
        const bool fitsDown = cells.lineSpacing * rows <= area.height();
        if (fitsAcross && fitsDown) break;
    }
    return font;
}

}  // namespace terminal_window
