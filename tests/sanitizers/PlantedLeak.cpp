// A window and its event loop, as the program has them, with a leak planted where the
// program's own would be: in a handler the event loop calls, beneath Qt's frames.
//   planted_leak leak    a timer's slot drops a 4096-byte buffer; LeakSanitizer must say so
//   planted_leak clean   the same window and loop, nothing dropped: no report at all
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char* volatile g_buffer = nullptr;

// Not inlined, so that the report names it.
[[gnu::noinline]] void plantedLeakInTimerSlot() {
    constexpr std::size_t kSize = 4096;
    g_buffer = new char[kSize];
    std::memset(g_buffer, 1, kSize);
    g_buffer = nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool leak = argc == 2 && std::strcmp(argv[1], "leak") == 0;
    if (argc != 2 || (!leak && std::strcmp(argv[1], "clean") != 0)) {
        std::fprintf(stderr, "usage: planted_leak leak|clean\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QWidget window;
    window.resize(320, 200);
    window.show();
    QTimer::singleShot(0, &window, [leak] {
        if (leak) plantedLeakInTimerSlot();
        QApplication::quit();
    });
    return QApplication::exec();
}
