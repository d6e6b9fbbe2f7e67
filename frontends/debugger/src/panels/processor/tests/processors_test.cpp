// The processor panels in a real Debugger on the demo programs: the listing follows the program counter, a right
// click on a line opens its menu and adds a breakpoint the core stops on (and the breakpoints panel lists), the
// decode selector re-decodes the GBA listing, and the graph pans with a drag.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "disasm/cpu_view.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/bind.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

class ProcessorPanels : public test::DemoDebuggerTest {
protected:
    ProcessorPanels() : DemoDebuggerTest("dbg5") {}

    static std::filesystem::path output_dir() { return test_output("processors"); }
};

TEST_F(ProcessorPanels, SnesPanelsFollowThePcAndARightClickBreakpointStopsTheRun) {
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_SNES);
    show(entity);
    const std::string cpu(entity.read().processors.views.front().cpu_id.view());
    ASSERT_TRUE(entity.read().requested_panel_ids().contains(cpu + ".disasm"));
    EXPECT_TRUE(h.find(ui::ElementId(SharedString(cpu + ".disasm"))));
    EXPECT_TRUE(h.find(ui::ElementId(SharedString(cpu + ".callstack"))));
    ASSERT_TRUE(entity.read().processors.views.front().pc_line);

    // Running through the run loop: the listing keeps the pc line at the core's program counter.
    with(entity, [](Debugger& d, Debugger::Cx& cx) {
        d.run.audio.open_failed = true;  // no sound device in tests
        d.set_running(true, cx);
    });
    for (int step = 0; step < 3; ++step) {
        run_for(std::chrono::milliseconds(20));
        const CpuView& v = entity.read().processors.views.front();
        ASSERT_TRUE(v.pc_line) << step;
        EXPECT_EQ(v.listing->lines[*v.pc_line].address, entity.read().core->pc(cpu)) << step;
    }
    with(entity, [](Debugger& d, Debugger::Cx& cx) { d.set_running(false, cx); });

    // A right click on the line below the pc, then "Add execute breakpoint" (the fifth entry).
    const std::size_t line = *entity.read().processors.views.front().pc_line + 1;
    const std::uint32_t address = entity.read().processors.views.front().listing->lines[line].address;
    const ui::ElementId row("disasm-row", line);
    ASSERT_TRUE(h.find(row));
    h.click(h.centre(row), ui::MouseButton::Right);
    h.run();
    ASSERT_TRUE(entity.read().processors.views.front().context_menu);
    EXPECT_EQ(entity.read().processors.views.front().selected_address, address);
    const ui::ElementId add("menu-item", 4);
    ASSERT_TRUE(h.find(add));
    EXPECT_TRUE(h.find(ui::ElementId("menu-item", 6)));  // the first processor's menu has seven entries
    EXPECT_TRUE(h.save_png(h.render(), output_dir() / "snes-context-menu.png"));
    h.click(h.centre(add));
    h.run();
    const Debugger& d = entity.read();
    EXPECT_FALSE(d.processors.views.front().context_menu);
    ASSERT_EQ(d.breakpoints.entries.size(), 1u);
    EXPECT_EQ(d.breakpoints.entries[0].first, address);
    EXPECT_TRUE(d.processors.views.front().breakpoint_marks->contains(line));

    // The run loop stops on it with "breakpoint".
    with(entity, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    for (int ms = 0; ms < 2000 && entity.read().run.running; ms += 10) run_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(entity.read().run.running);
    EXPECT_NE(std::string(entity.read().summary.status.view()).find("breakpoint"), std::string::npos);
    EXPECT_EQ(entity.read().core->pc(cpu), address);
    // The breakpoints panel lists it.
    EXPECT_TRUE(h.find(ui::ElementId(SharedString("bp-dot"), 0)));
}

