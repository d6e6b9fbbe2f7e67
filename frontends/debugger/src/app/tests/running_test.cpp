// The Debugger's running state through its entity: the run loop on the harness's clock, pausing, stops with
// their words, the live-only refresh while running and the refresh after a loaded state.

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "panels/home.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

using namespace std::chrono_literals;

class Running : public test::DemoDebuggerTest {
protected:
    Running() : DemoDebuggerTest("dbg3") {}
    void click(std::string_view id) {
        ASSERT_TRUE(h.find(ui::ElementId(id))) << id;
        h.click(h.centre(ui::ElementId(id)));
    }
    std::uint32_t pc(const ui::Entity<Debugger>& d) {
        return d.read().core->pc(d.read().core->processors().front().id.view());
    }
    static std::filesystem::path output_dir() {
        auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "debugger";
        std::filesystem::create_directories(out);
        return out;
    }

    ui::Entity<Debugger> make_demo(const char* path) {
        auto entity = DemoDebuggerTest::make_demo(path);
        // No sound device in tests: the run goes on silently, as with a failed open.
        with(entity, [](Debugger& d, Debugger::Cx&) { d.run.audio.open_failed = true; });
        return entity;
    }
    template <class F>
    void with(const ui::Entity<Debugger>& d, F&& f) {
        d.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) { f(self, cx); });
    }
    std::string status(const ui::Entity<Debugger>& d) { return std::string(d.read().summary.status.view()); }
};

TEST_F(Running, RunShowsTimingLinesAndPauseStopsTheLoop) {
    for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
        SCOPED_TRACE(rom);
        ui::Entity<Debugger> d = make_demo(rom);
        with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
        EXPECT_TRUE(status(d).starts_with("running @ ")) << status(d);
        ASSERT_TRUE(d.read().run.run_task && d.read().run.run_task->is_pending());

        run_for(1100ms);
        std::vector<std::string> lines;
        for (const auto& l : d.read().run.timing_lines) lines.emplace_back(l.view());
        ASSERT_EQ(lines.size(), 4u) << fmt::format("{}", fmt::join(lines, " | "));
        // Paced at the core's own rate against the harness's clock.
        const double fps = std::stod(lines.back());
        EXPECT_GT(fps, 57.0) << lines.back();
        EXPECT_LT(fps, 61.0) << lines.back();
        EXPECT_TRUE(status(d).starts_with("running @ ")) << status(d);

        with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(false, cx); });
        EXPECT_TRUE(status(d).starts_with("paused @ ")) << status(d);
        EXPECT_TRUE(d.read().run.timing_lines.empty());
        EXPECT_FALSE(d.read().run.run_task);
        const std::uint32_t pc = d.read().core->pc(d.read().core->processors().front().id.view());
        run_for(100ms);
        EXPECT_EQ(d.read().core->pc(d.read().core->processors().front().id.view()), pc);
        EXPECT_FALSE(d.read().run.running);
    }
}

TEST_F(Running, RunningTwiceKeepsTheTaskAndAGoneDebuggerEndsTheLoopQuietly) {
    std::optional<ui::Entity<Debugger>> d = make_demo(ZELVO_DEMO_SNES);
    with(*d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    run_for(50ms);
    const auto deadline = d->read().run.run_deadline;
    const std::string before = status(*d);
    with(*d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    EXPECT_EQ(d->read().run.run_deadline, deadline);
    EXPECT_EQ(status(*d), before);
    d.reset();
    run_for(50ms);  // the pending tick finds no entity and completes
    h.run();
}

TEST_F(Running, AScriptThatStopsEveryInstructionPausesOnTheHookBudget) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        self.script_host->run_script("zelvo.on_exec(0, 0xFFFFFFFF, function() end)", *self.core);
        self.script_host->drain_console();
        self.set_running(true, cx);
    });
    run_for(100ms);
    EXPECT_FALSE(d.read().run.running);
    EXPECT_TRUE(status(d).starts_with("execution budget exhausted @ ")) << status(d);
    const auto& console = *d.read().script.console;
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back().text.view(), "hook budget for this frame exhausted, pausing");
    EXPECT_EQ(console.back().level, scripting::ConsoleLevel::Host);
    EXPECT_FALSE(d.read().run.run_task && d.read().run.run_task->is_pending());
}

