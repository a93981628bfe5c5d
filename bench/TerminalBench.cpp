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
        m_canvas = QImage(screen1()->size() * m_window->devicePixelRatioF(),
                          QImage::Format_ARGB32_Premultiplied);
        m_canvas.setDevicePixelRatio(m_window->devicePixelRatioF());
    }

    void queue256() {
        std::string& queued = fake_d2xx::state().received;
        while (queued.size() < 256) {
            queued += "LINE " + std::to_string(++m_line) + " ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
        }
    }

    void tick() { m_window->Timer1_Timer(); }
    void paint() { screen1()->render(&m_canvas); }

private:
    terminal_window::DrawingArea* screen1() const {
        return m_window->findChild<terminal_window::DrawingArea*>("screen1");
    }

    device_link::D2xxLibrary m_d2xx;
    std::unique_ptr<terminal_window::Terminal> m_window;
    QImage m_canvas;
    unsigned m_line = 0;
};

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
        b.paint();
    }
    state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Tick256BytesThenPaint)->Unit(benchmark::kMicrosecond);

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
    for (auto _ : state) b.paint();
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
