// The idle floor: a window of velmora's size and one 100 ms timer whose slot does nothing. What
// any Qt Widgets program with a 100 ms timer costs, to measure velmora's idle CPU against.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(443, 554);
    window.show();
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    return QApplication::exec();
}
