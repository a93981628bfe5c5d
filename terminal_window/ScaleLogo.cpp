// Build step: scales the logo to the size the window shows it at, exactly as the window would
// (a pixmap, smoothly scaled), so that the program decodes a small image at start instead of
// decoding the large one and scaling it.
// Usage: velmora_scale_logo SOURCE.png TARGET.png
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "Layout.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE.png TARGET.png\n", argv[0]);
        return 2;
    }
    // Pixmaps need a platform; no display is needed to make one. Qt also wants a runtime folder
    // of the user's own, which a build need not have: a private one lives as long as the step.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QGuiApplication application(argc, argv);
    const QPixmap source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QImage shown = source
                             .scaled(terminal_window::layout::kImage1.size(), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation)
                             .toImage();
    if (!shown.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