TEST_F(Running, WhileRunningOnlyLivePanelsAreRefreshedAndAStopRefreshesAll) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    with(d, [](Debugger& self, Debugger::Cx& cx) {
        self.prefs.live_refresh = false;
        self.refresh_panels(true, false, cx);
        self.set_running(true, cx);
    });
    const auto registers = d.read().processors.views.front().register_view;
    const auto mmio = d.read().mmio.groups;
    run_for(200ms);
    ASSERT_TRUE(d.read().run.running);
    // The register and memory-mapped register panels are not live in the standard layout.
    EXPECT_EQ(d.read().processors.views.front().register_view, registers);
    EXPECT_EQ(d.read().mmio.groups, mmio);

    with(d, [](Debugger& self, Debugger::Cx& cx) { self.stop_with_status("step", cx); });
    EXPECT_NE(d.read().processors.views.front().register_view, registers);
    EXPECT_TRUE(status(d).starts_with("step @ ")) << status(d);
    EXPECT_FALSE(d.read().run.running);
}

TEST_F(Running, StopWithStatusKeepsTheTimingLines) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    run_for(700ms);
    ASSERT_FALSE(d.read().run.timing_lines.empty());
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.stop_with_status("breakpoint", cx); });
    EXPECT_FALSE(d.read().run.timing_lines.empty());
}

TEST_F(Running, ALoadedStateRefreshesTheCpuViewWithoutChangeMarks) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    std::vector<std::uint8_t> state;
    std::shared_ptr<const RegisterView> before_load;
    with(d, [&](Debugger& self, Debugger::Cx& cx) {
        // The state is taken at the reset vector; five frames later the processor waits in the main loop.
        self.refresh_panels(true, false, cx);
        state = self.core->save_state().value();
        for (int i = 0; i < 5; ++i) self.core->run_frame();
        self.refresh_panels(false, false, cx);
        before_load = self.processors.views.front().register_view;
        ASSERT_TRUE(self.core->load_state(state));
        self.on_state_loaded("slot 1", cx);
    });
    const Debugger& self = d.read();
    EXPECT_TRUE(status(d).starts_with("loaded slot 1 @ ")) << status(d);
    const RegisterView now = self.core->registers(self.processors.views.front().cpu_id.view());
    EXPECT_NE(before_load->registers, now.registers) << "the loaded state must differ for this test to mean much";
    ASSERT_EQ(self.processors.views.front().register_view->registers.size(), now.registers.size());
    for (std::size_t i = 0; i < now.registers.size(); ++i) {
        const auto& shown = self.processors.views.front().register_view->registers[i];
        EXPECT_EQ(shown.value, now.registers[i].value) << shown.name.view();
        if (now.registers[i].highlight < 4) {
            EXPECT_EQ(shown.highlight, 0) << shown.name.view();
        }
    }
}

TEST_F(Running, TheControlsPanelRunsPausesStepsResetsAndRunsUntilATarget) {
    for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
        SCOPED_TRACE(rom);
        ui::Entity<Debugger> d = make_demo(rom);
        show(d);
        click("ctrl-run");
        EXPECT_TRUE(d.read().run.running);
        run_for(300ms);
        const QImage first = h.render();
        run_for(300ms);
        const QImage second = h.render();
        EXPECT_NE(first, second) << "the screen panel shows a moving picture";
        EXPECT_TRUE(h.save_png(
            second,
            output_dir() / fmt::format("running-{}.png", std::filesystem::path(rom).extension().string().substr(1))));

        click("ctrl-pause");
        EXPECT_FALSE(d.read().run.running);
        EXPECT_EQ(status(d), fmt::format("paused @ {}", status(d).substr(9)));
        const std::uint32_t paused_at = pc(d);
        EXPECT_NE(status(d).find(fmt::format("{:X}", paused_at)), std::string::npos) << status(d);

        click("ctrl-run");
        run_for(50ms);
        click("ctrl-reset");
        EXPECT_FALSE(d.read().run.running);
        EXPECT_TRUE(status(d).starts_with("reset @ ")) << status(d);
        for (const auto& r : d.read().processors.views.front().register_view->registers)
            EXPECT_NE(r.highlight, 3) << r.name.view();
        run_for(50ms);
        EXPECT_TRUE(status(d).starts_with("reset @ ")) << status(d);  // the cancelled loop did not tick again

        // From the reset vector (the demo's main loop waits for interrupts, where a step stays put).
        const std::uint32_t reset_at = pc(d);
        click("ctrl-step");
        EXPECT_NE(pc(d), reset_at);
        EXPECT_TRUE(status(d).starts_with("paused @ ")) << status(d);

        // A step while running stops the run.
        click("ctrl-run");
        run_for(50ms);
        click("ctrl-step");
        EXPECT_FALSE(d.read().run.running);
        EXPECT_FALSE(d.read().run.run_task);
        EXPECT_TRUE(status(d).starts_with("paused @ ")) << status(d);

        ASSERT_FALSE(d.read().run_controls.step_targets.empty());
        const std::string target(d.read().run_controls.step_targets.front().first.view());
        click("until-" + target);
        const std::string word = status(d).substr(0, status(d).find(" @ "));
        const std::vector<std::string> words = {"frame complete", "breakpoint", "event", "target reached",
                                                "no event within execution budget"};
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << status(d);
        EXPECT_FALSE(d.read().run.running);

        with(d, [](Debugger& self, Debugger::Cx& cx) { self.run_until(SharedString("no-such-target"), cx); });
        EXPECT_TRUE(status(d).starts_with("unsupported step target @ ")) << status(d);
    }
}

