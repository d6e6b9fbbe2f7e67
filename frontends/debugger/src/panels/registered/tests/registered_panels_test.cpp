// The panels declared by kind alone (the core's structured, table and scope panels, the script workspace's
// editor, console and built-in list) are keyed by what they show: a command draws again the panels whose key it
// changed and no other, a paused redraw draws none, and a frame of the run only those whose content changed. A
// structured panel is asked with its linked grid's or table's selection, which stays across refreshes.

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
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

class RegisteredPanels : public test::DemoDebuggerTest {
protected:
    RegisteredPanels() : DemoDebuggerTest("dbgreg") {}

    ui::Entity<Debugger> make_demo(std::string_view workspace) {
        ui::Entity<Debugger> d = DemoDebuggerTest::make_demo(ZELVO_DEMO_SNES);
        with(d, [&](Debugger& self, Debugger::Cx& cx) {
            self.run.audio.open_failed = true;  // no sound device in tests
            self.select_workspace(SharedString(workspace), cx);
        });
        show(d);
        return d;
    }
    template <class F>
    void with(const ui::Entity<Debugger>& d, F&& f) {
        d.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) { f(self, cx); });
    }
    // Every shown panel's key, as its memo compares it.
    std::map<std::string, ui::MemoKey> keys(const ui::Entity<Debugger>& d) {
        std::map<std::string, ui::MemoKey> out;
        const Debugger& self = d.read();
        const torvel::PanelIdSet shown = self.requested_panel_ids();
        for (const PanelDecl& decl : self.panels.registry->layout().panels)
            if (shown.contains(decl.id.view()))
                out.emplace(std::string(decl.id.view()),
                            self.panel_key(decl, torvel::GlobalTheme::get(h.app()), h.app().now()));
        return out;
    }
    static std::set<std::string> changed(const std::map<std::string, ui::MemoKey>& before,
                                         const std::map<std::string, ui::MemoKey>& after) {
        std::set<std::string> out;
        for (const auto& [id, key] : after)
            if (auto found = before.find(id); found == before.end() || !(found->second == key)) out.insert(id);
        return out;
    }
    // Of the panels that have a home of their own in this workspace, those in `ids`.
    static std::set<std::string> among(const std::set<std::string>& ids, const std::set<std::string>& own) {
        std::set<std::string> out;
        std::ranges::set_intersection(ids, own, std::inserter(out, out.begin()));
        return out;
    }
    const ui::Window::ViewCounts& views() { return h.window().last_frame_views(); }
};

const std::set<std::string> script_panels = {"script.editor", "script.console", "script.builtins"};
const std::set<std::string> sound_panels = {"audio_scope", "audio_inspector", "channel_scopes", "dsp_voices",
                                            "dsp_registers"};

struct CommandCase {
    const char* name;
    const char* workspace;
    void (*command)(Debugger&, Debugger::Cx&);
    std::set<std::string> redrawn;  // of the workspace's panels that have a home of their own
    void (*setup)(Debugger&, Debugger::Cx&) = nullptr;
};