TEST_F(ProcessorPanels, GbaThumbInTheSelectorRedecodesAndTheGraphPansWithADrag) {
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_GBA);
    show(entity);
    const std::string disasm = std::string(entity.read().processors.views.front().cpu_id.view()) + ".disasm";
    ASSERT_TRUE(h.find(ui::ElementId(SharedString(disasm + "-decode"))));
    with(entity, [](Debugger& d, Debugger::Cx& cx) { d.select_decode_mode(0, SharedString("mode:thumb"), cx); });
    for (const DisasmLine& l : entity.read().processors.views.front().listing->lines) ASSERT_EQ(l.length, 2u);
    with(entity, [](Debugger& d, Debugger::Cx& cx) { d.select_decode_mode(0, SharedString("mode:arm"), cx); });
    for (const DisasmLine& l : entity.read().processors.views.front().listing->lines) ASSERT_EQ(l.length, 4u);

    with(entity, [](Debugger& d, Debugger::Cx& cx) { d.set_graph_mode(0, true, cx); });
    const ui::ElementId graph(SharedString(disasm + "-graph"));
    ASSERT_TRUE(h.find(graph));
    const ui::Point from = h.centre(graph);
    h.mouse_down(from);
    h.mouse_move({from.x + 40, from.y + 25}, ui::MouseButton::Left);
    h.mouse_up({from.x + 40, from.y + 25});
    h.run();
    const ui::Point pan = entity.read().processors.views.front().pan;
    EXPECT_FLOAT_EQ(pan.x, 40);
    EXPECT_FLOAT_EQ(pan.y, 25);
    EXPECT_TRUE(h.save_png(h.render(), output_dir() / "gba-graph.png"));

    // A jump animates; the render after 0.26 s stores the target and ends the animation.
    with(entity, [&](Debugger& d, Debugger::Cx&) {
        disasm::graph_jump(d.processors.views.front(), d.processors.views.front().pan, {-100, -50}, h.app().now());
    });
    h.advance_clock(std::chrono::milliseconds(130));
    h.run();
    EXPECT_TRUE(entity.read().processors.views.front().pan_started);
    h.advance_clock(std::chrono::milliseconds(200));
    with(entity, [](Debugger&, Debugger::Cx&) {});
    EXPECT_FALSE(entity.read().processors.views.front().pan_started);
    EXPECT_FLOAT_EQ(entity.read().processors.views.front().pan.x, -100);
    EXPECT_FLOAT_EQ(entity.read().processors.views.front().pan.y, -50);
    EXPECT_TRUE(entity.read().processors.views.front().follow_pc);
}

TEST_F(ProcessorPanels, TheSecondProcessorsMenuHasFiveEntriesAndCopiesBytes) {
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_SNES);
    show(entity);
    ASSERT_GE(entity.read().processors.views.size(), 2u);
    const CpuView& apu = entity.read().processors.views[1];
    ASSERT_TRUE(apu.pc_line);
    const std::size_t line = *apu.pc_line;
    const std::string bytes(apu.listing->lines[line].bytes_text.view());
    const std::string disasm = std::string(apu.cpu_id.view()) + ".disasm";
    ASSERT_TRUE(h.find(ui::ElementId(SharedString(disasm))));
    with(entity, [&](Debugger& d, Debugger::Cx&) {
        disasm::line_right_click(d.processors.views[1], *d.processors.views[1].listing, line, {300, 400});
    });
    EXPECT_TRUE(h.find(ui::ElementId("menu-item", 4)));
    EXPECT_FALSE(h.find(ui::ElementId("menu-item", 5)));
    h.click(h.centre(ui::ElementId("menu-item", 1)));  // "Copy Bytes"
    h.run();
    ASSERT_TRUE(h.platform().clipboard);
    EXPECT_EQ(h.platform().clipboard->text(), bytes);
    EXPECT_FALSE(entity.read().processors.views[1].context_menu);
}

