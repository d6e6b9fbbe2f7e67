// Scrolling boxes (wheel, shared handles, scroll to a child) and uniform lists (only the visible rows built,
// row height from one row, list handles, the decoration hook).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
namespace {

Element rows(int n, float h) {
    Element col = div().flex_col();
    for (int i = 0; i < n; ++i) col.child(div().height(px(h)).flex_none());
    return col;
}

TEST(Scrolling, TheWheelMovesTheInnermostBoxThatCanStillMove) {
    HeadlessHarness h({200, 200});
    h.set_root([](Window&, App&) {
        // outer: 100 px high, 50 + 200 px of content; inner: 50 px high, 100 px of content
        return div().size_full().child(
            div()
                .id("outer")
                .height(px(100))
                .overflow_y_scroll()
                .flex_col()
                .child(div().id("inner").height(px(50)).flex_none().overflow_y_scroll().child(rows(5, 20)))
                .child(rows(10, 20)));
    });
    auto offset = [&](const char* id) {
        const Element* e = h.find(id);
        return e->child_elements()[0].bounds().top() - e->bounds().top();
    };
    h.scroll_wheel({10, 10}, {0, -30});
    EXPECT_EQ(offset("inner"), -30);
    h.scroll_wheel({10, 10}, {0, -30});
    EXPECT_EQ(offset("inner"), -50);
    EXPECT_EQ(offset("outer"), 0);
    // the inner box is at its end: the outer one takes the turn
    h.scroll_wheel({10, 10}, {0, -30});
    EXPECT_EQ(offset("outer"), -30);
    // past the outer end (250 - 100 = 150) it stops there
    h.scroll_wheel({10, 90}, {0, -500});
    EXPECT_EQ(offset("outer"), -150);
    h.scroll_wheel({10, 90}, {0, 1000});
    EXPECT_EQ(offset("outer"), 0);
}

TEST(Scrolling, SharedHandleScrollsToAChildAndReportsItsViewport) {
    HeadlessHarness h({200, 300});
    ScrollHandle handle = std::make_shared<ScrollState>();
    h.set_root([&](Window&, App&) {
        Element list = div().id("list").height(px(100)).overflow_y_scroll().flex_col().track_scroll(handle);
        for (int i = 0; i < 10; ++i) list.child(div().id(ElementId("item", i)).height(px(40)).flex_none());
        return div().size_full().padding(px(10)).child(std::move(list));
    });
    EXPECT_EQ(handle->viewport, bounds(10, 10, 180, 100));
    EXPECT_EQ(handle->max, (Size{0, 300}));
    // item 5 spans 200..240: its bottom meets the box's bottom
    handle->scroll_to_item(5);
    h.window().refresh();
    h.run();
    EXPECT_EQ(handle->offset.y, -140);
    EXPECT_EQ(h.bounds(ElementId("item", 5))->bottom(), 110);
    // item 1 (40..80) lies above: its top meets the box's top
    handle->scroll_to_item(1);
    h.window().refresh();
    h.run();
    EXPECT_EQ(handle->offset.y, -40);
    handle->set_offset({0, -1000});
    EXPECT_EQ(handle->offset.y, -300);
}

struct Built {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

Element list_of(std::size_t count, Built& built, UniformListScrollHandle handle,
                std::vector<float>* decorated = nullptr) {
    Element l = uniform_list("rows", count, [&built](std::size_t first, std::size_t end, Window&, App&) {
                    built.ranges.emplace_back(first, end);
                    std::vector<Element> out;
                    for (std::size_t i = first; i < end; ++i)
                        out.push_back(div()
                                          .id(ElementId("row", i))
                                          .height(px(20))
                                          .width(full())
                                          .child(text(SharedString(std::to_string(i)))));
                    return out;
                }).height(px(200));
    if (handle) l.track_list_scroll(std::move(handle));
    if (decorated)
        l.list_decoration([decorated](const UniformListDecoration& d, Window&, App&) {
            decorated->push_back(d.item_height);
            return div().id("decoration");
        });
    return l;
}

TEST(UniformList, AHundredThousandRowsBuildOnlyTheVisibleRange) {
    HeadlessHarness h({300, 400});
    Built built;
    std::vector<float> decorated;
    auto handle = std::make_shared<UniformListState>();
    h.set_root([&](Window&, App&) {
        return div().size_full().padding_top(px(50)).child(list_of(100'000, built, handle, &decorated));
    });
    // one row to measure, then rows 0..10 for the 200 px box
    EXPECT_EQ(built.ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 10}}));
    EXPECT_EQ(handle->item_height, 20);
    EXPECT_EQ(handle->scroll->max.height, 100'000 * 20 - 200);
    EXPECT_EQ(h.find("rows")->child_elements().size(), 11u);  // ten rows and the decoration
    EXPECT_EQ(decorated, (std::vector<float>{20}));
    EXPECT_EQ(*h.bounds("decoration"), bounds(0, 50, 300, 200));
    // one page down by the wheel: rows 10..20, row 10 at the list's top
    built.ranges.clear();
    h.scroll_wheel({10, 100}, {0, -200});
    EXPECT_EQ(built.ranges.back(), (std::pair<std::size_t, std::size_t>{10, 20}));
    EXPECT_EQ(h.bounds(ElementId("row", 10))->top(), 50);
    // half a row further: 11 rows are in view, the first cut at the top
    h.scroll_wheel({10, 100}, {0, -10});
    EXPECT_EQ(built.ranges.back(), (std::pair<std::size_t, std::size_t>{10, 21}));
    EXPECT_EQ(h.bounds(ElementId("row", 10))->top(), 40);
    // the list handle brings the last row into view
    handle->scroll_to_item(99'999);
    h.window().refresh();
    h.run();
    EXPECT_EQ(built.ranges.back(), (std::pair<std::size_t, std::size_t>{99'990, 100'000}));
    EXPECT_EQ(h.bounds(ElementId("row", 99'999))->bottom(), 250);
    EXPECT_EQ(handle->scroll->offset.y, -(100'000.0f * 20 - 200));
}

TEST(UniformList, WithoutAHandleTheOffsetLivesUnderTheListId) {
    HeadlessHarness h({300, 300});
    Built built;
    std::size_t count = 50;
    h.set_root([&](Window&, App&) { return div().size_full().child(list_of(count, built, nullptr)); });
    h.scroll_wheel({10, 10}, {0, -100});
    EXPECT_EQ(built.ranges.back(), (std::pair<std::size_t, std::size_t>{5, 15}));
    // fewer rows than fit: no scrolling, all built
    count = 3;
    h.window().refresh();
    h.run();
    EXPECT_EQ(built.ranges.back(), (std::pair<std::size_t, std::size_t>{0, 3}));
    count = 0;
    built.ranges.clear();
    h.window().refresh();
    h.run();
    EXPECT_TRUE(built.ranges.empty());
}

}  // namespace
}  // namespace zelvo::ui
