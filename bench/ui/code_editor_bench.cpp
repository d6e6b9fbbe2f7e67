// One keystroke in the Lua editor on a 10,000-line script: the character inserted in the middle through the
// central edit (history snapshot, re-highlighting the whole text, the line table, the completion refresh), then
// the frame: the visible lines laid out again, shaped and painted into the paint list. A second case also
// draws the frame into a picture.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/components/code_editor/complete.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace {

using namespace zelvo;

std::string script(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        switch (i % 4) {
            case 0:
                s += fmt::format("local value_{} = zelvo.read8(0x{:04x}) + {} -- sample {}\n", i, i & 0xFFFF, i, i);
                break;
            case 1: s += fmt::format("if value_{} > 16 then zelvo.log(\"high\", value_{}) end\n", i - 1, i - 1); break;
            case 2: s += fmt::format("  total = total + value_{} * {}\n", i - 2, i % 7); break;
            default: s += "\n"; break;
        }
    }
    return s;
}

struct Editor {
    Editor() : h({900, 700}), editor(torvel::CodeEditor::make(h.app(), script(10000))) {
        torvel::theme::install(h.app(), torvel::Theme::dark());
        (void)torvel::assets::register_fonts(h.text_system());
        torvel::CodeEditor::bind_keys(h.app());
        editor.update(h.app(), [](torvel::CodeEditor& e, auto&) {
            e.set_api_items(torvel::code_editor::complete::api_items_from_reference());
            const std::size_t mid = e.line_starts[5000] + 6;  // inside "local value_5000"
            e.selected_range = {mid, mid};
            e.scroll_to_cursor = true;
        });
        h.set_root([this](ui::Window& w, ui::App& a) {
            return ui::div().size_full().flex_col().child(torvel::CodeEditor::render(editor, w, a));
        });
        editor.read().focus_handle.focus(h.window());
        h.run();
    }
    void keystroke() {
        editor.update(h.app(),
                      [](torvel::CodeEditor& e, torvel::CodeEditor::Cx& cx) { e.replace_text(std::nullopt, "a", cx); });
        h.run();
    }
    ui::HeadlessHarness h;
    ui::Entity<torvel::CodeEditor> editor;
};

void BM_KeystrokeIn10000Lines(benchmark::State& state) {
    Editor e;
    for (auto _ : state) e.keystroke();
    if (e.editor.read().line_layouts.empty() || !e.editor.read().line_layouts.contains(5000))
        state.SkipWithError("the caret line was not painted");
    state.counters["painted_lines"] = static_cast<double>(e.editor.read().line_layouts.size());
}
BENCHMARK(BM_KeystrokeIn10000Lines)->Unit(benchmark::kMillisecond);

void BM_KeystrokeIn10000LinesDrawn(benchmark::State& state) {
    Editor e;
    for (auto _ : state) {
        e.keystroke();
        benchmark::DoNotOptimize(e.h.render());
    }
}
BENCHMARK(BM_KeystrokeIn10000LinesDrawn)->Unit(benchmark::kMillisecond);

}  // namespace
