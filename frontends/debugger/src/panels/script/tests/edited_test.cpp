// The script editor's "edited" mark: a script as it came (the starter, a restored or loaded file, the text last
// saved) is not edited; a change to it is, until the text is back as it came, runs or is saved.

#include <string>

#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/torvel/components/code_editor.hpp"

namespace zelvo::debugger::app {
namespace {

class EditedMark : public test::DemoDebuggerTest {
protected:
    // The editor's keys, as the program binds them.
    EditedMark() : DemoDebuggerTest("script-edited") { torvel::CodeEditor::bind_keys(h.app()); }
    ui::Entity<Debugger> script_workspace(const char* rom) {
        ui::Entity<Debugger> d = make_demo(rom);
        show(d);
        d.update(h.app(), [](Debugger& self, Debugger::Cx& cx) { self.select_workspace(SharedString("script"), cx); });
        h.run();
        return d;
    }
    void click(std::string_view id) {
        ASSERT_TRUE(h.find(ui::ElementId(SharedString(id)))) << id;
        h.click(h.centre(ui::ElementId(SharedString(id))));
        h.run();
    }
    // What the panel shows, and the flag it is drawn from.
    bool shown(const ui::Entity<Debugger>& d) {
        const bool badge = h.find(ui::ElementId("script-edited")) != nullptr;
        EXPECT_EQ(badge, d.read().script.edited) << "the panel draws the mark it has";
        return badge;
    }
};

TEST_F(EditedMark, OnlyAChangeMakesTheScriptEdited) {
    for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
        SCOPED_TRACE(rom);
        ui::Entity<Debugger> d = script_workspace(rom);
        ASSERT_TRUE(h.find(ui::ElementId("code-editor")));
        EXPECT_FALSE(shown(d)) << "a fresh script";

        // A typed character, and its undo back to the text as it came.
        click("code-editor");
        h.type_text("x");
        EXPECT_TRUE(shown(d)) << "a typed character";
        EXPECT_TRUE(h.key_down("ctrl-z"));
        EXPECT_FALSE(shown(d)) << "undone to the text as it came";

        // Run, then changed: edited against what ran; stopped: against the text as it came.
        h.type_text("-- one");
        click("script-run");
        EXPECT_FALSE(shown(d)) << "what runs is what the editor shows";
        click("code-editor");
        h.type_text("x");
        EXPECT_TRUE(shown(d)) << "changed after the run";
        click("script-stop");
        EXPECT_TRUE(shown(d)) << "stopped, and other than the text as it came";

        // A revert brings back the starter, the text this editor came with.
        click("script-revert");
        EXPECT_FALSE(shown(d)) << "reverted";

        // A loaded file is as it came; saved, the changed text is the clean one.
        d.update(h.app(), [](Debugger& self, Debugger::Cx& cx) {
            self.load_script_text(SharedString("loaded.lua"), "-- loaded\n", cx);
        });
        h.run();
        EXPECT_FALSE(shown(d)) << "a loaded script";
        click("code-editor");
        h.type_text("x");
        EXPECT_TRUE(shown(d));
        click("script-save");
        EXPECT_FALSE(shown(d)) << "saved";
    }
}

}  // namespace
}  // namespace zelvo::debugger::app
