// The log panel in a real Debugger on the demo programs: the core's warnings under the default filter, the target
// and level choosers, the filter field, the list following its newest line until scrolled up, the clear button,
// and the panel drawn again during a run only for new lines.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

using namespace std::chrono_literals;

// Runs the log panel inside a demo Debugger and checks it through the state it keeps and the
// elements it draws. The tests turn the log on and unhide its panel where it has to be drawn, then
// write records through a capture layer or straight into the buffer. A record reaches the view
// only at a refresh, which a test asks for itself or gets from a running frame. The harness
// supplies clicks, wheel movement and the clock.
class LogPanel : public test::DemoDebuggerTest {
protected:
    LogPanel() : DemoDebuggerTest("dbglog") {}
};

TEST_F(LogPanel, GbaLogPanelListsCoreWarningsUnderTheDefaultFilter) {
    const ui::Entity<Debugger> e = make_demo(ZELVO_DEMO_GBA);
    logging::CaptureLayer capture(buffer, dedup);
    // The three records each meet the default filter differently: the first passes, the second is
    // a warning but not from a core, and the third is from a core but below WARN.
    capture.record("gba::ppu", log::Level::warn, "sprite limit exceeded");
    capture.record("zelvo_debugger::app", log::Level::warn, "frame late");
    capture.record("gba::bus", log::Level::info, "open bus read");
    with(e, [](Debugger& d, Debugger::Cx& cx) {
        d.prefs.show_log = true;
        d.panels.hidden_panels.erase("log");
        d.refresh_log();
        (void)cx;
    });
    show(e);
    ASSERT_TRUE(h.find(ui::ElementId("log-list")));
    ASSERT_TRUE(h.find(ui::ElementId(SharedString("log-row"), 0)));
    EXPECT_FALSE(h.find(ui::ElementId(SharedString("log-row"), 1))) << "Cores and WARN leave one row";
    ASSERT_EQ(e.read().log.view.entries.size(), 1u);
    EXPECT_EQ(e.read().log.view.entries[0].target.view(), "gba::ppu");
    EXPECT_TRUE(h.save_png(h.render(), test_output("log") / "gba-log.png"));

    // The target chooser: All, Cores, then the targets seen, labelled most specific first.
    h.click(h.centre(ui::ElementId("log-target")));
    h.run();
    ASSERT_TRUE(e.read().log.target_menu_at);
    const std::vector<torvel::combobox::ComboOption> targets = e.read().log_target_options();
    std::vector<std::string> ids, labels;
    for (const auto& o : targets) {
        ids.emplace_back(o.value.view());
        labels.emplace_back(o.label.view());
    }
    // Targets are offered even when the current filter hides their records, and in sorted order:
    // the app's record came before the one from gba::bus but is listed last.
    EXPECT_EQ(ids, (std::vector<std::string>{"all", "cores", "gba::bus", "gba::ppu", "zelvo_debugger::app"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"All", "Cores", "bus::gba", "ppu::gba", "app::zelvo_debugger"}));
    // Options count from 0, with "all" at 0 and "cores" at 1, so 4 is "zelvo_debugger::app".
    h.click(h.centre(ui::ElementId("combo-option", 4)));
    h.run();
    EXPECT_FALSE(e.read().log.target_menu_at);
    // The level filter is still WARN, which the app's only record passes.
    ASSERT_EQ(e.read().log.view.entries.size(), 1u);
    EXPECT_EQ(e.read().log.view.entries[0].target.view(), "zelvo_debugger::app");

    // The level chooser: opening it closes the target chooser; "info" lets the info record through.
    with(e, [](Debugger& d, Debugger::Cx& cx) { d.open_log_target_menu(ui::Point{200, 800}, cx); });
    // The target menu was opened directly just before, so this click also has to close it.
    h.click(h.centre(ui::ElementId("log-level")));
    h.run();
    EXPECT_FALSE(e.read().log.target_menu_at);
    ASSERT_TRUE(e.read().log.level_menu_at);
    std::vector<std::string> level_ids;
    for (const auto& o : Debugger::log_level_options()) level_ids.emplace_back(o.value.view());
    EXPECT_EQ(level_ids, (std::vector<std::string>{"all", "error", "warn", "info", "debug", "trace"}));
    with(e, [](Debugger& d, Debugger::Cx& cx) {
        d.choose_log_target(SharedString("cores"), cx);
        d.choose_log_level(SharedString("info"), cx);
    });
    EXPECT_EQ(e.read().log.view.level_filter, 2);
    // Both gba records pass now, the warning and the info line; the app's record is not from a
    // core.
    EXPECT_EQ(e.read().log.view.entries.size(), 2u);
    with(e, [](Debugger& d, Debugger::Cx& cx) { d.choose_log_level(SharedString("all"), cx); });
    // 255 is the stored value for all levels, beyond the index of any level id.
    EXPECT_EQ(e.read().log.view.level_filter, 255);

    // A filter of 10,000 characters matches nothing.
    e.read().fields.log_filter_input.update(h.app(), [](torvel::TextInput& input, auto& c) {
        // The text is set in code, so the Changed event is emitted by hand for the filter to
        // follow it.
        input.set_text(std::string(10000, 'q'), c);
        c.emit_event(torvel::TextInputEvent::Changed);
    });
    h.run();
    EXPECT_TRUE(e.read().log.view.entries.empty());
}