TEST_F(Running, AStepWhileTheProcessorWaitsEndsInTheInterrupt) {
    // Paused in the demo's wait for vblank, every Step once left the status as it was.
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    click("ctrl-run");
    run_for(300ms);
    click("ctrl-pause");
    auto* snes = dynamic_cast<snes::debug::SnesDebugCore*>(d.read().core.get());
    ASSERT_TRUE(snes);
    const auto waiting = [&] { return snes->machine().cpu.regs.run_state == snes::cpu::RunState::WaitingForInterrupt; };
    // The pause lands in the wait nearly always; a few steps bring it there otherwise.
    with(d, [&](Debugger& self, Debugger::Cx&) {
        for (int i = 0; i < 100000 && !waiting(); ++i) self.core->debug_step();
    });
    ASSERT_TRUE(waiting());
    const std::uint32_t waiting_at = pc(d);
    const std::uint64_t nmis = snes->machine().cpu.nmi_count;

    click("ctrl-step");
    EXPECT_FALSE(waiting());
    EXPECT_EQ(snes->machine().cpu.nmi_count, nmis + 1);
    EXPECT_NE(pc(d), waiting_at);
    EXPECT_TRUE(status(d).starts_with("paused @ ")) << status(d);
    EXPECT_NE(status(d).find(fmt::format("{:04X}", pc(d) & 0xFFFF)), std::string::npos) << status(d);
}

TEST_F(Running, AFrameOfAReplacedDebuggerDoesNothingWhenClicked) {
    // The window holds its Debugger as the root view does; a new game replaces it before the next frame is drawn,
    // so a click lands on the last frame, whose listeners hold weak handles of the old one.
    auto held = std::make_shared<std::optional<ui::Entity<Debugger>>>(make_demo(ZELVO_DEMO_SNES));
    h.set_root([held](ui::Window& w, ui::App& a) -> ui::Element {
        if (!*held) return ui::div();
        return (*held)->update(a, [&](Debugger& self, Debugger::Cx& cx) { return self.render(w, cx); });
    });
    h.run();
    const ui::WeakEntity<Debugger> old = (*held)->downgrade();
    const auto at = h.centre(ui::ElementId("ctrl-run"));
    *held = make_demo(ZELVO_DEMO_SNES);
    const ui::Entity<Debugger> next = **held;
    ASSERT_FALSE(old.upgrade()) << "the replaced Debugger is gone";
    const std::string next_status = status(next);
    const std::uint32_t next_pc = pc(next);

    // Press and release both on the last frame, as a real click between two frames does.
    h.window().mouse_down(at, ui::MouseButton::Left, {});
    h.window().mouse_up(at, ui::MouseButton::Left, {});
    run_for(50ms);
    EXPECT_FALSE(old.upgrade()) << "the click brought the replaced Debugger back";
    EXPECT_FALSE(next.read().run.running) << "the click reached the new Debugger";
    EXPECT_FALSE(next.read().run.run_task);
    EXPECT_EQ(status(next), next_status);
    EXPECT_EQ(pc(next), next_pc);

    h.click(at);  // the same press on the new frame: the point is the Run button
    EXPECT_TRUE(next.read().run.running);
}

