#pragma once
// Where every control of the window stands, and its size.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace terminal_window::layout {

// The window's layout in twips (1/1440 inch), converted at 15 twips per logical pixel.
constexpr int kTwipsPerPixel = 15;

constexpr int px(int twips) {
    return twips / kTwipsPerPixel;
}
constexpr QRect rect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

constexpr QPoint kWindowPosition{px(3585), px(2055)};
// The client area below the menu bar.
constexpr QSize kClientSize{px(6645), px(7995)};

constexpr QRect kFrame1 = rect(120, 120, 6375, 5295);
constexpr QRect kScreen1 = rect(240, 420, 6135, 4830);
constexpr QRect kLabel1 = rect(120, 5400, 2895, 255);
constexpr QRect kFrame2 = rect(120, 5640, 6375, 1335);
constexpr QRect kText1 = rect(240, 5880, 6135, 930);
constexpr QRect kLabel2 = rect(240, 6960, 1245, 210);
constexpr QRect kStatFrame1 = rect(2835, 7140, 3645, 615);
constexpr QRect kStatus1 = rect(3045, 7350, 3195, 255);
constexpr QRect kImage1 = rect(240, 7440, 765, 345);
constexpr QRect kLabel3 = rect(5040, 7740, 1275, 225);

}  // namespace terminal_window::layout
