// The memory panel across the frames of a run: drawn again only when the bytes it shows change, and kept with
// Follow access on while the program accesses another region.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

using namespace std::chrono_literals;
using models::workspace::PanelDecl;
using models::workspace::PanelKind;

class MemoryRun : public test::RunLoopTest {
protected:
    MemoryRun() : RunLoopTest("memory-run") {}
    // The demo's memory panel in the shown layout; none when the layout has none.
    static const PanelDecl* memory_panel(const ui::Entity<Debugger>& d) {
        const std::vector<PanelDecl>& decls = d.read().panels.registry->layout().panels;
        const auto decl =
            std::ranges::find_if(decls, [](const PanelDecl& p) { return p.kind.id == PanelKind::Id::Memory; });
        return decl == decls.end() ? nullptr : &*decl;
    }
    // What the panel's render reads: it is drawn again exactly when this changes.
    ui::MemoKey memo_key(const ui::Entity<Debugger>& d, const PanelDecl& decl) {
        return d.read().panel_key(decl, torvel::GlobalTheme::get(h.app()), h.app().now());
    }
};

// A memory panel is kept across the frames of a run while the bytes it shows stay as they were, and drawn
// again, from the new bytes, when the program writes them (the demo counts its scroll in work RAM each frame).
TEST_F(MemoryRun, AMemoryPanelIsDrawnAgainOnlyWhenItsBytesChange) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    const PanelDecl* decl = memory_panel(d);
    ASSERT_TRUE(decl);
    const auto key = [&] { return memo_key(d, *decl); };
    const auto first_row = [&] {
        const MemoryView& m = d.read().memory.view;
        std::vector<std::uint8_t> out;
        for (const CachedPage& page : m.pages)
            if (page.page_region.view() == m.region.id.view() && page.page_first_row == 0)
                for (const torvel::MemoryCell& cell : page.page_rows->front().cells) out.push_back(cell.value);
        return out;
    };
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    run_for(50ms);
    const auto period = d.read().core->frame_interval().value_or(16ms);
    for (const bool changes : {false, true}) {
        const char* region = changes ? "wram" : "rom";
        SCOPED_TRACE(region);
        with(d, [&](Debugger& self, Debugger::Cx& cx) { self.select_memory_region(SharedString(region), cx); });
        h.advance_clock(period);
        h.run();
        ASSERT_EQ(d.read().memory.view.region.id.view(), region);
        for (int frame = 0; frame < 5; ++frame) {
            SCOPED_TRACE(frame);
            const ui::MemoKey before = key();
            const std::uint64_t ticks = d.read().run.ticks;
            h.advance_clock(period);
            h.run();
            ASSERT_GT(d.read().run.ticks, ticks);
            EXPECT_EQ(key() == before, !changes);
            EXPECT_EQ(first_row(), d.read().core->peek_memory(region, 0, 16).value());
        }
    }
}

// With Follow access on, the memory panel's key follows what following moves (the window and the row scrolled
// to), not the run's frames: a region the core does not access is kept across the frames of a run, as it is with
// Follow off.
TEST_F(MemoryRun, FollowingAccessesElsewhereKeepsTheMemoryPanel) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    const PanelDecl* decl = memory_panel(d);
    ASSERT_TRUE(decl);
    const auto key = [&] { return memo_key(d, *decl); };
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        self.select_memory_region(SharedString("rom"), cx);
        self.toggle_memory_follow(cx);
        self.set_running(true, cx);
    });
    ASSERT_TRUE(d.read().memory.view.follow_access);
    run_for(50ms);
    const auto period = d.read().core->frame_interval().value_or(16ms);
    // Follow access turns the core's access marks on: the first frame reads the page back with the program's reads
    // marked in it, and those stay the same from then on.
    h.advance_clock(period);
    h.run();
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        const ui::MemoKey before = key();
        const std::uint64_t ticks = d.read().run.ticks;
        h.advance_clock(period);
        h.run();
        ASSERT_GT(d.read().run.ticks, ticks);
        const auto last = d.read().core->last_access();
        ASSERT_TRUE(last && last->first.view() != "rom");
        EXPECT_EQ(key(), before);
    }
}

}  // namespace
}  // namespace zelvo::debugger::app
