// The command binder: a listener that runs an entity's method through its weak handle and asks for a redraw,
// and does nothing once the entity is gone.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvo/ui/bind.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
namespace {

// A recording entity writes each command it receives into calls, so the tests can compare the
// exact arguments that bind passed on and their order. The fixture counts the entity's
// notifications through an observer. Commands are reached in three ways: by real clicks on drawn
// buttons, by calling a listener directly with a window, and by run, which needs only the app and
// reports its outcome as a bool.
struct Breakpoints {
    std::vector<std::string> calls;
    void remove(std::uint64_t key) { calls.push_back("remove " + std::to_string(key)); }
    // The context comes after the bound arguments and is not bound by the caller. Recording its
    // entity id shows that it belongs to the entity the command was bound to.
    void rename(std::uint64_t key, const std::string& name, Context<Breakpoints>& cx) {
        calls.push_back("rename " + std::to_string(key) + " " + name + " of " + std::to_string(cx.entity().id()));
    }
    void select(std::uint64_t row) { calls.push_back("select " + std::to_string(row)); }
    // The casts cut the fraction off, so 12.5 is recorded as 12.
    void drag(int list, float x, float y, Context<Breakpoints>&) {
        calls.push_back("drag " + std::to_string(list) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void clicked(const ClickEvent& event) { calls.push_back("clicked " + std::to_string(int(event.up.position.x))); }
    // A hover: only a move onto another row changes what is drawn.
    std::optional<std::uint64_t> hovered;
    // exchange stores the new row and returns the old one. From empty, row 3 gives true, row 3
    // again false, then row 4 true.
    bool hover(std::uint64_t row) { return std::exchange(hovered, row) != row; }
};

struct BindTest : ::testing::Test {
    // Declared first because the entity and the observer below are made from its app.
    HeadlessHarness h{{200, 100}};
    // Optional so that a test can drop the entity midway with reset.
    std::optional<Entity<Breakpoints>> list =
        h.app().make<Breakpoints>([](Context<Breakpoints>&) { return Breakpoints{}; });
    int notified = 0;
    Subscription observer =
        h.app().observe<Breakpoints>(*list, [this](const Entity<Breakpoints>&, App&) { ++notified; });

    // Two buttons whose listeners are bound commands.
    void draw() {
        // The root captures only a weak handle, so drawing the buttons does not keep the entity
        // alive.
        WeakEntity<Breakpoints> weak = list->downgrade();
        h.set_root([weak](Window&, App&) {
            return div()
                .flex_row()
                .child(div().id("remove").size(px(50)).on_click(bind(weak, &Breakpoints::remove, 7u)))
                .child(div().id("rename").size(px(50)).on_click(
                    bind(weak, &Breakpoints::rename, std::uint64_t{3}, std::string("main"))));
        });
        h.run();
    }
    // Runs a listener outside any input, on a window that has nothing to redraw: true if it asked for a redraw.
    template <class E>
    bool asks_redraw(const Listener<E>& listener) {
        // Settles any redraw still due, so that the flag read at the end can only come from the
        // listener.
        h.run();
        EXPECT_FALSE(h.window().needs_redraw());
        listener(E{}, h.window(), h.app());
        return h.window().needs_redraw();
    }
};

TEST_F(BindTest, ClickRunsTheMethodWithItsArgumentsAndAsksForARedraw) {
    draw();
    h.click(h.centre("remove"));
    EXPECT_EQ(list->read().calls, (std::vector<std::string>{"remove 7"}));
    EXPECT_EQ(notified, 1);

    h.click(h.centre("rename"));
    EXPECT_EQ(list->read().calls,
              (std::vector<std::string>{"remove 7", "rename 3 main of " + std::to_string(list->id())}));
    EXPECT_EQ(notified, 2);

    EXPECT_TRUE(asks_redraw<ClickEvent>(bind(list->downgrade(), &Breakpoints::remove, 9u)));
    // The same method serves a key listener too, since it takes nothing from the event.
    EXPECT_TRUE(asks_redraw<KeyDownEvent>(bind(list->downgrade(), &Breakpoints::remove, 10u)));
    EXPECT_EQ(list->read().calls.back(), "remove 10");
}

TEST_F(BindTest, TheEventsValuesFollowTheBoundArgumentsWhenTheMethodTakesThem) {
    WeakEntity<Breakpoints> weak = list->downgrade();
    h.run();
    const std::function<void(std::uint64_t, Window&, App&)> row = bind(weak, &Breakpoints::select);
    // The bound 2 fills list and the listener's two floats fill x and y, giving "drag 2 12,30".
    const std::function<void(float, float, Window&, App&)> point = bind(weak, &Breakpoints::drag, 2);
    // A method that takes none of the values still serves a listener that has them.
    const std::function<void(std::uint64_t, Window&, App&)> ignoring = bind(weak, &Breakpoints::remove, 5u);
    const std::function<void(const ClickEvent&, Window&, App&)> click = bind(weak, &Breakpoints::clicked);
    row(41, h.window(), h.app());
    EXPECT_TRUE(h.window().needs_redraw());
    point(12.5f, 30.f, h.window(), h.app());
    // The 99 is dropped and the bound 5 is used.
    ignoring(99, h.window(), h.app());
    ClickEvent event;
    event.up.position = {17, 4};
    click(event, h.window(), h.app());
    EXPECT_EQ(list->read().calls, (std::vector<std::string>{"select 41", "drag 2 12,30", "remove 5", "clicked 17"}));
    EXPECT_EQ(notified, 4);
    // This also notifies, which brings the count to the 5 expected after the entity is gone.
    EXPECT_TRUE(bind(weak, &Breakpoints::select).run(h.app(), std::uint64_t{8}));
    EXPECT_EQ(list->read().calls.back(), "select 8");
    list.reset();
    row(1, h.window(), h.app());
    EXPECT_EQ(notified, 5) << "a gone entity runs nothing";
}

TEST_F(BindTest, AMethodThatReturnsFalseAsksForNoRedraw) {
    WeakEntity<Breakpoints> weak = list->downgrade();
    const std::function<void(std::uint64_t, Window&, App&)> hover = bind(weak, &Breakpoints::hover);
    h.run();
    hover(3, h.window(), h.app());
    EXPECT_TRUE(h.window().needs_redraw());
    EXPECT_EQ(notified, 1);
    // Clears the redraw the first hover asked for; otherwise the check after the second would see
    // it.
    h.run();
    hover(3, h.window(), h.app());
    EXPECT_FALSE(h.window().needs_redraw()) << "the same row again changes nothing";
    EXPECT_EQ(notified, 1);
    // run hands back the method's own answer: row 3 is still stored in the entity from the calls
    // above, so only row 4 counts as a change.
    EXPECT_FALSE(bind(weak, &Breakpoints::hover).run(h.app(), std::uint64_t{3}));
    EXPECT_TRUE(bind(weak, &Breakpoints::hover).run(h.app(), std::uint64_t{4}));
    EXPECT_EQ(list->read().hovered, 4u);
}

TEST_F(BindTest, CommandOfAGoneEntityDoesNothing) {
    WeakEntity<Breakpoints> weak = list->downgrade();
    observer.reset();
    // Drawn while the entity still lives, so the buttons and their listeners are there to be
    // clicked after it is gone.
    draw();
    list.reset();
    // Makes sure that neither the window nor a listener holds a strong handle, without which the
    // checks below would prove nothing.
    ASSERT_FALSE(weak.upgrade());
    h.click(h.centre("remove"));
    h.click(h.centre("rename"));
    EXPECT_FALSE(asks_redraw<ClickEvent>(bind(weak, &Breakpoints::remove, 1u)));
    EXPECT_FALSE(asks_redraw<KeyDownEvent>(bind(weak, &Breakpoints::remove, 1u)));
    EXPECT_FALSE(bind(weak, &Breakpoints::remove, 1u).run(h.app()));
}

}  // namespace
}  // namespace zelvo::ui
