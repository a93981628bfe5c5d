// Draws the status line or the screen as the window draws them, with the window's own drawing
// areas, fonts and colours, in the same Wine prefix and so with the same fonts as the program
// under test, and writes the pixels as a binary PPM. under_wine.sh compares them with the
// areas of a screenshot of the running program: the status line's text and the screen's lines
// are then checked as the window shows them.
//
//   draw-area OUT.ppm status TEXT              the status line showing TEXT
//   draw-area OUT.ppm screen [key|answer TEXT]...  the screen showing each TEXT on a line of its
//                                              own, in the key's blue or the answer's red
// Status 0 when written, 1 when the file could not be written, 2 for usage.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>

#include "Controls.h"
#include "DrawSurface.h"
#include "DrawingArea.h"

namespace {

int usage() {
    std::fputs("usage: draw-area OUT.ppm status TEXT | screen [key|answer TEXT]...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    QApplication application(argc, argv);
    const std::string what = argv[2];
    std::unique_ptr<terminal_window::DrawingArea> area;
    if (what == "status" && argc == 4) {
        area.reset(terminal_window::controls::makeStatus1());
        area->print(argv[3]);
    } else if (what == "screen" && argc % 2 == 1) {
        area.reset(terminal_window::controls::makeScreen1());
        for (int i = 3; i + 1 < argc; i += 2) {
            const std::string colour = argv[i];
            if (colour != "key" && colour != "answer") return usage();
            area->setTextColour(terminal_logic::textColourOf(
                colour == "key" ? terminal_logic::kKeyColour : terminal_logic::kAnswerColour));
            area->print(argv[i + 1]);
        }
    } else {
        return usage();
    }
    area->refresh();
    const QImage image = area->grab().toImage().convertToFormat(QImage::Format_RGB888);
    return image.save(QString::fromLocal8Bit(argv[1]), "PPM") ? 0 : 1;
}
