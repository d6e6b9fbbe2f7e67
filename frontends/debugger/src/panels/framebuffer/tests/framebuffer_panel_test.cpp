// The screen panel in a real Debugger on the SNES demo: hidden, it is not refreshed; shown again, it has the
// core's current frame; a companion's toggle goes to its host.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"

namespace zelvo::debugger::app {
namespace {

class FramebufferPanel : public test::DemoDebuggerTest {
protected:
    FramebufferPanel() : DemoDebuggerTest("dbgfb") {}
};

TEST_F(FramebufferPanel, AFramebufferShownAgainIsRefreshedAndACompanionTogglesItsHost) {
    const ui::Entity<Debugger> e = make_demo(ZELVO_DEMO_SNES);
    show(e);
    with(e, [](Debugger& d, Debugger::Cx& cx) {
        d.toggle_panel_id(SharedString("framebuffer"), cx);
        d.framebuffer.image.reset();
    });
    EXPECT_TRUE(e.read().is_hidden("framebuffer"));
    EXPECT_FALSE(e.read().framebuffer.image);
    with(e, [](Debugger& d, Debugger::Cx& cx) { d.toggle_panel_id(SharedString("framebuffer"), cx); });
    EXPECT_FALSE(e.read().is_hidden("framebuffer"));
    EXPECT_TRUE(e.read().framebuffer.image) << "shown again with the core's current frame";

    // A companion's toggle goes to its host in this workspace.
    const WorkspaceLayout& layout = e.read().panels.registry->layout();
    const std::string_view ws = e.read().panels.active_workspace.view();
    bool found = false;
    for (const auto& decl : layout.panels) {
        const auto host = layout.host_of(ws, decl.id.view());
        if (!host) continue;
        found = true;
        const std::string companion(decl.id.view()), host_id(host->view());
        with(e, [&](Debugger& d, Debugger::Cx& cx) { d.toggle_panel_id(SharedString(companion), cx); });
        EXPECT_TRUE(e.read().panels.hidden_panels.contains(std::string_view(host_id))) << companion;
        EXPECT_FALSE(e.read().panels.hidden_panels.contains(std::string_view(companion)));
        EXPECT_TRUE(e.read().is_hidden(companion));
        with(e, [&](Debugger& d, Debugger::Cx& cx) { d.toggle_panel_id(SharedString(companion), cx); });
        EXPECT_FALSE(e.read().is_hidden(host_id));
        break;
    }
    EXPECT_TRUE(found) << "the SNES layout composes a companion in its first workspace";
}

}  // namespace
}  // namespace zelvo::debugger::app
