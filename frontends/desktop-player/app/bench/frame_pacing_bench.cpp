// Frame pacing of the player: over 10 s of wall time, how close the frame clock comes to the
// core's own frame rate. One run drives the bare timer and pacer, the other a player window on the
// demo ROM (skipped when no core runs it yet). Counters: frames per second achieved and expected,
// and the error in percent.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>

#include "frame_pacer.hpp"
#include "player_window.hpp"

namespace {

using zelvo::player::FramePacer;

constexpr auto measure_for = std::chrono::seconds(10);
constexpr std::chrono::nanoseconds snes_ntsc_interval{16'639'265};

void report(benchmark::State& state, long frames, double seconds, std::chrono::nanoseconds interval) {
    const double achieved = static_cast<double>(frames) / seconds;
    const double expected = 1e9 / static_cast<double>(interval.count());
    state.counters["fps"] = achieved;
    state.counters["expected_fps"] = expected;
    state.counters["error_pct"] = 100.0 * (achieved - expected) / expected;
}

// Runs the event loop for the measuring time and returns how many frames `frames` counted.
double run_loop() {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(measure_for), &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void BM_TimerPacing(benchmark::State& state) {
    for (auto _ : state) {
        FramePacer pacer(snes_ntsc_interval);
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        long frames = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++frames;
            timer.start(pacer.advance(FramePacer::Clock::now()));
        });
        timer.start(pacer.start(FramePacer::Clock::now()));
        const double seconds = run_loop();
        timer.stop();
        report(state, frames, seconds, snes_ntsc_interval);
    }
}
BENCHMARK(BM_TimerPacing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PlayerWindowPacing(benchmark::State& state) {
    const char* rom = std::getenv("ZELVO_BENCH_SNES_ROM");
#if defined(ZELVO_DEMO_SNES)
    if (rom == nullptr) rom = ZELVO_DEMO_SNES;
#endif
    if (rom == nullptr) {
        state.SkipWithError("set ZELVO_BENCH_SNES_ROM to a ROM to play");
        return;
    }
    std::unique_ptr<zelvo::player::PlayerWindow> window;
    try {
        window = std::make_unique<zelvo::player::PlayerWindow>(zelvo::player::System::Snes, QString::fromLocal8Bit(rom),
                                                               QStringLiteral("bench"));
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    window->show();
    const std::chrono::nanoseconds interval{static_cast<std::int64_t>(window->core().frame_interval_ns())};
    for (auto _ : state) {
        long frames = 0;
        auto counter = QObject::connect(window->frame_timer(), &QTimer::timeout, [&] { ++frames; });
        const double seconds = run_loop();
        QObject::disconnect(counter);
        report(state, frames, seconds, interval);
    }
}
BENCHMARK(BM_PlayerWindowPacing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
