// The poll tick and the screen paint with the real window's fonts and sizes, on the in-process
// fake device.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "DrawingArea.h"
#include "FakeD2xx.h"
#include "PrivateRuntimeDir.h"
#include "Terminal.h"

namespace {

const QString kVelmora = QStringLiteral("Korvane Velmora");

// A running window whose device answers with numbered lines, 256 bytes per tick.
class Bench {
public:
    Bench() : m_d2xx(fake_d2xx::table()) {
        fake_d2xx::reset();
        m_window = std::make_unique<terminal_window::Terminal>(kVelmora, m_d2xx);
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
        // A null image reports a ratio of 1 too: make the canvas on first use at any ratio.
        if (m_canvas.isNull() || m_canvas.devicePixelRatio() != ratio) {
            m_canvas = QImage(screen1()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_canvas.setDevicePixelRatio(ratio);
        }
        screen1()->render(&m_canvas);
    }

    // Ends the command typed so far with Enter, so that the next key starts a new one in an
    // emptied box; the tick that would send it never runs while typing is measured.
    void newCommand() { key(13); }
    void key(std::int16_t code) { m_window->Text1_KeyPress(code); }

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

// Made on first use and ended before the application, which its window needs.
std::unique_ptr<Bench> g_bench;

Bench& bench() {
    if (!g_bench) g_bench = std::make_unique<Bench>();
    return *g_bench;
}

// Ticks that each receive 256 bytes, queued outside the timing; each followed by a paint at
// `paintRatio` when one is given.
void tick256(benchmark::State& state, std::optional<qreal> paintRatio) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.queue256();
        state.ResumeTiming();
        b.tick();
        if (paintRatio) b.paint(*paintRatio);
    }
    state.SetBytesProcessed(state.iterations() * 256);
}

void BM_Tick256BytesThenPaint(benchmark::State& state) {
    tick256(state, ratioOf(state));
}
BENCHMARK(BM_Tick256BytesThenPaint)
    ->ArgName("ratio_x100")
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond);

// The same tick without the paint: the device exchange and the 20-line re-print after each of
// the 256 characters, which is all a tick costs while the window is hidden or covered.
void BM_Tick256Bytes(benchmark::State& state) {
    tick256(state, std::nullopt);
}
BENCHMARK(BM_Tick256Bytes)->Unit(benchmark::kMicrosecond);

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

// Typing one long command without Enter: every key is echoed on the screen and extends the box,
// so the cost per key must not grow with the length of the command.
void BM_TypeWithoutEnter(benchmark::State& state) {
    Bench& b = bench();
    const auto count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        b.newCommand();
        state.ResumeTiming();
        for (std::int64_t i = 0; i < count; ++i) b.key(static_cast<std::int16_t>('A' + i % 26));
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_key"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeWithoutEnter)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const runtime_dir::PrivateRuntimeDir runtime;
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.reset();
    return 0;
}
