// Speed of one UI frame: a table of 200 rows x 25 text cells (5,000 text elements) built, laid out and
// painted into the paint list, then drawn by QPainter into a 1600 x 960 picture; a third lays out an
// already built tree again. Heap allocations are counted: building the tree allocates, the warm frame and
// the layout must not.
// The replaced global operator new below pairs with the standard delete; GCC cannot see that across
// inlining and would warn at every delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "zelvo/ui/harness.hpp"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

namespace {

using namespace zelvo::ui;

constexpr int rows = 200, cells = 25;

const std::vector<zelvo::SharedString>& cell_texts() {
    static const std::vector<zelvo::SharedString> texts = [] {
        std::vector<zelvo::SharedString> t;
        for (int i = 0; i < rows * cells; ++i) t.emplace_back(fmt::format("${:04X}", 0x8000 + i * 7));
        return t;
    }();
    return texts;
}

Element table() {
    const auto& texts = cell_texts();
    Element body = div().id("table").flex_col().flex_1().min_height(px(0)).overflow_y_scroll();
    for (int r = 0; r < rows; ++r) {
        Element row = div().flex_row().flex_none().height(px(20)).items_center().gap(px(4));
        for (int c = 0; c < cells; ++c)
            row.child(text(texts[static_cast<std::size_t>(r * cells + c)]).width(px(60)).flex_none());
        body.child(std::move(row));
    }
    return div().size_full().flex_col().font_family("DejaVu Sans Mono").text_size(px(12)).child(std::move(body));
}

void BM_TableFrame(benchmark::State& state) {
    HeadlessHarness h({1600, 960});
    h.draw(table());  // warm the shaped-line cache
    std::uint64_t in_tree = 0, in_frame = 0;
    for (auto _ : state) {
        std::uint64_t a = allocations.load();
        Element tree = table();
        std::uint64_t b = allocations.load();
        h.draw(std::move(tree));
        in_tree += b - a;
        in_frame += allocations.load() - b;
        benchmark::DoNotOptimize(h.window().paint_list().primitives.data());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["tree_allocs"] = benchmark::Counter(static_cast<double>(in_tree) / n);
    state.counters["frame_allocs"] = benchmark::Counter(static_cast<double>(in_frame) / n);
    state.counters["primitives"] = static_cast<double>(h.window().paint_list().primitives.size());
}
BENCHMARK(BM_TableFrame)->Unit(benchmark::kMillisecond);

void BM_TableRaster(benchmark::State& state) {
    HeadlessHarness h({1600, 960});
    h.draw(table());
    QImage target(1600, 960, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        QPainter p(&target);
        h.renderer().render(h.window().paint_list(), p);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_TableRaster)->Unit(benchmark::kMillisecond);

void BM_TableLayoutOnly(benchmark::State& state) {
    Element root = table();
    LayoutEngine engine;
    engine.layout(root, {1600, 960}, 16);
    std::uint64_t before = allocations.load();
    for (auto _ : state) {
        engine.layout(root, {1600, 960}, 16);
        benchmark::ClobberMemory();
    }
    state.counters["allocs/layout"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TableLayoutOnly)->Unit(benchmark::kMillisecond);

}  // namespace