// Each dock panel is a memo of what it reads: a frame of the run renders the panels whose snapshots changed (the
// screen among them, with every emulated frame), a paused redraw renders none, and a command renders only the
// panels whose key it changed: choosing a slot changes the save states panel alone.
TEST_F(Running, AFrameRendersOnlyThePanelsWhoseSnapshotsChanged) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    const ui::Window::ViewCounts& views = h.window().last_frame_views();
    const std::uint32_t panels = views.rendered + views.kept;
    ASSERT_GE(panels, 8u);
    const auto uploads = [&] {
        const auto cell = d.read().framebuffer.image->borrow();
        return cell->texture ? cell->texture->uploads : 0;
    };

    h.window().refresh();
    h.run();
    EXPECT_EQ(views.rendered, 0u);

    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    run_for(50ms);
    const auto period = d.read().core->frame_interval().value_or(16ms);
    const std::uint64_t ticks = d.read().run.ticks, shown = uploads();
    const auto& decls = d.read().panels.registry->layout().panels;
    const auto screen = std::ranges::find_if(
        decls, [](const models::workspace::PanelDecl& p) { return p.id.view() == builtin::framebuffer.id; });
    ASSERT_NE(screen, decls.end());
    const auto screen_key = [&] {
        return d.read().panel_key(*screen, torvel::GlobalTheme::get(h.app()), h.app().now());
    };
    const ui::MemoKey screen_before = screen_key();
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        h.advance_clock(period);
        h.run();
        // Controls, save states, breakpoints and the cartridge show nothing a frame changes.
        EXPECT_GE(views.kept, 4u);
        EXPECT_GE(views.rendered, 1u);
    }
    // The screen's pictures went into its texture: the panel itself was kept.
    EXPECT_TRUE(screen_key() == screen_before);
    // Every emulated frame reached the screen panel's texture.
    EXPECT_EQ(uploads() - shown, d.read().run.ticks - ticks);
    EXPECT_GE(d.read().run.ticks - ticks, 9u);

    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(false, cx); });
    h.run();
    h.window().refresh();
    h.run();
    EXPECT_EQ(views.rendered, 0u);
    // A command renders only the panels whose content it changed: choosing a slot changes the save states
    // panel alone.
    const test::StatusBarTexts bar = test::status_bar_texts(d.read());
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.select_slot(true, cx); });
    h.run();
    EXPECT_EQ(views.rendered, 1u + test::status_groups_changed(bar, test::status_bar_texts(d.read())))
        << "the save states panel shows the new slot";
}

