// The damage of a frame where content only moved: a box over other content rasters only what its move changed,
// and the picture after the changed areas are rastered into the one before is the picture of a full raster.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/painter.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::ui {
namespace {

struct Note {
    SharedString text;
};

double damaged_pixels(const Window& w) {
    double px = 0;
    for (const Bounds& b : w.last_frame_damage()) px += static_cast<double>(b.size.width * b.size.height);
    return px;
}

// Text lines under the box, so that a pixel rastered wrongly beneath it shows.
Element lines(int count) {
    Element body = div().flex_col().size_full().bg(rgb(0xf4f0e8)).padding(px(4)).text_colour(rgb(0x202020));
    for (int r = 0; r < count; ++r) body.child(text(fmt::format("line {} of the text under the box", r)));
    return body;
}

// A box drawn over other content moves: outlined only, with a translucent fill as the grid panels' viewport box,
// and opaque. Only its edges and what the two boxes do not share are rastered again.
TEST(Damage, AMovedBoxRastersItsEdgesAndWhatItUncovered) {
    const struct {
        const char* what;
        std::optional<Hsla> fill;
    } cases[] = {
        {"outlined only", std::nullopt},
        {"translucent fill", rgba(0x3060c020)},
        {"opaque fill", rgb(0x3060c0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessHarness h{{480, 360}};
        Point at{40, 30};
        h.set_root([&](Window&, App&) {
            Element box =
                div().absolute().left(px(at.x)).top(px(at.y)).width(px(360)).height(px(260)).border(1).border_colour(
                    rgba(0x3060c0b0));
            if (c.fill) box.bg(*c.fill);
            return div().size_full().child(lines(22)).child(std::move(box));
        });
        h.run();
        QImage picture;
        h.renderer().render_changes(h.window(), picture, white());
        const Point moves[] = {{6, 0}, {0, -5}, {3, 4}, {-9, 2}, {-30, 60}};
        for (Point m : moves) {
            SCOPED_TRACE(fmt::format("moved by {},{}", m.x, m.y));
            at = at + m;
            h.window().refresh();
            h.run();
            h.renderer().render_changes(h.window(), picture, white());
            EXPECT_EQ(picture, h.render(white()));
            // A small move of the box: its rings, far less than the box (93600 px).
            if (m.y < 50) {
                EXPECT_LT(damaged_pixels(h.window()), 0.25 * 360 * 260);
            }
        }
    }
}

// A list scrolled by whole rows to keep a row third from the top, as a listing follows the running instruction:
// a fixed highlight under that row, a box and a kept view drawn over the list and a gradient at its top edge. What the
// list showed before and still shows is copied, and the frame before's picture with the copies made and the damage
// rastered is the picture of a full raster. A scroll by a part of a pixel copies nothing.
TEST(Damage, AScrolledListCopiesWhatItStillShows) {
    HeadlessHarness h{{420, 520}};
    const Entity<Note> note = h.app().make<Note>([](Context<Note>&) { return Note{"a note over the rows"}; });
    auto scroll = std::make_shared<UniformListState>();
    std::size_t highlighted = 2;
    int changed_row = -1;  // a row whose text changes with the scroll
    h.set_root([&](Window&, App&) {
        Element list = uniform_list(ElementId("rows"), 400,
                                    [&](std::size_t first, std::size_t end, Window&, App&) {
                                        std::vector<Element> rows;
                                        for (std::size_t r = first; r < end; ++r) {
                                            Element row = div().height(px(20)).padding_x(px(6)).flex_row().child(text(
                                                fmt::format("{:04x}  ld r{}, [r{}, #{}]{}", r * 4, r % 8, (r + 3) % 8,
                                                            r * 7, static_cast<int>(r) == changed_row ? " *" : "")));
                                            if (r == highlighted) row.bg(rgba(0xffd04080));
                                            rows.push_back(std::move(row));
                                        }
                                        return rows;
                                    })
                           .track_list_scroll(scroll)
                           .size_full();
        return div()
            .size_full()
            .bg(rgb(0xfafafa))
            .padding(px(10))
            .child(div()
                       .size_full()
                       .bg(rgb(0xffffff))
                       .border(1)
                       .border_colour(rgb(0x808080))
                       .text_colour(rgb(0x202020))
                       .child(std::move(list))
                       .child(div().absolute().left(px(0)).right(px(0)).top(px(0)).height(px(12)).bg(
                           linear_gradient(180, {rgba(0x00000040), 0}, {transparent_black(), 1})))
                       .child(div()
                                  .absolute()
                                  .left(px(250))
                                  .top(px(90))
                                  .width(px(120))
                                  .height(px(70))
                                  .border(1)
                                  .border_colour(rgb(0x2060c0))
                                  .bg(rgba(0x2060c030)))
                       // A view no scroll changes, whose paint the frames keep: it stays where it is.
                       .child(view(note, [](const Note& n, Window&, App&) {
                           return div()
                               .absolute()
                               .left(px(120))
                               .top(px(300))
                               .padding(px(4))
                               .bg(rgba(0x20a04060))
                               .child(text(n.text));
                       })));
    });
    h.run();
    QImage picture;
    h.renderer().render_changes(h.window(), picture, white());
    const struct {
        const char* what;
        float top;  // the first row shown, in rows
        int changed_row;
        bool copies;
    } cases[] = {
        {"a row down", 1, -1, true},
        {"two rows down", 3, -1, true},
        {"a row up, a row's text changed", 2, 6, true},
        {"three rows down", 6, -1, true},
        {"far away: nothing shown again", 200, -1, false},
        {"back by three rows", 197, 199, true},
        {"by a part of a pixel", 196.525f, -1, false},
        {"onto whole rows again", 196, -1, false},  // the frame before stood at a fraction
        {"a row down from there", 197, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scroll->scroll->offset.y = -c.top * 20;
        highlighted = static_cast<std::size_t>(c.top) + 2;
        changed_row = c.changed_row;
        h.window().refresh();
        h.run();
        EXPECT_EQ(!h.window().last_frame_copies().empty(), c.copies);
        EXPECT_EQ(h.window().last_frame_views().paint_kept, 1u);
        h.renderer().render_changes(h.window(), picture, white());
        EXPECT_EQ(picture, h.render(white()));
        if (c.copies) {
            // The rows' viewport is about 398 x 498 px: what a scroll moved is copied, not rastered.
            EXPECT_LT(damaged_pixels(h.window()), 0.5 * 398 * 498);
        }
    }
}

// At two device pixels a logical pixel nothing is copied (the rows are drawn anew), and the picture is still right.
TEST(Damage, AScaledWindowCopiesNothing) {
    HeadlessHarness h{{200, 160}, 2};
    auto scroll = std::make_shared<UniformListState>();
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .bg(rgb(0xffffff))
            .child(uniform_list(ElementId("rows"), 100,
                                [](std::size_t first, std::size_t end, Window&, App&) {
                                    std::vector<Element> rows;
                                    for (std::size_t r = first; r < end; ++r)
                                        rows.push_back(div().height(px(16)).child(text(fmt::format("row {}", r))));
                                    return rows;
                                })
                       .track_list_scroll(scroll)
                       .size_full());
    });
    h.run();
    QImage picture;
    h.renderer().render_changes(h.window(), picture, white());
    for (float top : {1.0f, 3.0f}) {
        scroll->scroll->offset.y = -top * 16;
        h.window().refresh();
        h.run();
        EXPECT_TRUE(h.window().last_frame_copies().empty());
        h.renderer().render_changes(h.window(), picture, white());
        EXPECT_EQ(picture, h.render(white()));
    }
}

}  // namespace
}  // namespace zelvo::ui
