// Scrolling a uniform list of 100,000 rows by one page: the wheel event, the rebuild of the visible rows
// (shaping the new rows' texts), layout, paint list, and the QPainter raster of the 1600 x 960 frame.

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <fmt/format.h>

#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
namespace {

// Row numbers stay within the six hex digits of the first column: the last row shows 99,999 * 4 =
// 399,996, which is 061A7C.
constexpr std::size_t row_count = 100'000;
constexpr float row_height = 20;

// The handle ties the list to its caller: each rebuild of the tree is given the same one, so the
// scroll position outlives the elements, and the benchmark reads the offset and page height from
// it.
Element list_root(const UniformListScrollHandle& handle) {
    return div()
        .size_full()
        .flex_col()
        .font_family("DejaVu Sans Mono")
        .text_size(px(12))
        .child(uniform_list("rows", row_count,
                            [](std::size_t first, std::size_t end, Window&, App&) {
                                std::vector<Element> rows;
                                rows.reserve(end - first);
                                // The range is half open and i is the row's index in the whole
                                // list, not on the page, so a row keeps its id and stripe wherever
                                // it is scrolled to. Row 300 shows 0004B0, then 2C 01 06, then LDA
                                // $012C,X.
                                for (std::size_t i = first; i < end; ++i)
                                    rows.push_back(
                                        div()
                                            .id(ElementId("row", i))
                                            .flex_row()
                                            .items_center()
                                            .gap(px(12))
                                            .height(px(row_height))
                                            .width(full())
                                            .bg(i % 2 ? rgb(0x2a2f38) : rgb(0x1e2229))
                                            .hover([](Style& s) { s.background = solid_background(rgb(0x323844)); })
                                            .child(text(SharedString(fmt::format("{:06X}", i * 4))).width(px(60)))
                                            .child(text(SharedString(fmt::format("{:02X} {:02X} {:02X}", i & 0xFF,
                                                                                 (i >> 8) & 0xFF, i % 7)))
                                                       .width(px(80)))
                                            .child(text(SharedString(fmt::format("LDA ${:04X},X", i & 0xFFFF))))
                                            .child(text(SharedString(fmt::format("; row {}", i)))));
                                return rows;
                            })
                   .track_list_scroll(handle)
                   .flex_1());
}

void BM_ListScrollOnePage(benchmark::State& state) {
    HeadlessHarness h({1600, 960});
    auto handle = std::make_shared<UniformListState>();
    h.set_root([&](Window&, App&) { return list_root(handle); });
    QImage target(1600, 960, QImage::Format_ARGB32_Premultiplied);
    std::size_t rows_shown = 0;
    for (auto _ : state) {
        // One page down; back to the top at the end, which is a page jump too.
        const float page = handle->scroll->viewport.size.height;
        // The offset is negative once scrolled down, hence the sign. Asking for two pages of room
        // turns back before a step could be cut short at the end: with 960-pixel pages and a
        // maximum of 1,999,040, an offset of 1,997,760 already jumps. The jump up is the whole
        // scroll range, so it covers any offset within it.
        if (-handle->scroll->offset.y + 2 * page > handle->scroll->max.height)
            h.scroll_wheel({100, 100}, {0, handle->scroll->max.height});
        else
            h.scroll_wheel({100, 100}, {0, -page});
        QPainter p(&target);
        h.renderer().render(h.window().paint_list(), p);
        // Ends painting before the picture's bits are read.
        p.end();
        benchmark::DoNotOptimize(target.constBits());
        // Overwritten each time, so the counter reports the last frame's rows, not an average.
        rows_shown = h.find("rows")->child_elements().size();
    }
    state.counters["rows_built"] = static_cast<double>(rows_shown);
}
BENCHMARK(BM_ListScrollOnePage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::ui
