// Speed of a debugger-like dock: N panels (a register or table panel each: a title and 24 rows of 6 short
// texts) side by side in a 1600 x 960 window, built, laid out and painted by the software painter. Static
// frames rebuild the same values; live frames change every value every frame, as a running game does. Each
// frame reports its phases in milliseconds: build (the element tree), prepare (text styles and shaping),
// layout, paint (prepaint and the paint list) and raster (QPainter into the picture).
// The same dock with every panel a view of its own entity: a live frame notifies every panel, a static frame
// is drawn with nothing notified (the window was marked for some other reason), so its views are kept and,
// with the paint list unchanged, nothing is rastered again.
// A second benchmark wraps every panel body in extra flex rows and counts the layout engine's sizings per
// element: they must not grow with the nesting.
// The toolkit's dock: the same texts in the debugger's own widgets (a torvel panel with an icon, rows of a label
// and five value texts, in the workspace dock's four regions), timed in the same iterations as the bare dock so
// that their ratio is measured under one load.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/panels/dock.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/view.hpp"

namespace {

using namespace zelvo::ui;
using Clock = std::chrono::steady_clock;

constexpr Size window_size{1600, 960};
constexpr int rows = 24, cells = 6;

// Panels in a grid that fills the window: 8 as 4 x 2, 16 as 8 x 2, 40 as 10 x 4.
int columns_for(int panels) { return panels <= 8 ? 4 : panels <= 16 ? 8 : 10; }

// The texts of one frame: `live` frames give every cell a new value.
struct Values {
    std::vector<zelvo::SharedString> texts;
    void fill(int panels, std::uint32_t frame, bool live) {
        texts.clear();
        const std::uint32_t seed = live ? frame * 2654435761u : 0;
        for (int i = 0; i < panels * rows * cells; ++i)
            texts.emplace_back(fmt::format("{:04X}", (static_cast<std::uint32_t>(i) * 40503u + seed) & 0xFFFF));
    }
};

// One panel of the dock, showing its rows x cells texts; a label font, when given, is the first cell's.
Element panel(int index, std::span<const zelvo::SharedString> texts, int nesting, const char* label_font = nullptr) {
    Element body = div().flex_col().flex_1().min_height(px(0)).overflow_hidden().padding(px(4));
    for (int r = 0; r < rows; ++r) {
        Element row = div().flex_row().flex_none().height(px(16)).items_center().gap(px(4));
        for (int c = 0; c < cells; ++c) {
            Element cell = text(texts[static_cast<std::size_t>(r * cells + c)]).flex_none();
            if (c == 0 && label_font) cell.font_family(label_font);
            row.child(std::move(cell));
        }
        body.child(std::move(row));
    }
    for (int k = 0; k < nesting; ++k) body = div().flex_row().child(std::move(body));
    return div()
        .id(ElementId("panel", static_cast<std::uint64_t>(index)))
        .flex_col()
        .border(1)
        .border_colour(rgb(0xc0c0c0))
        .bg(rgb(0xfafafa))
        .child(div()
                   .flex_row()
                   .height(px(20))
                   .padding_x(px(4))
                   .items_center()
                   .bg(rgb(0xe8e8e8))
                   .child(text(fmt::format("Panel {}", index))))
        .child(std::move(body));
}

// Panel i's texts among a frame's values.
std::span<const zelvo::SharedString> texts_of(const Values& v, int i) {
    return std::span(v.texts).subspan(static_cast<std::size_t>(i * rows * cells), rows * cells);
}

// The panels in their grid, each cell made by cell(i).
template <class Cell>
Element grid(int panels, Cell cell, const char* font = "DejaVu Sans Mono") {
    const int cols = columns_for(panels);
    const int lines = (panels + cols - 1) / cols;
    Element root = div().size_full().flex_col().font_family(font).text_size(px(12));
    for (int l = 0; l < lines; ++l) {
        Element line = div().flex_row().flex_1().min_height(px(0));
        for (int c = 0; c < cols && l * cols + c < panels; ++c) line.child(cell(l * cols + c));
        root.child(std::move(line));
    }
    return root;
}

Element dock(int panels, const Values& v, int nesting = 0, const char* font = "DejaVu Sans Mono",
             const char* label_font = nullptr) {
    return grid(
        panels, [&](int i) { return panel(i, texts_of(v, i), nesting, label_font).flex_1().min_width(px(0)); }, font);
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The window's paint list drawn into the picture, as the native window draws it.
void raster(HeadlessHarness& h, QImage& target) {
    target.fill(Qt::white);
    QPainter p(&target);
    h.renderer().render(h.window().paint_list(), p);
}

// A dock benchmark's window, the picture it rasters into and its values, the first frame's filled.
struct DockRun {
    int panels;
    bool live;
    HeadlessHarness h{window_size};
    QImage target{static_cast<int>(window_size.width), static_cast<int>(window_size.height),
                  QImage::Format_ARGB32_Premultiplied};
    Values values;
    std::uint32_t frame = 0;

    explicit DockRun(const benchmark::State& state)
        : panels(static_cast<int>(state.range(0))), live(state.range(1) != 0) {
        values.fill(panels, frame, live);
    }
    // The next frame's values, as a view would hold them; not part of the frame.
    void next() { values.fill(panels, ++frame, live); }
};

// Milliseconds per frame of each phase, summed over the iterations.
struct Phases {
    double build = 0, prepare = 0, layout = 0, paint = 0, raster = 0;
    void add_window(const Window& w) {
        const auto& ph = w.last_frame_phases();
        prepare += ms(ph.prepare);
        layout += ms(ph.layout);
        paint += ms(ph.paint);
    }
    void report(benchmark::State& state, double total, bool live) const {
        const auto n = static_cast<double>(state.iterations());
        state.counters["build_ms"] = build / n;
        state.counters["prepare_ms"] = prepare / n;
        state.counters["layout_ms"] = layout / n;
        state.counters["paint_ms"] = paint / n;
        state.counters["raster_ms"] = raster / n;
        state.counters["total_ms"] = total / n;
        state.SetLabel(live ? "live" : "static");
    }
};

void BM_Dock(benchmark::State& state) {
    DockRun run(state);
    auto& [panels, live, h, target, values, frame] = run;
    h.draw(dock(panels, values));  // warm caches with the first frame
    Phases phases;
    for (auto _ : state) {
        run.next();
        const auto t0 = Clock::now();
        Element tree = dock(panels, values);
        const auto t1 = Clock::now();
        h.draw(std::move(tree));
        const auto t2 = Clock::now();
        raster(h, target);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(target.constBits());
        phases.build += ms(t1 - t0);
        phases.add_window(h.window());
        phases.raster += ms(t3 - t2);
    }
    phases.report(state, phases.build + phases.prepare + phases.layout + phases.paint + phases.raster, live);
}
BENCHMARK(BM_Dock)
    ->ArgNames({"panels", "live"})
    ->ArgsProduct({{8, 16, 40}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One panel's values, as a debugger panel's entity holds them.
struct PanelModel {
    int index = 0;
    std::vector<zelvo::SharedString> texts;
};

void BM_DockViews(benchmark::State& state) {
    DockRun run(state);
    auto& [panels, live, h, target, values, frame] = run;
    auto slice = [&](int i, std::vector<zelvo::SharedString>& out) {
        const auto texts = texts_of(values, i);
        out.assign(texts.begin(), texts.end());
    };
    std::vector<Entity<PanelModel>> models;
    for (int i = 0; i < panels; ++i)
        models.push_back(h.app().make<PanelModel>([&](Context<PanelModel>&) {
            PanelModel m{i, {}};
            slice(i, m.texts);
            return m;
        }));
    h.set_root([&](Window&, App&) {
        return grid(panels, [&](int i) {
            return div().flex_row().flex_1().min_width(px(0)).child(
                view(models[static_cast<std::size_t>(i)], [](const PanelModel& m, Window&, App&) {
                    return panel(m.index, m.texts, 0).flex_1().min_width(px(0));
                }));
        });
    });
    Phases phases;
    double redraw = 0, rastered = 0, rendered = 0;
    for (auto _ : state) {
        run.next();
        if (live) {
            for (int i = 0; i < panels; ++i)
                models[static_cast<std::size_t>(i)].update(h.app(), [&](PanelModel& m, Context<PanelModel>& cx) {
                    slice(i, m.texts);
                    cx.notify();
                });
        } else {
            h.window().refresh();
        }
        const auto t0 = Clock::now();
        h.run();
        const auto t1 = Clock::now();
        if (!h.window().last_frame_unchanged()) {
            raster(h, target);
            rastered += 1;
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(target.constBits());
        redraw += ms(t1 - t0);
        phases.add_window(h.window());
        phases.raster += ms(t2 - t1);
        rendered += h.window().last_frame_views().rendered;
    }
    // Build is the root's render; the views' renders run inside prepare.
    phases.build = redraw - phases.prepare - phases.layout - phases.paint;
    phases.report(state, redraw + phases.raster, live);
    const auto n = static_cast<double>(state.iterations());
    state.counters["rastered"] = rastered / n;
    state.counters["views_rendered"] = rendered / n;
}
BENCHMARK(BM_DockViews)
    ->ArgNames({"panels", "live"})
    ->ArgsProduct({{8, 16, 40}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Layout sizings per element with 0, 4 and 8 extra flex rows around every panel body.
void BM_DockNesting(benchmark::State& state) {
    const int nesting = static_cast<int>(state.range(0));
    HeadlessHarness h(window_size);
    Values values;
    values.fill(8, 0, false);
    std::uint64_t calls = 0;
    std::size_t elements = 0;
    for (auto _ : state) {
        Element tree = dock(8, values, nesting);
        const std::uint64_t before = h.window().layout_engine().compute_calls();
        h.draw(std::move(tree));
        calls += h.window().layout_engine().compute_calls() - before;
        if (elements == 0) {
            std::vector<const Element*> stack{h.window().root()};
            while (!stack.empty()) {
                const Element* e = stack.back();
                stack.pop_back();
                ++elements;
                for (const Element& c : e->child_elements()) stack.push_back(&c);
            }
        }
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["calls_per_element"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations()) / static_cast<double>(elements);
}
BENCHMARK(BM_DockNesting)->ArgName("nesting")->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// One panel as the debugger builds it: the toolkit's frame with an icon, and rows of a label and five values.
Element toolkit_panel(const zelvo::torvel::Theme& theme, int index, std::span<const zelvo::SharedString> texts) {
    namespace primitives = zelvo::torvel::primitives;
    Element body = div().flex_col().gap(rems(0.25f));
    for (int r = 0; r < rows; ++r) {
        Element row = div().flex_row().items_center().gap(rems(0.25f));
        row.child(primitives::label(theme, texts[static_cast<std::size_t>(r * cells)]));
        for (int c = 1; c < cells; ++c)
            row.child(primitives::value_text(theme, texts[static_cast<std::size_t>(r * cells + c)]));
        body.child(std::move(row));
    }
    return zelvo::torvel::Panel::make(zelvo::SharedString(fmt::format("panel-{}", index)),
                                      zelvo::SharedString(fmt::format("Panel {}", index)))
        .icon("icons/lucide/cpu.svg")
        .fill(1)
        .body(std::move(body))
        .into_element();
}

// The panels in the workspace dock, dealt in turn to its left, centre, right and bottom regions.
Element toolkit_dock(int panels, const Values& v, App& app) {
    auto theme = zelvo::torvel::GlobalTheme::get(app);
    zelvo::torvel::WorkspaceDock::Regions regions;
    for (int i = 0; i < panels; ++i) {
        zelvo::torvel::PanelView view(
            [&v, i, theme](Window&, App&) { return toolkit_panel(*theme, i, texts_of(v, i)); });
        regions[static_cast<std::size_t>(i % 4)].push_back({std::nullopt, std::move(view)});
    }
    return div()
        .size_full()
        .flex_col()
        .font_family(theme->ui_font)
        .text_size(px(12))
        .child(zelvo::torvel::WorkspaceDock::make(std::move(regions)).into_element());
}

// A window with the toolkit's fonts, theme and icons, as the debugger's.
void toolkit_window(HeadlessHarness& h) {
    (void)zelvo::torvel::assets::register_fonts(h.text_system());
    zelvo::torvel::theme::install(h.app(), zelvo::torvel::Theme::dark());
    h.set_asset_source(std::make_shared<zelvo::torvel::Assets>());
}

// The elements of the window's last frame.
std::size_t element_count(const Window& w) {
    std::size_t n = 0;
    std::vector<const Element*> stack{w.root()};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        ++n;
        for (const Element& c : e->child_elements()) stack.push_back(&c);
    }
    return n;
}

// One frame of a dock: built, drawn and rastered; its milliseconds.
template <class Build>
double dock_frame(HeadlessHarness& h, QImage& target, Build build) {
    const auto t0 = Clock::now();
    h.draw(build());
    raster(h, target);
    benchmark::DoNotOptimize(target.constBits());
    return ms(Clock::now() - t0);
}

void BM_ToolkitDock(benchmark::State& state) {
    DockRun run(state);
    auto& [panels, live, h, target, values, frame] = run;
    HeadlessHarness bare(window_size);
    toolkit_window(h);
    toolkit_window(bare);
    auto toolkit_tree = [&] { return toolkit_dock(panels, values, h.app()); };
    // In the toolkit's faces: its labels in the interface face, its values in the mono one.
    auto bare_tree = [&] { return dock(panels, values, 0, "IBM Plex Mono", "IBM Plex Sans"); };
    dock_frame(h, target, toolkit_tree);
    dock_frame(bare, target, bare_tree);
    double toolkit_ms = 0, bare_ms = 0, toolkit_layout = 0, bare_layout = 0;
    std::uint64_t toolkit_calls = 0, bare_calls = 0;
    auto sizings = [](HeadlessHarness& w, auto draw_frame) {
        const std::uint64_t before = w.window().layout_engine().compute_calls();
        draw_frame();
        return w.window().layout_engine().compute_calls() - before;
    };
    for (auto _ : state) {
        run.next();
        bare_calls += sizings(bare, [&] { bare_ms += dock_frame(bare, target, bare_tree); });
        bare_layout += ms(bare.window().last_frame_phases().layout);
        toolkit_calls += sizings(h, [&] { toolkit_ms += dock_frame(h, target, toolkit_tree); });
        toolkit_layout += ms(h.window().last_frame_phases().layout);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["toolkit_ms"] = toolkit_ms / n;
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["ratio"] = toolkit_ms / bare_ms;
    state.counters["toolkit_layout_ms"] = toolkit_layout / n;
    state.counters["bare_layout_ms"] = bare_layout / n;
    state.counters["toolkit_elements"] = static_cast<double>(element_count(h.window()));
    state.counters["bare_elements"] = static_cast<double>(element_count(bare.window()));
    // Sizings per element, against the bare dock's.
    state.counters["toolkit_sizings_per_element"] =
        static_cast<double>(toolkit_calls) / n / static_cast<double>(element_count(h.window()));
    state.counters["bare_sizings_per_element"] =
        static_cast<double>(bare_calls) / n / static_cast<double>(element_count(bare.window()));
    state.SetLabel(live ? "live" : "static");
}
BENCHMARK(BM_ToolkitDock)->ArgNames({"panels", "live"})->ArgsProduct({{40}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
