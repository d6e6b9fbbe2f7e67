// One captured record with the ring full (2000 entries held), and one refresh of the log panel over
// the full ring with a text filter set.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "logging/log_capture.hpp"

namespace {

using namespace zelvo::debugger::logging;

const char* const targets[] = {"snes::ppu", "snes::cpu", "gba::bus", "zelvo_debugger::save", "audio"};

void fill(CaptureLayer& layer) {
    for (int i = 0; i < 2000; ++i) {
        layer.record(targets[i % 5], zelvo::log::Level::warn,
                     fmt::format("write to register {:04X} ignored while the display is on (line {})", i, i % 262));
    }
}

void BM_CaptureRecordWithFullRing(benchmark::State& state) {
    auto buffer = std::make_shared<LogBuffer>();
    // Arg 0 starts the layer with the flag off, Arg 1 with it on.
    auto dedup = std::make_shared<std::atomic<bool>>(state.range(0) != 0);
    CaptureLayer layer(buffer, dedup);
    fill(layer);
    int i = 0;
    for (auto _ : state) {
        // The text stays the same while the target moves on, so neighbouring records differ by
        // target and an identical pair returns only every fifth call.
        layer.record(targets[i % 5], zelvo::log::Level::warn, "open bus read at 00:4300 returned the last value");
        ++i;
    }
    benchmark::DoNotOptimize(buffer->size());
}
BENCHMARK(BM_CaptureRecordWithFullRing)->Arg(0)->Arg(1)->ArgName("dedup");

void BM_RefreshLogWithTextFilter(benchmark::State& state) {
    auto buffer = std::make_shared<LogBuffer>();
    auto dedup = std::make_shared<std::atomic<bool>>(true);
    CaptureLayer layer(buffer, dedup);
    fill(layer);
    LogViewState view = LogViewState::make(buffer, dedup);
    view.target_filter = LogTargetFilter::all();
    view.level_filter = all_levels;
    view.filter_text = " Line 1";
    // Nothing is recorded inside the loop, so each refresh meets the same buffer and filters.
    for (auto _ : state) {
        refresh_log(view);
        benchmark::DoNotOptimize(view.entries.data());
    }
    state.counters["shown"] = static_cast<double>(view.entries.size());
}
BENCHMARK(BM_RefreshLogWithTextFilter)->Unit(benchmark::kMicrosecond);

}  // namespace