TEST_F(RegisteredPanels, ACommandDrawsThePanelsWhoseKeyItChangedAndNoOther) {
    const std::vector<CommandCase> cases = {
        {"a built-in filter",
         "script",
         [](Debugger& d, Debugger::Cx& cx) {
             d.script.builtins_filter_input.update(
                 cx.app(), [](torvel::TextInput& t, torvel::TextInput::Cx& tcx) { t.set_text("pause", tcx); });
             // What the field's change event runs.
             if (d.set_builtins_filter()) cx.notify();
         },
         {"script.builtins"}},
        {"a console line",
         "script",
         [](Debugger& d, Debugger::Cx& cx) {
             d.append_host_line("hello");
             cx.notify();
         },
         {"script.console"}},
        {"a loaded script",
         "script",
         [](Debugger& d, Debugger::Cx& cx) { d.load_script_text(SharedString("t.lua"), "-- t", cx); },
         {"script.editor", "script.console"}},
        {"a run",
         "script",
         [](Debugger& d, Debugger::Cx& cx) {
             d.load_script_text(SharedString("t.lua"), "zelvo.on_frame(function() end)", cx);
             d.clear_console(cx);
             d.run_script(cx);
         },
         {"script.editor", "script.console"}},
        {"an edit after a run",
         "script",
         [](Debugger& d, Debugger::Cx& cx) {
             d.script.editor.update(cx.app(), [](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) {
                 e.replace_all_as_edit("-- edited", ecx);
             });
         },
         {"script.editor"},
         [](Debugger& d, Debugger::Cx& cx) {
             d.load_script_text(SharedString("t.lua"), "-- ran", cx);
             d.run_script(cx);
         }},
        {"a slot chosen", "script", [](Debugger& d, Debugger::Cx& cx) { d.select_slot(true, cx); }, {}},
        {"a voice row",
         "sound",
         [](Debugger& d, Debugger::Cx& cx) { d.select_table_row("dsp_voices", 3, cx); },
         {"dsp_voices", "audio_inspector"}},
        {"a register group",
         "sound",
         [](Debugger& d, Debugger::Cx& cx) { d.toggle_structured_group("dsp_registers", SharedString("g"), cx); },
         {"dsp_registers"}},
        {"a slot chosen", "sound", [](Debugger& d, Debugger::Cx& cx) { d.select_slot(true, cx); }, {}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} in {}", c.name, c.workspace));
        ui::Entity<Debugger> d = make_demo(c.workspace);
        if (c.setup) {
            with(d, c.setup);
            h.run();
        }
        const std::set<std::string>& own = std::string_view(c.workspace) == "script" ? script_panels : sound_panels;
        h.window().refresh();
        h.run();
        EXPECT_EQ(views().rendered, 0u) << "a paused redraw";
        const auto before = keys(d);
        const test::StatusBarTexts bar = test::status_bar_texts(d.read());
        for (const std::string& id : own) ASSERT_TRUE(before.contains(id)) << id;
        with(d, c.command);
        h.run();
        const std::set<std::string> redrawn = changed(before, keys(d));
        EXPECT_EQ(among(redrawn, own), c.redrawn);
        EXPECT_EQ(views().rendered,
                  redrawn.size() + test::status_groups_changed(bar, test::status_bar_texts(d.read())));
    }
}

// While running, the script panels stay as drawn through the frames of a run that shows them nothing new (no
// script: no line, no status), and the console alone is drawn again for each frame whose hook prints a line.
TEST_F(RegisteredPanels, RunningFramesDrawTheScriptPanelsOnlyWhenTheyShowSomethingNew) {
    for (const bool printing : {false, true}) {
        SCOPED_TRACE(printing ? "a hook printing every frame" : "no script");
        ui::Entity<Debugger> d = make_demo("script");
        if (printing) {
            with(d, [](Debugger& self, Debugger::Cx& cx) {
                self.load_script_text(SharedString("t.lua"), "zelvo.on_frame(function(f) zelvo.log('f') end)", cx);
                self.run_script(cx);
            });
        }
        with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
        run_for(50ms);
        const auto period = d.read().core->frame_interval().value_or(16ms);
        for (int frame = 0; frame < 5; ++frame) {
            SCOPED_TRACE(frame);
            const auto before = keys(d);
            const test::StatusBarTexts bar = test::status_bar_texts(d.read());
            const std::uint64_t ticks = d.read().run.ticks;
            h.advance_clock(period);
            h.run();
            ASSERT_GT(d.read().run.ticks, ticks);
            const std::set<std::string> redrawn = changed(before, keys(d));
            EXPECT_EQ(among(redrawn, script_panels),
                      printing ? std::set<std::string>{"script.console"} : std::set<std::string>{});
            EXPECT_EQ(views().rendered,
                      redrawn.size() + test::status_groups_changed(bar, test::status_bar_texts(d.read())));
        }
    }
}

