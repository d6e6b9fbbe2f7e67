// Scrolling the linear disassembly view of a 100,000-line listing by one page: the wheel event, the rows of the
// new page (marker, arrow gutter, address, bytes, coloured instruction, annotation), layout and paint list, with
// the arrows and column widths coming from the owner's cache; "raster" adds the QPainter frame. The first frame
// of a new listing (the arrows and widths built once) is measured on its own.

#include <benchmark/benchmark.h>

#include <memory>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <fmt/format.h>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/widgets/disassembly/view.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using disassembly::BreakpointMarks;
using disassembly::DisasmListing;
using models::debugger::DisasmLine;
using models::debugger::FlowKind;
using models::debugger::Token;
using models::debugger::TokenKind;

constexpr std::size_t line_count = 100'000;

// Loads, stores and arithmetic with a short forward branch every 8 lines and a loop back every 64, bytes shown
// and an annotation on every fourth line.
std::shared_ptr<const DisasmListing> make_listing() {
    auto listing = std::make_shared<DisasmListing>();
    listing->show_bytes = true;
    listing->lines.reserve(line_count);
    for (std::size_t i = 0; i < line_count; ++i) {
        const auto address = static_cast<std::uint32_t>(0x8000 + 2 * i);
        const auto operand = fmt::format("{:02X}", i & 0xFF);
        std::vector<Token> tokens{{SharedString(i % 3 == 0   ? "lda"
                                                : i % 3 == 1 ? "sta"
                                                             : "adc"),
                                   i % 3 == 2 ? TokenKind::MnemonicAlu : TokenKind::MnemonicData},
                                  {SharedString(" "), TokenKind::Other},
                                  {SharedString("$"), TokenKind::NumberPrefix},
                                  {SharedString(operand), TokenKind::Digits},
                                  {SharedString(","), TokenKind::Punctuation},
                                  {SharedString("x"), TokenKind::Register}};
        if (i % 8 == 7 && i + 5 < line_count) {
            tokens[0] = {SharedString("bne"), TokenKind::MnemonicFlow};
        } else if (i % 64 == 63) {
            tokens[0] = {SharedString("bra"), TokenKind::MnemonicFlow};
        }
        DisasmLine line = DisasmLine::make(address, 2, fmt::format("{:06X}", address), "B5 " + operand,
                                           "lda $" + operand + ",x", std::move(tokens));
        if (i % 8 == 7 && i + 5 < line_count) {
            line.target = address + 10;
            line.flow = FlowKind::Branch;
            line.conditional = true;
        } else if (i % 64 == 63) {
            line.target = address - 120;
            line.flow = FlowKind::Jump;
        }
        if (i % 4 == 0) line = DisasmLine::set_annotation(std::move(line), fmt::format("[${:06X}] = ${:02X}", i, i));
        listing->lines.push_back(std::move(line));
    }
    return listing;
}

struct Owner {
    std::shared_ptr<const DisasmListing> listing = make_listing();
    UniformListScrollHandle scroll = std::make_shared<UniformListState>();
    disassembly::SharedViewCache cache = std::make_shared<disassembly::DisasmViewCache>();
    std::shared_ptr<const BreakpointMarks> marks =
        std::make_shared<const BreakpointMarks>(BreakpointMarks{{10, 0}, {500, 0}, {50'000, 1}});

    Element widget() {
        DisassemblyWidget w = DisassemblyWidget::make(listing, scroll);
        w.header.id = "cpu.disasm";
        w.header.title = "CPU Disassembly";
        w.pc_row = 12;
        w.selected_row = 14;
        w.on_select = std::make_shared<const std::function<void(std::uint64_t, Window&, App&)>>(
            [](std::uint64_t, Window&, App&) {});
        return std::move(w)
            .set_pc_annotation(SharedString("A=$12"))
            .set_breakpoint_marks(marks)
            .set_cache(cache)
            .into_element();
    }
};

bool start(benchmark::State& state, HeadlessHarness& h, Owner& owner) {
    if (!assets::register_fonts(h.text_system())) {
        state.SkipWithError("fonts did not register");
        return false;
    }
    theme::install(h.app(), Theme::dark());
    h.set_root([&](Window&, App&) { return div().size_full().flex_col().child(owner.widget()); });
    h.run();
    return true;
}

void scroll_pages(benchmark::State& state, bool raster) {
    HeadlessHarness h({900, 700});
    Owner owner;
    if (!start(state, h, owner)) return;
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const ScrollState& s = *owner.scroll->scroll;
        const float page = s.viewport.size.height;
        if (-s.offset.y + 2 * page > s.max.height) {
            owner.scroll->scroll->offset.y = 0;
            h.window().refresh();
            h.run();
        } else {
            h.scroll_wheel({400, 400}, {0, -page});
        }
        if (raster) {
            QPainter p(&target);
            h.renderer().render(h.window().paint_list(), p);
            p.end();
            benchmark::DoNotOptimize(target.constBits());
        }
    }
    state.counters["rows_shown"] = static_cast<double>(h.find("cpu.disasm-list")->child_elements().size());
}

void BM_DisasmLinearScrollPage(benchmark::State& state) { scroll_pages(state, false); }
void BM_DisasmLinearScrollPageRaster(benchmark::State& state) { scroll_pages(state, true); }

// A new listing object: arrows and mnemonic width are rebuilt for all 100,000 lines, then the page is drawn.
void BM_DisasmLinearNewListing(benchmark::State& state) {
    HeadlessHarness h({900, 700});
    Owner owner;
    if (!start(state, h, owner)) return;
    const DisasmListing lines = *owner.listing;
    for (auto _ : state) {
        state.PauseTiming();
        owner.listing = std::make_shared<const DisasmListing>(lines);
        state.ResumeTiming();
        h.window().refresh();
        h.run();
    }
}

BENCHMARK(BM_DisasmLinearScrollPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisasmLinearScrollPageRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisasmLinearNewListing)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::torvel
