// The poll tick and the screen paint with the real window's fonts and sizes, on the in-process
// fake device.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <memory>
#include <string>

#include "DrawingArea.h"
#include "FakeD2xx.h"
#include "Terminal.h"

namespace {

const terminal_window::Deliverable kVelmora{"Korvane Velmora", "FTD2XX.DLL"};

// A running window whose device answers with numbered lines, 256 bytes per tick.
class Bench {
public:
    Bench() : m_d2xx(fake_d2xx::table()) {
        fake_d2xx::reset();
        m_window = std::make_unique<terminal_window::Terminal>(kVelmora, m_d2xx);
        m_window->setQuitAction([] {});
        m_window->Terminal_Load();
        m_window->timer1().stop();
    }

    void queue256() {
        std::string& queued = fake_d2xx::state().received;
        while (queued.size() < 256) {
            queued += "LINE " + std::to_string(++m_line) + " ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
        }
    }

    void tick() { m_window->Timer1_Timer(); }
    // Paints screen1 as a screen of `ratio` device pixels per logical pixel would show it.
    void paint(qreal ratio) {
        if (m_canvas.devicePixelRatio() != ratio) {
            m_canvas =
                QImage(screen1()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_canvas.setDevicePixelRatio(ratio);
        }
        screen1()->render(&m_canvas);
    }

private:
    terminal_window::DrawingArea* screen1() const {
        return m_window->findChild<terminal_window::DrawingArea*>("screen1");
    }

    device_link::D2xxLibrary m_d2xx;
    std::unique_ptr<terminal_window::Terminal> m_window;
    QImage m_canvas;
    unsigned m_line = 0;
};

// The device pixel ratio a benchmark paints at, given as its argument in hundredths.
qreal ratioOf(const benchmark::State& state) {
    return static_cast<qreal>(state.range(0)) / 100;
}

Bench& bench() {
    static Bench instance;
    return instance;
}

void BM_Tick256BytesThenPaint(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.queue256();
        state.ResumeTiming();
        b.tick();
        b.paint(ratioOf(state));
    }
    state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Tick256BytesThenPaint)
    ->ArgName("ratio_x100")
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond);

void BM_IdleTick(benchmark::State& state) {
    Bench& b = bench();
    fake_d2xx::state().received.clear();
    for (auto _ : state) b.tick();
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

void BM_PaintScreen(benchmark::State& state) {
    Bench& b = bench();
    b.queue256();
    b.tick();
    for (auto _ : state) b.paint(ratioOf(state));
}
BENCHMARK(BM_PaintScreen)->ArgName("ratio_x100")->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