// The output scope is fed every frame while it is shown, and drawn again with it; hidden, it is neither fed nor
// drawn. The voice scopes of a silent game are equal answers, kept as drawn.
TEST_F(RegisteredPanels, TheOutputScopeIsFedAndDrawnEveryFrameOnlyWhileShown) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        ui::Entity<Debugger> d = make_demo("sound");
        if (!shown) with(d, [](Debugger& self, Debugger::Cx& cx) { self.toggle_panel_id("audio_scope", cx); });
        with(d, [](Debugger& self, Debugger::Cx& cx) { self.set_running(true, cx); });
        run_for(50ms);
        const auto period = d.read().core->frame_interval().value_or(16ms);
        for (int frame = 0; frame < 5; ++frame) {
            SCOPED_TRACE(frame);
            const auto before = keys(d);
            const test::StatusBarTexts bar = test::status_bar_texts(d.read());
            const auto samples = d.read().run.audio.scope_snapshot;
            h.advance_clock(period);
            h.run();
            EXPECT_EQ(d.read().run.audio.scope_snapshot != samples, shown);
            const std::set<std::string> redrawn = changed(before, keys(d));
            EXPECT_EQ(redrawn.contains("audio_scope"), shown);
            EXPECT_EQ(views().rendered,
                      redrawn.size() + test::status_groups_changed(bar, test::status_bar_texts(d.read())));
        }
    }
}

TEST_F(RegisteredPanels, StructuredPanelsAreAskedWithTheirLinkedSelection) {
    auto d = DemoDebuggerTest::make_demo(ZELVO_DEMO_SNES);
    using models::workspace::PanelDecl;
    using models::workspace::PanelKind;
    const auto linked = [](std::optional<std::string_view> link) {
        PanelDecl decl = PanelDecl::make("detail", "Detail", PanelKind::of(PanelKind::Id::Structured),
                                         models::workspace::Dock::Inspector, false);
        if (link) decl.link = SharedString(*link);
        return decl;
    };
    with(d, [&](Debugger& self, Debugger::Cx& cx) {
        self.select_workspace(SharedString("video"), cx);
        EXPECT_FALSE(self.linked_selection(linked(std::nullopt)));
        EXPECT_FALSE(self.linked_selection(linked("tileset")));  // no tile selected: no selection
        self.select_grid_item(ResourceKind::Tiles, 9, cx);
        EXPECT_EQ(self.linked_selection(linked("tileset")), 9u);
        EXPECT_EQ(self.linked_selection(linked("dma-table")), 0u);  // a row never clicked: row 0
    });
}

// Where the table drew a row: the rows' ids are anonymous, so they are looked for inside the table's frame.
const ui::Element* table_row(const ui::Element& panel, std::uint64_t row) {
    std::vector<const ui::Element*> stack{&panel};
    while (!stack.empty()) {
        const ui::Element* e = stack.back();
        stack.pop_back();
        if (e->element_id() && *e->element_id() == ui::ElementId(SharedString(), row)) return e;
        for (const ui::Element& child : e->child_elements()) stack.push_back(&child);
    }
    return nullptr;
}

