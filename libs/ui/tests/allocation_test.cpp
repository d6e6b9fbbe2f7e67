// Once warm, a frame allocates only for the tree it is given: request layout, layout, prepaint and paint
// reuse their buffers and the shaped lines of the previous frame.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/view.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// Counting replacements of the global allocation functions; GCC takes the malloc/free pair inside
// them for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zelvo::ui {
namespace {

Element table(const std::vector<SharedString>& texts) {
    Element body = div().flex_col().flex_1().min_height(px(0)).overflow_y_scroll();
    for (int r = 0; r < 40; ++r) {
        Element row = div().flex_row().flex_none().height(px(20)).items_center().gap(px(4)).padding_x(rems(0.5f));
        for (int c = 0; c < 10; ++c)
            row.child(div().flex_1().truncate().child(text(texts[static_cast<std::size_t>(r * 10 + c)])));
        body.child(std::move(row));
    }
    return div()
        .size_full()
        .flex_col()
        .text_size(px(12))
        .child(std::move(body))
        .child(div().height(px(30)).border_top(1).border_colour(black()).bg(white()));
}

TEST(Allocation, WarmFrameAllocatesOnlyItsTree) {
    std::vector<SharedString> texts;
    for (int i = 0; i < 400; ++i) texts.emplace_back("cell number " + std::to_string(i));
    HeadlessHarness h({800, 600});
    h.draw(table(texts));
    h.draw(table(texts));
    Element next = table(texts);
    const std::size_t before = allocations.load();
    h.draw(std::move(next));
    EXPECT_EQ(allocations.load() - before, 0u);
}

// Panels that show what they showed are kept: their elements, sizings, hit areas and paint come over from
// the frame before without an allocation.
TEST(Allocation, AFrameOfKeptViewsAllocatesOnlyItsTree) {
    std::vector<SharedString> texts;
    for (int i = 0; i < 400; ++i) texts.emplace_back("cell number " + std::to_string(i));
    const auto panels = [&] {
        Element root = div().size_full().flex_row().flex_wrap().text_size(px(12));
        for (int p = 0; p < 8; ++p)
            root.child(div().width(px(200)).height(px(300)).child(
                memo(MemoKey().add(static_cast<std::uint64_t>(p)), [&, p](Window&, App&) {
                    Element body = div().flex_col().bg(white()).border(1).border_colour(black());
                    for (int r = 0; r < 10; ++r) {
                        Element row = div().flex_row().gap(px(4)).on_click([](const ClickEvent&, Window&, App&) {});
                        for (int c = 0; c < 5; ++c)
                            row.child(text(texts[static_cast<std::size_t>(p * 50 + r * 5 + c)]));
                        body.child(std::move(row));
                    }
                    return body;
                })));
        return root;
    };
    HeadlessHarness h({800, 600});
    for (int frame = 0; frame < 3; ++frame) h.draw(panels());
    Element next = panels();
    const std::size_t before = allocations.load();
    h.draw(std::move(next));
    EXPECT_EQ(allocations.load() - before, 0u);
    EXPECT_EQ(h.window().last_frame_views().paint_kept, 8u);
}

// A memo's key of a few snapshots, values and short texts is built and compared in place; longer ones spill over
// and compare the same.
TEST(Allocation, SmallMemoKeysAllocateNothingAndCompareWhole) {
    const auto snapshot = std::make_shared<const int>(1), other = std::make_shared<const int>(1);
    const auto key = [&](std::shared_ptr<const int> s, std::uint64_t v, std::string_view t, int extra) {
        MemoKey k;
        k.add(s).add(v).add(t).add(std::string_view("region"));
        for (int i = 0; i < extra; ++i) k.add(s).add(static_cast<std::uint64_t>(i)).add(std::string_view(t));
        return k;
    };
    const std::size_t before = allocations.load();
    {
        const MemoKey a = key(snapshot, 7, "ff", 0), b = key(snapshot, 7, "ff", 0);
        EXPECT_TRUE(a == b);
    }
    EXPECT_EQ(allocations.load() - before, 0u);
    struct Case {
        const char* name;
        MemoKey a, b;
        bool equal;
    };
    const std::string long_text(200, 'x');
    Case cases[] = {
        {"equal", key(snapshot, 7, "ff", 0), key(snapshot, 7, "ff", 0), true},
        {"another snapshot of an equal value", key(snapshot, 7, "ff", 0), key(other, 7, "ff", 0), false},
        {"another value", key(snapshot, 7, "ff", 0), key(snapshot, 8, "ff", 0), false},
        {"another text", key(snapshot, 7, "ff", 0), key(snapshot, 7, "fe", 0), false},
        // The same bytes split otherwise between two texts.
        {"texts cut elsewhere", MemoKey().add(std::string_view("ab")).add(std::string_view("c")),
         MemoKey().add(std::string_view("a")).add(std::string_view("bc")), false},
        {"spilled over, equal", key(snapshot, 7, long_text, 20), key(snapshot, 7, long_text, 20), true},
        {"spilled over, one more item", key(snapshot, 7, long_text, 20), key(snapshot, 7, long_text, 21), false},
        {"spilled over, another last value", key(snapshot, 7, long_text, 20).add(std::uint64_t{1}),
         key(snapshot, 7, long_text, 20).add(std::uint64_t{2}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Moved from, a key is empty.
    MemoKey moved = key(snapshot, 7, long_text, 20);
    const MemoKey taken = std::move(moved);
    EXPECT_TRUE(moved == MemoKey());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(taken == key(snapshot, 7, long_text, 20));
}

TEST(Allocation, WarmLayoutAllocatesNothing) {
    std::vector<SharedString> texts(400, SharedString("x"));
    Element root = table(texts);
    LayoutEngine engine;
    engine.layout(root, {800, 600}, 16);
    const std::size_t before = allocations.load();
    engine.layout(root, {640, 480}, 16);
    EXPECT_EQ(allocations.load() - before, 0u);
}

}  // namespace
}  // namespace zelvo::ui
