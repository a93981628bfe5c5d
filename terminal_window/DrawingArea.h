#pragma once

#include <QWidget>

#include "DrawSurface.h"
#include "LineImages.h"
#include "PrintedPage.h"

namespace terminal_window {

/// A drawing area: clear, set the text colour, print lines. It shows exactly what was printed
/// since its last clear, and repaints only when that differs from what it last showed.
class DrawingArea final : public QWidget, public DrawSurface {
    Q_OBJECT
public:
    DrawingArea(const QFont& font, TextLayout layout, QColor background, QColor textColour,
                const QSize& size, QWidget* parent = nullptr);

    void clear() override;
    void setTextColour(Rgb colour) override;
    void print(std::string_view text) override;

    const PrintedPage& page() const { return m_page; }
    const CellMetrics& cells() const { return m_images.cells(); }
    /// Number of paint events handled; lets tests and benchmarks see skipped repaints.
    int paintCount() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    LineImages m_images;
    PrintedPage m_page;
    PrintedPage m_shown;
    QColor m_background;
    bool m_refreshPending = false;
    int m_paints = 0;
};

}  // namespace terminal_window
