// The line-rate floor: a window of velmora's size that reads its serial line every 100 ms and,
// when anything came, repaints an area of the screen's size from one image rendered in advance.
// What any Qt terminal must pay to show a line's traffic, to measure velmora against.
// Usage: velmora_floor_read_repaint TTY
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class Area final : public QWidget {
public:
    explicit Area(QWidget* parent) : QWidget(parent) {
        setGeometry(16, 28 + 23, 409, 322);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_picture = QImage(size() * devicePixelRatioF(), QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(devicePixelRatioF());
        m_picture.fill(Qt::white);
        QPainter painter(&m_picture);
        painter.setPen(Qt::red);
        painter.setFont(QFont("Liberation Mono", 10));
        for (int row = 0; row < 20; ++row)
            painter.drawText(0, 12 + row * 16,
                             QStringLiteral("LINE %1 ABCDEFGHIJKLMNOPQRSTUVWXYZ").arg(row));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_picture); }

private:
    QImage m_picture;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TTY\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);

    QWidget window;
    window.resize(443, 554);
    Area area(&window);
    window.show();
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        char buffer[256];
        if (read(fd, buffer, sizeof buffer) > 0) area.update();
    });
    timer.start();
    return QApplication::exec();
}