TEST_F(ProcessorPanels, APointerActionOnAListingRowActsOnTheRowItDrew) {
    // While running, the listing follows the PC between the drawn frame and a click; the click once took the row
    // of the new listing, so the breakpoint went to another line.
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_GBA);
    show(entity);
    const ui::ElementId row("disasm-row", 10);
    ASSERT_TRUE(h.find(row));
    const ui::Point at = h.centre(row);
    // The address the last frame drew in row 10; then the listing moves on without a redraw, as a refresh of the
    // running core does between two frames.
    const auto drawn_then_moved = [&] {
        const std::shared_ptr<const DisasmListing> drawn = entity.read().processors.views.front().listing;
        EXPECT_GT(drawn->lines.size(), 20u);
        const std::uint32_t address = drawn->lines[10].address;
        entity.update(h.app(), [](Debugger& d, Debugger::Cx&) {
            auto moved = std::make_shared<DisasmListing>(*d.processors.views.front().listing);
            moved->lines.erase(moved->lines.begin(), moved->lines.begin() + 4);
            d.processors.views.front().listing = std::move(moved);
        });
        EXPECT_NE(entity.read().processors.views.front().listing->lines[10].address, address);
        return address;
    };
    // A row is selected by the click, which ends at the release: the listing moves between press and release.
    h.mouse_down(at);
    const std::uint32_t selected = drawn_then_moved();
    h.mouse_up(at);
    EXPECT_EQ(entity.read().processors.views.front().selected_address, selected);

    // The context menu opens at the right button's press.
    h.run();
    const std::uint32_t menu_at = drawn_then_moved();
    h.mouse_down(at, ui::MouseButton::Right);
    h.mouse_up(at, ui::MouseButton::Right);
    const auto& menu = entity.read().processors.views.front().context_menu;
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->address, menu_at);
    EXPECT_EQ(entity.read().processors.views.front().selected_address, menu_at);
}

