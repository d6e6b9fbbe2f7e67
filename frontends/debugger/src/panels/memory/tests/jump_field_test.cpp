// The memory panel's jump field in the window: an address typed as the work RAM rows show it, then Enter, goes
// to that row; a number that is no address of the region leaves the view where it was and says so.

#include <string>

#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/torvel/components/text_input.hpp"

namespace zelvo::debugger::app {
namespace {

class JumpField : public test::DemoDebuggerTest {
protected:
    // The field's keys, as the program binds them.
    JumpField() : DemoDebuggerTest("jump-field") { torvel::TextInput::bind_keys(h.app()); }
    static std::string word(const ui::Entity<Debugger>& d) {
        const std::string_view s = d.read().summary.status.view();
        return std::string(s.substr(0, s.find(" @ ")));
    }
};

TEST_F(JumpField, AnAddressAsTheRowsShowItGoesToItsRowAndAnotherSaysItIsNotThere) {
    ui::Entity<Debugger> d = make_demo(ZELVO_DEMO_SNES);
    show(d);
    ASSERT_EQ(d.read().memory.view.region.id.view(), "wram") << "the first region";
    const std::optional<ui::Bounds> go = h.bounds(ui::ElementId("mem-jump-go"));
    ASSERT_TRUE(go);
    const auto jump = [&](std::string_view text) {
        h.click({go->origin.x - 50, go->origin.y + go->size.height / 2});
        ASSERT_TRUE(d.read().fields.goto_input.read().focus_handle().is_focused(h.window()));
        h.type_text(text);
        EXPECT_TRUE(h.key_down("enter"));
        EXPECT_TRUE(d.read().fields.goto_input.read().text().view().empty()) << "the field is cleared";
    };
    const MemoryView& view = d.read().memory.view;
    for (const std::string_view text : {"7E1FC0", "7E:1FC0", "1FC0"}) {
        SCOPED_TRACE(text);
        jump("0");
        EXPECT_EQ(view.selection, (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
        jump(text);
        EXPECT_EQ(view.selection, (std::pair<std::uint32_t, std::uint32_t>{0x1FC0, 0x1FC0}));
        EXPECT_EQ(word(d), "paused") << "a jump that lands says nothing";
    }
    // Outside the region: the selection and the window stay, the status names the region's range.
    const std::uint64_t window = view.window_first_row;
    jump("800000");
    EXPECT_EQ(view.selection, (std::pair<std::uint32_t, std::uint32_t>{0x1FC0, 0x1FC0}));
    EXPECT_EQ(view.window_first_row, window);
    EXPECT_EQ(word(d), "800000 is not in WRAM (7E:0000-7F:FFFF)");
}

}  // namespace
}  // namespace zelvo::debugger::app
