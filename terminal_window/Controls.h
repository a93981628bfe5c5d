#pragma once
// The window's controls, each made in its font, colours, name and place, for the window to put
// together. Qt-side only: what the controls do lives in the window's handlers.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace terminal_window {

class DrawingArea;
class Frame;
class KeyboardBox;

namespace controls {

inline constexpr qreal kDialogPointSize = 8.25;
inline constexpr qreal kCourierPointSize = 12;
inline const QColor kFormGrey{192, 192, 192};
inline const QColor kNavy{0, 0, 128};

/// The screen: 20 lines of 41 cells in the largest fixed-pitch face that fits its size.
DrawingArea* makeScreen1();
/// The status line: one proportional line, white on navy.
DrawingArea* makeStatus1();
/// The keyboard box: typed text in blue.
KeyboardBox* makeText1();
/// The logo, in its place at its size.
QLabel* makeImage1(QWidget* parent);

/// Gives `widget` the form's grey background.
void greyBackground(QWidget* widget);
Frame* frame(QWidget* parent, const char* name, const QString& caption, const QRect& geometry);
/// A label at `geometry`'s position, its caption given by giveWords().
QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const QFont& font,
              const QColor& textColour = Qt::black);

/// What the controls on `client` say to people: the labels' captions (each label then sized to
/// its own) and the accessible names of screen1, status1 and Text1. Given once the window has
/// mapped: each sends Qt an accessibility notice, and the first notice starts Qt's AT-SPI
/// bridge, which connects to the session bus, or waits for one to be launched where there is
/// none; given earlier, that wait would come before the window shows.
void giveWords(const QWidget& client);

}  // namespace controls
}  // namespace terminal_window
