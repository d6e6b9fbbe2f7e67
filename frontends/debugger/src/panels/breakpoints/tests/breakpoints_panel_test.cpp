// The breakpoints panel in a real Debugger on the SNES demo: Enter in the address field adds as the add button
// does and a refused text stays in the field, the kind chooser's texts, and the rows' remove and enable.

#include <string_view>

#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

class BreakpointsPanel : public test::DemoDebuggerTest {
protected:
    BreakpointsPanel() : DemoDebuggerTest("dbgbp") {}
};

TEST_F(BreakpointsPanel, EnterInTheAddressFieldAddsAndRefusalsKeepTheText) {
    ui::Entity<Debugger> entity = make_demo(ZELVO_DEMO_SNES);
    show(entity);
    auto type_and_submit = [&](std::string_view text) {
        entity.read().breakpoints.address_input.update(h.app(), [&](torvel::TextInput& input, auto& c) {
            input.set_text(text, c);
            input.submit(c);
        });
        h.run();
    };
    type_and_submit("zz");
    EXPECT_TRUE(entity.read().breakpoints.entries.empty());
    EXPECT_EQ(entity.read().breakpoints.address_input.read().text().view(), "zz");
    type_and_submit(" 8000 ");
    ASSERT_EQ(entity.read().breakpoints.entries.size(), 1u);
    EXPECT_EQ(entity.read().breakpoints.entries[0].first, 0x8000u);
    EXPECT_TRUE(entity.read().breakpoints.address_input.read().text().empty());
    // The kind menu's texts: only the three kinds change it.
    with(entity, [](Debugger& self, Debugger::Cx& cx) {
        self.breakpoints.kind_menu = ui::Point{1, 1};
        self.select_breakpoint_kind(SharedString("Write"), cx);
        EXPECT_EQ(self.breakpoints.kind, 0);
        EXPECT_TRUE(self.breakpoints.kind_menu);
        self.select_breakpoint_kind(SharedString("write"), cx);
        EXPECT_EQ(self.breakpoints.kind, 2);
        EXPECT_FALSE(self.breakpoints.kind_menu);
    });
    type_and_submit("7e0010");
    ASSERT_EQ(entity.read().breakpoints.entries.size(), 2u);
    EXPECT_EQ(entity.read().breakpoints.entries[1].kind, 2);
    // Remove and enable through the rows.
    h.click(h.centre(ui::ElementId(SharedString("bp-dot"), 1)));
    h.run();
    EXPECT_FALSE(entity.read().breakpoints.entries[1].enabled);
    EXPECT_EQ(entity.read().breakpoints.active.size(), 1u);
    h.click(h.centre(ui::ElementId(SharedString("bp-remove"), 0)));
    h.run();
    ASSERT_EQ(entity.read().breakpoints.entries.size(), 1u);
    EXPECT_EQ(entity.read().breakpoints.entries[0].id, 1u);
}

}  // namespace
}  // namespace zelvo::debugger::app
