#include "Frame.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

namespace terminal_window {

namespace {

// The caption starts this far from the frame's left edge, with this much room either side.
constexpr int kCaptionIndent = 8;
constexpr int kCaptionGap = 2;
const QColor kShadow(128, 128, 128);
const QColor kHighlight(255, 255, 255);

}  // namespace

Frame::Frame(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption) {}

int Frame::topLine() const {
    return QFontMetrics(font()).height() / 2;
}

QRect Frame::captionRect() const {
    const QFontMetrics metrics(font());
    return {kCaptionIndent, 0, metrics.horizontalAdvance(m_caption), metrics.height()};
}

void Frame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int top = topLine();
    const int right = width() - 1;
    const int bottom = height() - 1;

    // Etched: a shadow line with a highlight line below and to the right of it.
    QRegion border(rect());
    if (!m_caption.isEmpty()) border -= captionRect().adjusted(-kCaptionGap, 0, kCaptionGap, 0);
    painter.setClipRegion(border);
    painter.setPen(kHighlight);
    painter.drawRect(QRect(QPoint(1, top + 1), QPoint(right, bottom)));
    painter.setPen(kShadow);
    painter.drawRect(QRect(QPoint(0, top), QPoint(right - 1, bottom - 1)));
    painter.setClipping(false);

    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(captionRect(), Qt::AlignLeft | Qt::AlignTop, m_caption);
}

}  // namespace terminal_window
