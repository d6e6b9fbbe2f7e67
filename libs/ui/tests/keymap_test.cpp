// Keymap tables: rows of keystroke, action name and context, built against the action registry and checked when
// they are bound.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "zelvo/ui/action.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
namespace {

// Rows of text become key bindings through build_keymap(), which finds each action by name in a
// registry and returns either one binding per row or a message about the faulty row. The tests
// check the bindings of a good table, then one fault at a time, and finally bind_keymap() on a
// running app, which uses the app's own registry and ends the process on a faulty table.
struct Copy : SimpleAction<Copy> {
    static constexpr std::string_view action_name = "test::Copy";
};
struct Paste : SimpleAction<Paste> {
    static constexpr std::string_view action_name = "test::Paste";
};

// Built afresh for each call and knowing just two names, so "test::Quit" below is an unknown
// action.
ActionRegistry registry() {
    ActionRegistry r;
    r.register_action<Copy>();
    r.register_action<Paste>();
    return r;
}

TEST(KeymapTable, BuildsEveryRowInOrderWithItsContext) {
    const std::array<KeymapRow, 3> rows = {{
        {"cmd-c", "test::Copy", "Editor"},
        {"cmd-v", "test::Paste", ""},
        // the same keystroke in another context is a binding of its own
        {"cmd-c", "test::Paste", "Console"},
    }};
    auto built = build_keymap(rows, registry());
    ASSERT_TRUE(built) << built.error().message;
    // Must hold before the rows are indexed below.
    ASSERT_EQ(built->size(), 3u);
    // "cmd-" is the platform's command key: Control
    EXPECT_EQ((*built)[0].keystroke, (Keystroke{{.control = true}, "c"}));
    EXPECT_TRUE((*built)[0].action->equals(Copy{}));
    EXPECT_EQ((*built)[0].context, SharedString("Editor"));
    EXPECT_TRUE((*built)[1].action->equals(Paste{}));
    EXPECT_FALSE((*built)[1].context);
    EXPECT_TRUE((*built)[2].action->equals(Paste{}));
    EXPECT_EQ((*built)[2].context, SharedString("Console"));
}

TEST(KeymapTable, AFaultyRowIsAnErrorNamingIt) {
    struct Case {
        KeymapRow bad;
        const char* message;
    };
    const Case cases[] = {
        {{"cmd-q", "test::Quit", "Editor"}, "\"cmd-q\" in Editor: unknown action \"test::Quit\""},
        {{"cmmd-c", "test::Copy", "Editor"}, "\"cmmd-c\" in Editor: unknown modifier \"cmmd\" in \"cmmd-c\""},
        {{"cmd-copy", "test::Copy", ""}, "\"cmd-copy\": unknown key \"copy\" in \"cmd-copy\""},
        {{"", "test::Copy", ""}, "\"\": empty keystroke"},
        // "ctrl-" and "cmd-" are one key: writing both binds it twice
        {{"ctrl-v", "test::Copy", "Editor"}, "\"ctrl-v\" in Editor: bound twice, also to test::Paste"},
    };
    for (const Case& c : cases) {
        // The good row comes first, so the duplicate is found at the second: the message names the
        // later row and the action the earlier one bound.
        const std::array<KeymapRow, 2> rows = {{{"cmd-v", "test::Paste", "Editor"}, c.bad}};
        auto built = build_keymap(rows, registry());
        ASSERT_FALSE(built) << c.bad.keystroke;
        EXPECT_EQ(built.error().message, c.message);
    }
}

TEST(KeymapTable, BindingAFaultyTableStopsTheProgram) {
    HeadlessHarness h({10, 10});
    // Paste is left out on purpose: it is the unknown action of the faulty table.
    h.app().actions().register_action<Copy>();
    const std::array<KeymapRow, 1> good = {{{"cmd-c", "test::Copy", ""}}};
    h.app().bind_keymap(good, "test");
    EXPECT_EQ(h.app().keymap().bindings().size(), 1u);
    const std::array<KeymapRow, 1> bad = {{{"cmd-v", "test::Paste", ""}}};
    // The statement runs in a child process, so the test itself survives. The text is matched
    // against its error output, and the table's name given to bind_keymap() leads the message.
    EXPECT_DEATH(h.app().bind_keymap(bad, "test"), "test keymap: \"cmd-v\": unknown action \"test::Paste\"");
}

}  // namespace
}  // namespace zelvo::ui
