#pragma once
// A drawing area (screen1, status1): a widget that shows the lines printed on it since its last
// clear, and repaints only the rows that changed.

#include <QWidget>
#include <string>
#include <vector>

#include "DrawSurface.h"
#include "LineImages.h"
#include "PrintedPage.h"

namespace terminal_window {

/// A drawing area: clear, set the text colour, print lines. It shows exactly what was printed
/// since its last clear. Many clears and prints happen inside one event handler, so the owner
/// calls refresh() when the handler is done; the area repaints only if the picture changed.
class DrawingArea final : public QWidget, public terminal_logic::DrawSurface {
    Q_OBJECT
public:
    /// What assistive technology reads the area as: the screen's lines, or a status line.
    enum class Role { Screen, Status };

    DrawingArea(Role role, const QFont& font, TextLayout layout, QColor background,
                QColor textColour, const QSize& size, QWidget* parent = nullptr);
    /// A screen.
    DrawingArea(const QFont& font, TextLayout layout, QColor background, QColor textColour,
                const QSize& size, QWidget* parent = nullptr)
        : DrawingArea(Role::Screen, font, layout, background, textColour, size, parent) {}

    void clear() override;
    void setTextColour(terminal_logic::Rgb colour) override;
    void print(std::string_view text) override;

    /// Repaints the rows whose line differs from what the area last showed, before returning.
    /// Called once at the end of a handler, so the handler's change reaches the screen in one
    /// paint and leaves nothing queued for the event loop.
    void refresh();

    const terminal_logic::PrintedPage& page() const { return m_page; }
    /// What the area's clears and prints go to: its page, for logic that prints on the area
    /// many times a tick (the screen ring) and should pay one call a line for it.
    terminal_logic::PrintedPage& surface() { return m_page; }
    const CellMetrics& cells() const { return m_images.cells(); }

    Role role() const { return m_role; }

    /// What more there is to say about what the area shows: its tooltip and its accessible
    /// description. Setting the text it already has changes nothing and tells no one.
    void setDescription(const QString& description);
    const QString& description() const { return m_description; }

signals:
    /// What the area shows changed: emitted by refresh(), once per change.
    void pageChanged();
    /// The description changed: emitted by setDescription(), once per change.
    void descriptionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect changedRows(const terminal_logic::PrintedPage& before,
                      const terminal_logic::PrintedPage& after) const;
    void paintLines(QPainter& painter, const DeviceGrid& grid, const QRect& exposed, qreal ratio);
    void paintRows(QPainter& painter, const DeviceGrid& grid, const QRect& exposed, qreal ratio);
    void bringRowsUpToDate(const DeviceGrid& grid, qreal ratio);

    LineImages m_images;
    terminal_logic::PrintedPage m_page;
    terminal_logic::PrintedPage m_shown;
    QColor m_background;
    Role m_role;
    QString m_description;
    // At a whole device pixel ratio, grid rows do not overlap: the area keeps its picture as
    // one row of pixels per row of text, in a ring, so that a screen scrolled by k lines moves
    // the ring's start instead of any pixels, only new lines are composed, and a paint is one
    // or two copies.
    struct RowShown {
        std::string text;
        QRgb colour = 0;
        bool drawn = false;
    };
    QImage m_rows;
    std::vector<RowShown> m_rowsShown;
    int m_firstRow = 0;  // the slot holding row 0
    qreal m_rowsRatio = 0;
};

}  // namespace terminal_window