TEST_F(LogPanel, TheLogListKeepsItsNewestLineInViewUntilScrolledUp) {
    const ui::Entity<Debugger> e = make_demo(ZELVO_DEMO_GBA);
    logging::CaptureLayer capture(buffer, dedup);
    // The count carries on across calls, so each line has its own text and none repeats an earlier
    // one.
    int written = 0;
    const auto add_lines = [&](int n) {
        for (int i = 0; i < n; ++i, ++written)
            capture.record("gba::ppu", log::Level::warn, fmt::format("line {}", written));
        with(e, [](Debugger& d, Debugger::Cx&) { d.refresh_log(); });
    };
    with(e, [](Debugger& d, Debugger::Cx&) {
        d.prefs.show_log = true;
        d.panels.hidden_panels.erase("log");
    });
    show(e);
    // A reference to the live state, so each check below reads the current offset and extent.
    const ui::ScrollState& scroll = *e.read().log.list->scroll;
    // The offset is negative when scrolled down, so at the end its negation equals the maximum,
    // give or take half a pixel.
    const auto at_end = [&] { return std::abs(-scroll.offset.y - scroll.max.height) < 0.5f; };
    add_lines(3);
    // The jump to 200 more lines tests that a list at its end follows even when many rows arrive
    // in one refresh.
    add_lines(200);
    ASSERT_GT(scroll.max.height, 0) << "the lines overflow the list";
    EXPECT_TRUE(at_end());
    add_lines(5);
    EXPECT_TRUE(at_end()) << "new lines are followed";

    // Scrolled up, the list stays where the user put it while lines arrive.
    h.scroll_wheel(h.centre(ui::ElementId("log-list")), ui::Point{0, 200});
    h.run();
    // Saved once the wheel movement has taken effect, so any later difference would come from the
    // new lines.
    const float offset = scroll.offset.y;
    ASSERT_FALSE(at_end());
    add_lines(5);
    // Compared exactly: the list's extent grows with the new lines, but nothing may move the
    // offset.
    EXPECT_EQ(scroll.offset.y, offset);
    // Back at the end, it follows again.
    h.scroll_wheel(h.centre(ui::ElementId("log-list")), ui::Point{0, -100000});
    // The wheel distance is far more than the list's height, so the list has to stop at its end,
    // which the next check confirms.
    h.run();
    ASSERT_TRUE(at_end());
    add_lines(5);
    EXPECT_TRUE(at_end());
}

TEST_F(LogPanel, ClearingTheLogEmptiesTheBuffer) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    buffer->record("zelvo_debugger::test", SharedString("before"), 2, false);
    with(d, [](Debugger& self, Debugger::Cx&) { self.refresh_log(); });
    // This counts the buffer's records, not the view's entries, so the default filter plays no
    // part.
    ASSERT_EQ(buffer->size(), 1u);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.clear_log(cx); });
    EXPECT_EQ(buffer->size(), 0u);
    buffer->record("zelvo_debugger::test", SharedString("after"), 2, false);
    // The buffer still takes records after being cleared, and the old one does not come back.
    EXPECT_EQ(buffer->size(), 1u);
}

// A shown log panel is kept across the frames of a run while no line is logged, and drawn again when one is.
TEST_F(LogPanel, ALogPanelIsDrawnAgainOnlyForNewLines) {
    using models::workspace::PanelDecl;
    using models::workspace::PanelKind;
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    with(d, [](Debugger& self, Debugger::Cx&) {
        self.run.audio.open_failed = true;  // no sound device in tests
        self.prefs.show_log = true;
        self.panels.hidden_panels.erase("log");
        // The lines logged below come from a target that is not a core, so a cores filter would
        // drop them. Their level, 1, is WARN.
        self.log.view.target_filter = logging::LogTargetFilter::all();
    });
    show(d);
    const std::vector<PanelDecl>& decls = d.read().panels.registry->layout().panels;
    const auto decl = std::ranges::find_if(decls, [](const PanelDecl& p) { return p.kind.id == PanelKind::Id::Log; });
    ASSERT_NE(decl, decls.end());
    // Builds the key anew at each call, so two results can be compared to tell whether the panel
    // would be drawn again.
    const auto key = [&] { return d.read().panel_key(*decl, torvel::GlobalTheme::get(h.app()), h.app().now()); };
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
    // Lets the run get going before keys are compared, so that its start isn't taken for a change.
    run_for(50ms);
    // A core that reports no frame interval is stepped by 16 ms.
    const auto period = d.read().core->frame_interval().value_or(16ms);
    for (int frame = 0; frame < 6; ++frame) {
        const bool logs = frame % 2 == 1;
        SCOPED_TRACE(frame);
        if (logs) buffer->record("zelvo_debugger::test", SharedString(fmt::format("line {}", frame)), 1, false);
        // Taken after the record was written: the key holds the view's revision, which moves only
        // when the next frame refreshes the log.
        const ui::MemoKey before = key();
        const std::uint64_t ticks = d.read().run.ticks;
        h.advance_clock(period);
        h.run();
        // Proves that a frame really ran; otherwise an unchanged key would show nothing.
        ASSERT_GT(d.read().run.ticks, ticks);
        // Frames 0, 2 and 4 log nothing and must keep the key, while 1, 3 and 5 must change it.
        EXPECT_EQ(key() == before, !logs);
    }
    EXPECT_EQ(d.read().log.view.entries.back().message.view(), "line 5");
}

}  // namespace
}  // namespace zelvo::debugger::app
