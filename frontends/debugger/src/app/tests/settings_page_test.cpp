// The settings page's keyboard: Escape closes it whatever was pressed on it last, and the keys go back to the
// debugger view.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"

namespace zelvo::debugger::app {
namespace {

// Drives one Debugger through four rounds of opening the page, pressing one thing on it and
// sending Escape, all by simulated clicks and keys. The rounds share that Debugger, so each starts
// from the page the last one closed, and the settings changed on the way are checked once after
// the loop.
class SettingsPage : public test::DemoDebuggerTest {
protected:
    SettingsPage() : DemoDebuggerTest("settings-keys") {}
};

TEST_F(SettingsPage, EscapeClosesItAfterAPressOnAnyOfItsControls) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    enum class Press { Nothing, Toggle, Swatch, KeyField };
    for (const Press press : {Press::Nothing, Press::Toggle, Press::Swatch, Press::KeyField}) {
        SCOPED_TRACE(static_cast<int>(press));
        h.click(h.centre(ui::ElementId("settings")));
        h.run();
        ASSERT_TRUE(d.read().settings_position);
        // Stays empty for Nothing, so that round sends Escape straight after opening.
        std::optional<ui::Point> at;
        if (press == Press::Toggle) at = h.centre(ui::ElementId("set-bytes"));
        if (press == Press::Swatch) at = h.centre(ui::ElementId("accent", 3));
        if (press == Press::KeyField) {
            // The artwork key field sits right above its Save button.
            const std::optional<ui::Bounds> save = h.bounds(ui::ElementId("artwork-key-save"));
            ASSERT_TRUE(save);
            // Measured from the button's top left corner: a button at (200, 300) gives a press at
            // (240, 282). A layout change can make this miss.
            at = ui::Point{save->origin.x + 40, save->origin.y - 18};
        }
        if (at) {
            h.click(*at);
            h.run();
            ASSERT_TRUE(d.read().settings_position) << "a press on the page keeps it open";
        }
        if (press == Press::KeyField) {
            // Shows that the offset press hit the field, so Escape is tried with a text input
            // holding the keys.
            ASSERT_TRUE(d.read().fields.api_key_input.read().focus_handle().is_focused(h.window()));
            h.type_text("abc");
            h.run();
        }
        EXPECT_TRUE(h.key_down("escape"));
        h.run();
        EXPECT_FALSE(d.read().settings_position) << "Escape did not close the page";
        EXPECT_EQ(h.find(ui::ElementId("settings-content")), nullptr);
        EXPECT_TRUE(d.read().focus.is_focused(h.window())) << "the debugger view has the keys again";
    }
    // Escape keeps what the earlier rounds changed.
    EXPECT_TRUE(d.read().processors.views.front().show_bytes) << "the toggle was pressed once";
    EXPECT_EQ(d.read().prefs.accent, 3);
}

}  // namespace
}  // namespace zelvo::debugger::app
