// Scrolling the memory hex view over a 16 MiB region by one page: the wheel event, the rows fetched from the
// caller's memory, the two byte canvases per row (a shaped line per cell), layout and paint list, with the
// caller's 4096-row window moving along as the debugger moves it; "raster" adds the QPainter frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <fmt/format.h>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

constexpr std::uint64_t region_size = 16u << 20;
constexpr std::uint64_t region_rows = region_size / 16;
constexpr std::uint64_t window_rows = 4096;

// The caller's side: the region's bytes, the window start and the scroll handle it keeps.
struct MemoryState {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(region_size);
    std::uint64_t window = 0;
    std::optional<std::uint64_t> move_to;
    float row_height = 0;
    UniformListScrollHandle scroll = std::make_shared<UniformListState>();

    MemoryState() {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    }
    std::uint64_t window_end() const { return std::min(region_rows, window + window_rows); }

    MemoryWidget widget() {
        MemoryWidget w;
        w.region_label = "ROM";
        w.row_count = window_end() - window;
        w.scroll = scroll;
        w.selection = {1, 0x100010, 0x100123};
        const std::uint64_t start = window;
        w.fetch_rows =
            std::make_shared<const std::function<std::vector<MemoryRow>(std::uint64_t, std::uint64_t, App&)>>(
                [this, start](std::uint64_t a, std::uint64_t b, App&) {
                    std::vector<MemoryRow> rows;
                    rows.reserve(b - a);
                    for (std::uint64_t i = a; i < b; ++i) {
                        const auto address = static_cast<std::uint32_t>((start + i) * 16);
                        MemoryRow r{{}, SharedString(fmt::format("{:06X}", address)), address};
                        r.cells.resize(16);
                        for (std::size_t k = 0; k < 16; ++k) r.cells[k].value = bytes[address + k];
                        rows.push_back(std::move(r));
                    }
                    return rows;
                });
        // The window follows the first visible row, as the debugger's scroll handler does.
        w.on_scroll = std::make_shared<const std::function<void(float, App&)>>([this, start](float h, App&) {
            row_height = h;
            if (start != window || h <= 0) return;
            const auto v = static_cast<std::uint64_t>(std::max(0.0f, -scroll->scroll->offset.y / h));
            const std::uint64_t end = window_end();
            const std::uint64_t upper = end - window > 512 ? end - window - 512 : 0;
            if (window >= end || v < 512 || v >= upper) {
                const std::uint64_t target = std::min(region_rows - 1, window + v);
                const std::uint64_t next = std::min(region_rows > window_rows ? region_rows - window_rows : 0,
                                                    target > 2048 ? target - 2048 : 0);
                if (next != window) move_to = next;
            }
        });
        return w;
    }
    // After the frame: move the window and the offset together, so the same rows stay in view.
    bool apply_move() {
        if (!move_to) return false;
        const float shift = (static_cast<float>(*move_to) - static_cast<float>(window)) * row_height;
        scroll->scroll->offset.y += shift;
        window = *move_to;
        move_to.reset();
        return true;
    }
};

void scroll_pages(benchmark::State& state, bool raster) {
    HeadlessHarness h({900, 700});
    if (!assets::register_fonts(h.text_system())) {
        state.SkipWithError("fonts did not register");
        return;
    }
    theme::install(h.app(), Theme::dark());
    MemoryState mem;
    h.set_root([&](Window&, App&) { return div().size_full().flex_col().child(mem.widget().into_element()); });
    h.run();
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    std::uint64_t pages = 0;
    for (auto _ : state) {
        const float page = mem.scroll->scroll->viewport.size.height;
        if (mem.window_end() >= region_rows &&
            -mem.scroll->scroll->offset.y + 2 * page > mem.scroll->scroll->max.height) {
            mem.window = 0;
            mem.scroll->scroll->offset.y = 0;
            h.window().refresh();
            h.run();
        } else {
            h.scroll_wheel({300, 400}, {0, -page});
        }
        if (mem.apply_move()) {
            h.window().refresh();
            h.run();
        }
        if (raster) {
            QPainter p(&target);
            h.renderer().render(h.window().paint_list(), p);
            p.end();
            benchmark::DoNotOptimize(target.constBits());
        }
        ++pages;
    }
    state.counters["rows_shown"] = static_cast<double>(h.find("mem-list")->child_elements().size());
    state.counters["last_window_row"] = static_cast<double>(mem.window);
}

void BM_MemoryViewScrollPage(benchmark::State& state) { scroll_pages(state, false); }
void BM_MemoryViewScrollPageRaster(benchmark::State& state) { scroll_pages(state, true); }
BENCHMARK(BM_MemoryViewScrollPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryViewScrollPageRaster)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::torvel
