// Speed of one UI frame: a table of 200 rows x 25 text cells (5,000 text elements) built, laid out and
// painted into the paint list, then drawn by QPainter into a 1600 x 960 picture; a third lays out an
// already built tree again. Heap allocations are counted: building the tree allocates, the warm frame and
// the layout must not. BM_KeptFrame is the frame of a window of 40 memo panels of which one changes: what a
// frame costs beyond the one panel it renders. BM_TextEndFrame is the text cache's end of frame with 5,000
// lines still shown and 50 asked for.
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
#include "zelvo/ui/view.hpp"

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

constexpr int panels = 40, panel_rows = 16, panel_cells = 4;

// One panel of 64 texts; `salt` changes what it shows.
Element panel(int index, std::uint64_t salt) {
    const auto& texts = cell_texts();
    Element body = div().flex_col().padding(px(2)).bg(rgb(0xf4f4f4)).border(1).border_colour(rgb(0xc0c0c0));
    for (int r = 0; r < panel_rows; ++r) {
        Element row = div().flex_row().gap(px(4)).id(ElementId("row", static_cast<std::uint64_t>(r)));
        for (int c = 0; c < panel_cells; ++c) {
            const auto at = static_cast<std::size_t>(index * panel_rows * panel_cells + r * panel_cells + c);
            row.child(text(texts[(at + salt) % texts.size()]).flex_none());
        }
        body.child(std::move(row));
    }
    return body;
}

Element panel_grid(std::uint64_t frame) {
    Element grid = div().size_full().flex_row().flex_wrap().font_family("DejaVu Sans Mono").text_size(px(10));
    for (int i = 0; i < panels; ++i) {
        // Panel 0 shows something new every frame; the others what they showed.
        const std::uint64_t salt = i == 0 ? frame % 7 : 0;
        grid.child(div().width(px(196)).height(px(188)).child(
            memo(MemoKey().add(salt), [i, salt](Window&, App&) { return panel(i, salt); })));
    }
    return grid;
}

void BM_KeptFrame(benchmark::State& state) {
    HeadlessHarness h({1600, 960});
    std::uint64_t frame = 0;
    for (int i = 0; i < 8; ++i) h.draw(panel_grid(frame++));
    std::uint64_t allocs = 0, kept = 0;
    for (auto _ : state) {
        const std::uint64_t a = allocations.load();
        h.draw(panel_grid(frame++));
        allocs += allocations.load() - a;
        kept += h.window().last_frame_views().paint_kept;
        benchmark::DoNotOptimize(h.window().paint_list().primitives.data());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["frame_allocs"] = static_cast<double>(allocs) / n;
    state.counters["paint_kept"] = static_cast<double>(kept) / n;
    state.counters["primitives"] = static_cast<double>(h.window().paint_list().primitives.size());
}
BENCHMARK(BM_KeptFrame)->Unit(benchmark::kMicrosecond);

void BM_TextEndFrame(benchmark::State& state) {
    HeadlessHarness h({1600, 960});
    TextSystem& ts = h.text_system();
    const auto& texts = cell_texts();
    const TextRun run{0, Font{"DejaVu Sans Mono", 400}, rgb(0), std::nullopt};
    // Shown by kept views: held, not asked for.
    std::vector<std::shared_ptr<const ShapedLine>> shown;
    for (const zelvo::SharedString& t : texts) shown.push_back(ts.shape_line(t.view(), 12, std::span(&run, 1)));
    ts.end_frame();
    std::size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            benchmark::DoNotOptimize(ts.shape_line(texts[next].view(), 12, std::span(&run, 1)));
            next = (next + 1) % texts.size();
        }
        ts.end_frame();
    }
    state.counters["cached"] = static_cast<double>(ts.cached_lines());
}
BENCHMARK(BM_TextEndFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