TEST_F(RegisteredPanels, AClickedVoiceRowStaysInTheInspectorAcrossRefreshes) {
    // The inspector showed the clicked voice until the next refresh, which asked for voice 0 again.
    auto d = DemoDebuggerTest::make_demo(ZELVO_DEMO_SNES);
    test::show_debugger(h, d);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("sound"), cx); });
    h.run();
    const ui::Element* header = h.find(ui::ElementId("dsp_voices"));
    ASSERT_TRUE(header && header->parent());
    const ui::Element* row = table_row(*header->parent(), 3);
    ASSERT_TRUE(row);
    const ui::Bounds b = row->bounds();
    h.click({b.left() + b.size.width / 2, b.top() + b.size.height / 2});

    const auto inspector = [&] {
        const auto& answers = d.read().structured.answers;
        const auto found = answers.find("audio_inspector");
        return found != answers.end() && found->second ? *found->second : StructuredContent{};
    };
    const StructuredContent voice3 = d.read().core->structured_panel("audio_inspector", 3);
    ASSERT_FALSE(voice3 == d.read().core->structured_panel("audio_inspector", 0));
    EXPECT_TRUE(inspector() == voice3);
    // A refresh of every panel, and one of the live ones as a running tick does.
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.refresh_panels(false, false, cx); });
    EXPECT_TRUE(inspector() == voice3);
    with(d, [](Debugger& self, Debugger::Cx& cx) { self.refresh_panels(false, true, cx); });
    EXPECT_TRUE(inspector() == voice3);
    EXPECT_EQ(d.read().tables.rows.at("dsp_voices"), 3u);
}

// A structured panel's count moves when what its rows show changed, and only then: a value inside a closed group
// changes the answer and keeps the panel; opening, closing or any shown text draws it again.
TEST(StructuredPanelsShown, TheCountMovesWhenWhatTheRowsShowChanged) {
    using models::debugger::StructuredContent;
    using models::debugger::StructuredEntry;
    using models::debugger::StructuredSection;
    using models::debugger::entry::Group;
    struct State {
        std::string field = "1";
        std::string inner = "5";
        std::string group_summary = "closed text";
        std::optional<std::string> summary;
        std::optional<std::string> title = "Status";
    };
    const auto content = [](const State& s) {
        StructuredContent c;
        c.sections.push_back(StructuredSection::untitled(
            {StructuredEntry::field("A", s.field), StructuredEntry{Group{{StructuredEntry::field("X", s.inner)},
                                                                         SharedString("g"),
                                                                         SharedString("G"),
                                                                         SharedString(s.group_summary),
                                                                         false}}}));
        if (s.title) c.sections.front().title = SharedString(*s.title);
        if (s.summary) c.summary = SharedString(*s.summary);
        return c;
    };
    struct Step {
        const char* what;
        void (*apply)(State&, torvel::PanelIdSet& open);
        bool moves;
    };
    const Step steps[] = {
        {"the first answer", [](State&, torvel::PanelIdSet&) {}, true},
        {"the same answer", [](State&, torvel::PanelIdSet&) {}, false},
        {"a value in the closed group", [](State& s, torvel::PanelIdSet&) { s.inner = "6"; }, false},
        {"a shown field", [](State& s, torvel::PanelIdSet&) { s.field = "2"; }, true},
        {"the closed group's summary", [](State& s, torvel::PanelIdSet&) { s.group_summary = "other"; }, true},
        {"the group opened, the same answer", [](State&, torvel::PanelIdSet& open) { open.insert(SharedString("g")); },
         false},
        {"a value in the open group", [](State& s, torvel::PanelIdSet&) { s.inner = "7"; }, true},
        {"the header's note", [](State& s, torvel::PanelIdSet&) { s.summary = "1 enabled"; }, true},
        {"the section's title", [](State& s, torvel::PanelIdSet&) { s.title.reset(); }, true},
        {"the group closed as a value changed",
         [](State& s, torvel::PanelIdSet& open) {
             open.clear();
             s.inner = "8";
         },
         true},
        {"a value in the closed group again", [](State& s, torvel::PanelIdSet&) { s.inner = "9"; }, false},
    };
    StructuredPanels panels;
    State state;
    std::uint64_t count = panels.shown_revision("p");
    EXPECT_EQ(count, 0u);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(state, panels.groups["p"]);
        panels.take_answer("p", content(state));
        EXPECT_EQ(*panels.answers.at("p"), content(state));  // the answer held is always the latest
        const std::uint64_t now = panels.shown_revision("p");
        EXPECT_EQ(now != count, step.moves);
        count = now;
    }
    EXPECT_EQ(panels.shown_revision("other"), 0u);
}

}  // namespace
}  // namespace zelvo::debugger::app
