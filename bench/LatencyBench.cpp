// Latency from a byte arriving on the line to its pixels being painted on the screen: the real
// window and poll tick, the project's D2XX library over ttys, and a pseudo-terminal this
// program plays the device on. Each sample writes a short numbered line at a random moment
// relative to the poll timer and waits for the paint that shows it.
// Usage: velmora_latency [samples]   (default 60)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "DrawingArea.h"
#include "PrivateRuntimeDir.h"
#include "Terminal.h"

namespace {

// Runs the callback before the area handles each of its paint events, since an event filter sees
// them first; a sample's time therefore ends as the paint begins.
class PaintWatch : public QObject {
public:
    PaintWatch(terminal_window::DrawingArea& area, std::function<void()> onPaint)
        : m_area(area), m_onPaint(std::move(onPaint)) {
        area.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_area && event->type() == QEvent::Paint) m_onPaint();
        // False passes the event on, so the area still paints.
        return false;
    }

private:
    terminal_window::DrawingArea& m_area;
    std::function<void()> m_onPaint;
};

// Sorts its own copy and takes the value at the nearest index, without interpolating: for 60
// samples, p 0.9 gives 0.9 * 59 = 53.1, so index 53, and p 0.5 gives 29.5, rounded up to index 30.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char* argv[]) {
    // The 0 keeps a platform already set in the environment; this must come before the application
    // object, which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const runtime_dir::PrivateRuntimeDir runtime;
    QApplication application(argc, argv);
    // Text that is not a number reads as 0 and is raised to one sample.
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    setenv("D2XX_PORTS", ptsname(master), 1);

    device_link::D2xxLibrary d2xx(VELMORA_BIN_DIR "/FTD2XX.DLL", [](const auto& failure) {
        std::fprintf(stderr, "%s\n", failure.message().c_str());
        std::exit(1);
    });
    terminal_window::Terminal window(QStringLiteral("Korvane Velmora"), d2xx);
    window.Terminal_Load();
    const auto& statusLine = window.findChild<terminal_window::DrawingArea*>("status1")->page();
    const std::string shown = statusLine.size() > 0 ? statusLine[0].text : std::string();
    if (shown != "Open OK") {
        std::fprintf(stderr, "device did not open: %s\n", shown.c_str());
        return 1;
    }

    auto* screen1 = window.findChild<terminal_window::DrawingArea*>("screen1");
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(50, 250);
    std::vector<double> latencies;
    QElapsedTimer clock;
    std::string marker;
    bool waiting = false;

    // The whole line must match, so SAMPLE 1 is not taken for SAMPLE 10.
    const auto shows = [&] {
        for (const auto& line : screen1->page())
            if (line.text == marker) return true;
        return false;
    };
    // Only the first paint that shows the marker counts: clearing the flag ignores later repaints
    // and lets the pacer send the next line.
    PaintWatch watch(*screen1, [&] {
        if (waiting && shows()) {
            latencies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            waiting = false;
        }
    });

    // One line is in flight at a time, so the count of finished samples also numbers the next
    // line.
    std::function<void()> next = [&] {
        if (static_cast<int>(latencies.size()) == samples) {
            QCoreApplication::quit();
            return;
        }
        marker = "SAMPLE " + std::to_string(latencies.size());
        const std::string line = marker + "\r\n";
        // Armed and timed before the write, so the sample includes the write itself.
        waiting = true;
        clock.start();
        if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            std::perror("write");
            QCoreApplication::exit(1);
        }
    };
    QTimer pacer;
    // A timeout that finds the last line unpainted just repeats; otherwise a fresh pause of 50 to
    // 250 ms shifts the next line against the poll timer.
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        if (waiting) return;
        pacer.setInterval(pause(random));
        next();
    });
    pacer.start(100);
    const int status = QApplication::exec();

    std::printf("samples %zu: median %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.9),
                percentile(latencies, 0.99), percentile(latencies, 1.0));
    return status;
}
