#pragma once
// A frame (Frame1, Frame2, StatFrame1): the etched border and caption around a group of controls.

#include <QString>
#include <QWidget>

namespace terminal_window {

/// A frame around a group of controls: an etched border whose top line runs through the middle
/// of the caption, broken where the caption stands. It only frames the controls placed over it;
/// they are not its children.
class Frame final : public QWidget {
    Q_OBJECT
public:
    explicit Frame(const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// The row of the top border line: half the caption's height below the top edge.
    int topLine() const;
    /// Where the caption stands, in the frame's coordinates.
    QRect captionRect() const;

    QString m_caption;
};

}  // namespace terminal_window