// The processor and breakpoint panels are keyed by what they show: a command draws again the panels whose content
// it changed and keeps the others, a hover that changes nothing asks for no redraw, and the frames of a run keep
// the breakpoints panel.
TEST_F(ProcessorPanels, ACommandDrawsAgainOnlyTheProcessorAndBreakpointPanelsItChanged) {
    using models::workspace::PanelDecl;
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_SNES);
    show(entity);
    const std::string cpu(entity.read().processors.views.front().cpu_id.view());
    const std::string registers = cpu, disassembly = cpu + ".disasm", call_stack = cpu + ".callstack";
    const std::string breakpoints(builtin::breakpoints.id);

    // Every shown panel's key.
    const torvel::PanelIdSet requested = entity.read().requested_panel_ids();
    const auto keys = [&] {
        std::map<std::string, ui::MemoKey> out;
        for (const PanelDecl& decl : entity.read().panels.registry->layout().panels)
            if (requested.contains(decl.id.view()))
                out.emplace(std::string(decl.id.view()),
                            entity.read().panel_key(decl, torvel::GlobalTheme::get(h.app()), h.app().now()));
        return out;
    };
    for (const std::string& id : {registers, disassembly, call_stack, breakpoints}) ASSERT_TRUE(keys().contains(id));

    const std::size_t pc_line = entity.read().processors.views.front().pc_line.value();
    const std::uint32_t below_pc = entity.read().processors.views.front().listing->lines.at(pc_line + 1).address;
    enum Change : std::uint8_t { Kept, Drawn, Either };
    struct Case {
        const char* name;
        std::function<void(Debugger&, Debugger::Cx&)> command;
        Change registers, disassembly, call_stack, breakpoints;
    };
    const Case cases[] = {
        {"a slot chosen", [](Debugger& d, Debugger::Cx& cx) { d.select_slot(true, cx); }, Kept, Kept, Kept, Kept},
        {"an execute breakpoint from the line menu",
         [&](Debugger& d, Debugger::Cx& cx) { d.add_watchpoint(0, below_pc, 1, 0, cx); }, Kept, Drawn, Kept, Drawn},
        {"the breakpoint switched off", [](Debugger& d, Debugger::Cx& cx) { d.toggle_breakpoint(0, cx); }, Kept, Drawn,
         Kept, Drawn},
        {"the write kind chosen",
         [](Debugger& d, Debugger::Cx& cx) { d.select_breakpoint_kind(SharedString("write"), cx); }, Kept, Kept, Kept,
         Drawn},
        {"a line selected",
         [&](Debugger& d, Debugger::Cx&) {
             EXPECT_TRUE(d.click_disasm_line(0, d.processors.views[0].listing, pc_line + 2));
         },
         Kept, Drawn, Kept, Kept},
        {"a graph edge hovered", [](Debugger& d, Debugger::Cx&) { EXPECT_TRUE(d.hover_graph_edge(0, true, 1)); }, Kept,
         Drawn, Kept, Kept},
        {"the hover left", [](Debugger& d, Debugger::Cx&) { EXPECT_TRUE(d.hover_graph_edge(0, false, 0)); }, Kept,
         Drawn, Kept, Kept},
        // Switched off, it had no mark left in the listing.
        {"the breakpoint removed", [](Debugger& d, Debugger::Cx& cx) { d.remove_breakpoint(0, cx); }, Kept, Kept, Kept,
         Drawn},
        {"one instruction stepped", [](Debugger& d, Debugger::Cx& cx) { d.step(cx); }, Drawn, Drawn, Either, Kept},
    };
    const ui::Window::ViewCounts& views = h.window().last_frame_views();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = keys();
        const test::StatusBarTexts bar = test::status_bar_texts(entity.read());
        with(entity, c.command);
        const auto after = keys();
        std::uint32_t changed = 0;
        for (const auto& [id, key] : after) changed += key == before.at(id) ? 0 : 1;
        EXPECT_EQ(views.rendered, changed + test::status_groups_changed(bar, test::status_bar_texts(entity.read())));
        const std::pair<const std::string&, Change> expected[] = {{registers, c.registers},
                                                                  {disassembly, c.disassembly},
                                                                  {call_stack, c.call_stack},
                                                                  {breakpoints, c.breakpoints}};
        for (const auto& [id, change] : expected) {
            if (change == Either) continue;
            EXPECT_EQ(after.at(id) != before.at(id), change == Drawn) << id;
        }
    }

    // The graph's hover listener: a new edge is drawn, the same edge again asks for no redraw.
    const auto hover = ui::bind(entity.downgrade(), &Debugger::hover_graph_edge, std::size_t{0});
    const auto before_hover = keys();
    EXPECT_TRUE(hover.run(h.app(), true, std::uint64_t{2}));
    h.run();
    EXPECT_EQ(views.rendered, 1u) << "the disassembly alone";
    EXPECT_FALSE(keys().at(disassembly) == before_hover.at(disassembly));
    const std::uint64_t notified = h.app().notified_at(entity.id());
    EXPECT_FALSE(hover.run(h.app(), true, std::uint64_t{2}));
    EXPECT_EQ(h.app().notified_at(entity.id()), notified);

    // The frames of a run: the registers move on, the breakpoints panel is kept.
    with(entity, [](Debugger& d, Debugger::Cx& cx) {
        d.run.audio.open_failed = true;  // no sound device in tests
        d.set_running(true, cx);
    });
    const ui::MemoKey listed = keys().at(breakpoints), shown_registers = keys().at(registers);
    bool registers_moved = false;
    for (int frame = 0; frame < 10; ++frame) {
        run_for(std::chrono::milliseconds(17));
        EXPECT_TRUE(keys().at(breakpoints) == listed) << frame;
        registers_moved = registers_moved || !(keys().at(registers) == shown_registers);
    }
    EXPECT_TRUE(registers_moved);
    with(entity, [](Debugger& d, Debugger::Cx& cx) { d.set_running(false, cx); });
}

}  // namespace
}  // namespace zelvo::debugger::app
