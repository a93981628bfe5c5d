// The same-window floor: velmora's window as a minimal, honest Qt Widgets program would build
// it (the same size, menu bar, frames, labels, logo, a focused multi-line box and the status
// line), with one 100 ms timer that makes one device call a tick: a read of at most 256 bytes.
// With --idle nothing is drawn from what is read; otherwise the bytes become the lines of a
// 20-line screen (a new line at carriage return and after 41 characters, line feeds dropped),
// painted in red with QPainter::drawText in the screen's font, nothing cached between paints.
// What any program showing this window and this traffic must pay, to measure velmora against.
// Usage: velmora_floor_window [--idle] TTY
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "Fonts.h"
#include "Layout.h"
#include "Terminal.h"

namespace {

namespace layout = terminal_window::layout;
constexpr std::size_t kRows = 20;
constexpr std::size_t kColumns = 41;

// The 20 newest lines, oldest first once the ring has wrapped.
class Lines {
public:
    void add(char code) {
        if (code == '\n') return;
        if (code == '\r') {
            next();
            return;
        }
        m_lines[m_last].push_back(code);
        if (m_lines[m_last].size() >= kColumns) next();
    }
    template <typename Visit>
    void forEach(Visit visit) const {
        for (std::size_t row = 0; row < kRows; ++row)
            visit(static_cast<int>(row), m_lines[(m_last + 1 + row) % kRows]);
    }

private:
    void next() {
        m_last = (m_last + 1) % kRows;
        m_lines[m_last].clear();
    }
    std::array<std::string, kRows> m_lines;
    std::size_t m_last = kRows - 1;
};

class Screen final : public QWidget {
public:
    Screen(const Lines& lines, QWidget* parent) : QWidget(parent), m_lines(lines) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFont(terminal_window::fittedScreenFont(
            12, layout::kScreen1.size(), static_cast<int>(kColumns), static_cast<int>(kRows)));
        const QFontMetrics metrics(font());
        m_spacing = metrics.lineSpacing();
        m_ascent = metrics.ascent();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        painter.setPen(Qt::red);
        m_lines.forEach([&](int row, const std::string& text) {
            if (text.empty()) return;
            painter.drawText(0, row * m_spacing + m_ascent,
                             QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        });
    }

private:
    const Lines& m_lines;
    int m_spacing = 0;
    int m_ascent = 0;
};

class Status final : public QWidget {
public:
    explicit Status(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFont(terminal_window::arialFont(8.25));
    }
    void setText(const char* text) {
        if (m_text == QLatin1String(text)) return;
        m_text = QLatin1String(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(QColor(0, 0, 128));
        painter.drawText(0, QFontMetrics(font()).ascent(), m_text);
    }

private:
    QString m_text;
};

void grey(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QWidget* frame(QWidget* parent, const char* caption, const QRect& geometry) {
    auto* box = new QGroupBox(caption, parent);
    grey(box);
    box->setGeometry(geometry);
    return box;
}

void label(QWidget* parent, const char* caption, const QRect& geometry) {
    auto* text = new QLabel(caption, parent);
    grey(text);
    text->move(geometry.topLeft());
    text->adjustSize();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const bool idle = argc == 3 && std::strcmp(argv[1], "--idle") == 0;
    if (argc != (idle ? 3 : 2)) {
        std::fprintf(stderr, "usage: %s [--idle] TTY\n", argv[0]);
        return 2;
    }
    const char* tty = argv[argc - 1];
    const int fd = open(tty, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(tty);
        return 1;
    }
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);

    QMainWindow window;
    window.setFont(terminal_window::arialBlackFont(8.25));
    grey(&window);
    window.menuBar()->addAction("QUIT", &application, &QApplication::quit);
    window.menuBar()->addAction("CLEAR SCREEN");
    auto* client = new QWidget(&window);
    client->setFixedSize(layout::kClientSize);
    grey(client);
    window.setCentralWidget(client);
    client->setFont(terminal_window::arialFont(8.25));
    frame(client, "SCREEN", layout::kFrame1);
    frame(client, "KEYBOARD INPUT", layout::kFrame2);
    frame(client, "Status", layout::kStatFrame1);
    label(client, "COMMAND  (Blue) / RESPONSE (Red)   ", layout::kLabel1);
    label(client, "LAST COMMAND", layout::kLabel2);
    label(client, "Korvane,Inc. ", layout::kLabel3);
    auto* logo = new QLabel(client);
    logo->setGeometry(layout::kImage1);
    logo->setPixmap(
        QPixmap(VELMORA_LOGO)
            .scaled(layout::kImage1.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    Lines lines;
    auto* screen = new Screen(lines, client);
    screen->setGeometry(layout::kScreen1);
    auto* status = new Status(client);
    status->setGeometry(layout::kStatus1);
    auto* box = new QPlainTextEdit(client);
    box->setFont(terminal_window::courierFont(12));
    box->setGeometry(layout::kText1);
    window.setFixedSize(layout::kClientSize.width(),
                        layout::kClientSize.height() + window.menuBar()->sizeHint().height());
    window.show();
    box->setFocus();

    QTimer timer;
    timer.setInterval(terminal_window::Terminal::kTimer1IntervalMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        std::array<char, 256> buffer{};
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        status->setText(count > 0 ? " Read OK" : " Rec Buffer Empty");
        if (idle || count <= 0) return;
        for (ssize_t i = 0; i < count; ++i) lines.add(buffer[static_cast<std::size_t>(i)]);
        screen->update();
    });
    timer.start();
    return QApplication::exec();
}
