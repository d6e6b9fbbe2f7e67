// The Debugger's running state through its entity: the run loop on the harness's clock, pausing, stops with
// their words, the live-only refresh while running, the refresh after a loaded state, a click on a replaced
// Debugger's last frame, and which panels a frame of the run or a command draws again.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "panels/home.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

using namespace std::chrono_literals;

class Running : public test::RunLoopTest {
protected:
    Running() : RunLoopTest("dbg3") {}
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

// The status bar's summary is kept from frame to frame while its texts are the same and is the summary with the
// timing lines after its tags, as one made fresh, after each change of any of them.
TEST_F(Running, TheStatusBarSummaryIsKeptUntilOneOfItsTextsChanges) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    using Lines = std::vector<SharedString>;
    const struct {
        const char* what;
        void (*change)(Debugger&);
        bool kept;
    } cases[] = {
        {"nothing", [](Debugger&) {}, true},
        {"the status", [](Debugger& self) { self.summary.status = SharedString("running @ 00:8000"); }, false},
        {"the same status made again", [](Debugger& self) { self.summary.status = SharedString("running @ 00:8000"); },
         true},
        {"timing lines shown",
         [](Debugger& self) {
             self.run.timing_lines = Lines{"core 0.4ms", "60.0 fps"};
         },
         false},
        {"the same timing lines",
         [](Debugger& self) {
             self.run.timing_lines = Lines{"core 0.4ms", "60.0 fps"};
         },
         true},
        {"one timing line changed", [](Debugger& self) { self.run.timing_lines.back() = SharedString("59.9 fps"); },
         false},
        {"a timing line more", [](Debugger& self) { self.run.timing_lines.push_back(SharedString("buf 10ms")); },
         false},
        {"a tag changed", [](Debugger& self) { self.summary.tags.front() = SharedString("HiROM"); }, false},
        {"the title", [](Debugger& self) { self.summary.title = SharedString("OTHER"); }, false},
        {"the system", [](Debugger& self) { self.summary.system = SharedString("SFC"); }, false},
        {"the timing lines gone", [](Debugger& self) { self.run.timing_lines.clear(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<const torvel::SystemSummary> before = d.read().shown_summary;
        ASSERT_TRUE(before);
        with(d, [&](Debugger& self, Debugger::Cx& cx) {
            c.change(self);
            cx.notify();
        });
        h.run();
        const Debugger& self = d.read();
        ASSERT_TRUE(self.shown_summary);
        EXPECT_EQ(self.shown_summary == before, c.kept);
        torvel::SystemSummary fresh = self.summary;
        fresh.tags.insert(fresh.tags.end(), self.run.timing_lines.begin(), self.run.timing_lines.end());
        EXPECT_EQ(self.shown_summary->tags, fresh.tags);
        EXPECT_EQ(self.shown_summary->system, fresh.system);
        EXPECT_EQ(self.shown_summary->title, fresh.title);
        EXPECT_EQ(self.shown_summary->status, fresh.status);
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
