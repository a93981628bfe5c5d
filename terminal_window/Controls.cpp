#include "Controls.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include "DrawingArea.h"
#include "Fonts.h"
#include "Frame.h"
#include "KeyboardBox.h"
#include "Layout.h"
#include "ScreenRing.h"

namespace terminal_window::controls {

DrawingArea* makeScreen1() {
    const QFont font =
        fittedScreenFont(kCourierPointSize, layout::kScreen1.size(), terminal_logic::kMaxLineLength,
                         terminal_logic::kScreenLineCount);
    auto* area = new DrawingArea(DrawingArea::Role::Screen, font, TextLayout::Grid,
                                 QApplication::palette().color(QPalette::Base), Qt::black,
                                 layout::kScreen1.size());
    area->setObjectName("screen1");
    return area;
}

DrawingArea* makeStatus1() {
    auto* area =
        new DrawingArea(DrawingArea::Role::Status, arialFont(kDialogPointSize),
                        TextLayout::Proportional, Qt::white, kNavy, layout::kStatus1.size());
    area->setObjectName("status1");
    return area;
}

KeyboardBox* makeText1() {
    auto* box = new KeyboardBox;
    box->setObjectName("Text1");
    box->setFont(courierFont(kCourierPointSize));
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 255));
    box->setPalette(palette);
    return box;
}

QLabel* makeImage1(QWidget* parent) {
    auto* logo = new QLabel(parent);
    logo->setObjectName("Image1");
    logo->setGeometry(layout::kImage1);
    // Scaled to this size when the program is built (ScaleLogo.cpp).
    logo->setPixmap(QPixmap(":/velmora/logo.png"));
    return logo;
}

void greyBackground(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, kFormGrey);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

Frame* frame(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* box = new Frame(caption, parent);
    box->setObjectName(name);
    box->setFont(arialFont(kDialogPointSize));
    greyBackground(box);
    box->setGeometry(geometry);
    return box;
}

QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const QFont& font,
              const QColor& textColour) {
    auto* text = new QLabel(parent);
    text->setObjectName(name);
    text->setFont(font);
    greyBackground(text);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, textColour);
    text->setPalette(palette);
    text->move(geometry.topLeft());
    return text;
}

void giveWords(const QWidget& client) {
    struct Words {
        const char* control;
        const char* text;
    };
    static constexpr Words kNames[] = {
        {"screen1", "Screen"}, {"status1", "Status"}, {"Text1", "Keyboard input"}};
    static constexpr Words kCaptions[] = {{"Label1", "COMMAND  (Blue) / RESPONSE (Red)   "},
                                          {"Label2", "LAST COMMAND"},
                                          {"Label3", "Korvane,Inc. "}};
    for (const Words& name : kNames)
        client.findChild<QWidget*>(name.control)->setAccessibleName(name.text);
    for (const Words& caption : kCaptions) {
        auto* text = client.findChild<QLabel*>(caption.control);
        text->setText(caption.text);
        // A label sizes itself to its text; only its position is fixed.
        text->adjustSize();
    }
}

}  // namespace terminal_window::controls