// A memory panel is kept across the frames of a run while the bytes it shows stay as they were, and drawn
// again, from the new bytes, when the program writes them (the demo counts its scroll in work RAM each frame).
TEST_F(Running, AMemoryPanelIsDrawnAgainOnlyWhenItsBytesChange) {
    using models::workspace::PanelDecl;
    using models::workspace::PanelKind;
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    const std::vector<PanelDecl>& decls = d.read().panels.registry->layout().panels;
    const auto decl =
        std::ranges::find_if(decls, [](const PanelDecl& p) { return p.kind.id == PanelKind::Id::Memory; });
    ASSERT_NE(decl, decls.end());
    const auto key = [&] { return d.read().panel_key(*decl, torvel::GlobalTheme::get(h.app()), h.app().now()); };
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
TEST_F(Running, FollowingAccessesElsewhereKeepsTheMemoryPanel) {
    using models::workspace::PanelDecl;
    using models::workspace::PanelKind;
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    const std::vector<PanelDecl>& decls = d.read().panels.registry->layout().panels;
    const auto decl =
        std::ranges::find_if(decls, [](const PanelDecl& p) { return p.kind.id == PanelKind::Id::Memory; });
    ASSERT_NE(decl, decls.end());
    const auto key = [&] { return d.read().panel_key(*decl, torvel::GlobalTheme::get(h.app()), h.app().now()); };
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

// A command on the memory, MMIO or log panel changes that panel's key alone and renders it alone again; a command
// on another panel renders that panel and none of the three, and one that changes nothing renders nothing.
TEST_F(Running, ACommandOnAPanelWithItsOwnHomeRendersThatPanelAlone) {
    enum Panel : std::uint8_t { Memory = 1, Mmio = 2, Log = 4 };
    struct Case {
        const char* what;
        void (*command)(Debugger&, Debugger::Cx&);
        std::uint8_t changes;  // the panels whose key it changes
        bool notifies;
        // A pop-up is placed in a second frame, whose counts show no panel: only the keys are compared then.
        bool opens_popup;
        std::uint32_t others = 0;  // the other panels it changes
    };
    const Case cases[] = {
        {"a memory selection",
         [](Debugger& self, Debugger::Cx& cx) { self.memory_press(self.memory.view.region.base + 0x21, false, cx); },
         Memory, true, false},
        {"a drag that moves nothing",
         [](Debugger& self, Debugger::Cx& cx) { (void)self.memory_drag(self.memory.view.region.base + 0x21, cx); }, 0,
         false, false},
        {"Follow access", [](Debugger& self, Debugger::Cx& cx) { self.toggle_memory_follow(cx); }, Memory, true, false},
        // The right-clicked byte becomes the selection.
        {"the memory context menu",
         [](Debugger& self, Debugger::Cx& cx) {
             self.open_memory_menu(self.memory.view.region.base, {600, 500}, cx);
         },
         Memory, true, true},
        {"the memory context menu closed", [](Debugger& self, Debugger::Cx&) { (void)self.dismiss_memory_menu(); }, 0,
         false, false},
        {"an MMIO register opened",
         [](Debugger& self, Debugger::Cx& cx) { self.toggle_mmio_register(SharedString("mmio-2100"), cx); }, Mmio, true,
         false},
        {"the log's level", [](Debugger& self, Debugger::Cx& cx) { self.choose_log_level(SharedString("info"), cx); },
         Log, true, false},
        {"a log chooser opened",
         [](Debugger& self, Debugger::Cx& cx) {
             self.open_log_target_menu({300, 700}, cx);
         },
         0, true, true},
        {"a save slot", [](Debugger& self, Debugger::Cx& cx) { self.select_slot(true, cx); }, 0, true, false, 1},
    };
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    // More lines than the log's list shows: kept at its end, it must not be scrolled again in every frame.
    for (int i = 0; i < 200; ++i)
        buffer->record("zelvo_debugger::test", SharedString(fmt::format("line {}", i)), 1, false);
    with(d, [](Debugger& self, Debugger::Cx&) {
        self.prefs.show_log = true;
        self.panels.hidden_panels.erase("log");
        self.log.view.target_filter = logging::LogTargetFilter::all();
        self.refresh_log();
    });
    show(d);
    ASSERT_EQ(d.read().log.view.entries.size(), 200u);
    using models::workspace::PanelDecl;
    const std::vector<PanelDecl>& decls = d.read().panels.registry->layout().panels;
    const torvel::PanelIdSet requested = d.read().requested_panel_ids();
    std::vector<std::pair<Panel, const PanelDecl*>> shown;
    for (const auto& [panel, id] :
         {std::pair{Memory, builtin::memory.id}, std::pair{Mmio, builtin::mmio.id}, std::pair{Log, builtin::log.id}}) {
        ASSERT_TRUE(requested.contains(id)) << id;
        const auto decl = std::ranges::find_if(decls, [&](const PanelDecl& p) { return p.id.view() == id; });
        ASSERT_NE(decl, decls.end()) << id;
        shown.emplace_back(panel, &*decl);
    }
    const auto keys = [&] {
        std::vector<ui::MemoKey> out;
        for (const auto& [panel, decl] : shown)
            out.push_back(d.read().panel_key(*decl, torvel::GlobalTheme::get(h.app()), h.app().now()));
        return out;
    };
    const ui::Window::ViewCounts& views = h.window().last_frame_views();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.window().refresh();
        h.run();
        ASSERT_EQ(views.rendered, 0u);
        const std::vector<ui::MemoKey> before = keys();
        const test::StatusBarTexts bar = test::status_bar_texts(d.read());
        with(d, c.command);
        h.run();
        const std::vector<ui::MemoKey> after = keys();
        const std::uint32_t status = test::status_groups_changed(bar, test::status_bar_texts(d.read()));
        std::uint32_t own = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const bool changed = (c.changes & shown[i].first) != 0;
            EXPECT_EQ(after[i] != before[i], changed) << shown[i].second->id.view();
            own += changed ? 1 : 0;
        }
        if (!c.opens_popup) {
            EXPECT_EQ(views.rendered, c.notifies ? own + c.others + status : 0u);
        }
    }
}

}  // namespace
}  // namespace zelvo::debugger::app
