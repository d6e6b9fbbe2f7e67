// Every control of the toolkit in one frame, dark theme on the left and light on the right, and below them a
// workspace dock in each theme, compared with a kept picture; the rendered picture is written to the build's
// test-output folder.

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/components/copyable.hpp"
#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/rows.hpp"
#include "zelvo/torvel/components/segmented.hpp"
#include "zelvo/torvel/components/window.hpp"
#include "zelvo/torvel/panels/dock.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/kept_picture.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;

// Builds one half of the upper picture. Some controls take the theme as an argument, while
// Segmented, Copyable and Panel are given none, so the caller must pass the same theme that it has
// installed or the half would mix two.
Element column(const Theme& t, bool light) {
    auto noop = [](const ClickEvent&, Window&, App&) {};
    // Both checkboxes share this one callback. It does nothing, as the controls are only drawn
    // here and never clicked.
    auto toggle = std::make_shared<const std::function<void(Window&, App&)>>([](Window&, App&) {});
    std::vector<combobox::ComboOption> options = {{"execute", "PC"}, {"read", "Read"}, {"write", "Write"}};
    // The side becomes part of the ids, which lets the test look up "seg-dark-graph" or
    // "seg-light-graph": the control's id followed by the option's.
    const char* side = light ? "light" : "dark";
    Element controls = div().flex_col().gap(px(8)).padding(px(8));
    controls.child(div()
                       .flex_row()
                       .gap(px(6))
                       .items_center()
                       .child(primitives::icon_button(t, "run", "icons/lucide/play.svg", noop).width(px(26)))
                       .child(primitives::icon_label_button(t, "save", "icons/lucide/save.svg", "Save", noop))
                       .child(primitives::vertical_divider(t))
                       .child(primitives::flag_chip(t, "N", true))
                       .child(primitives::flag_chip(t, "Z", false))
                       .child(primitives::mono_text("edited", t.warning))
                       .child(combobox::trigger(t, "bp-kind", "PC", noop)));
    controls.child(div().flex_row().width(px(200)).child(primitives::meter_bar(t, 0.6f, 9)));
    controls.child(rows::label_detail_row(t, "Address", primitives::value_text(t, "$7E:0000")));
    // One checkbox is ticked and the other is not, so the picture holds both states, as it does
    // for the flag chips above.
    controls.child(div()
                       .flex_row()
                       .gap(px(6))
                       .items_center()
                       .child(rows::expander(t, true, true))
                       .child(primitives::label(t, "Tree row"))
                       .child(primitives::checkbox(t, {light ? "cb-l" : "cb-d", "Show grid", true, toggle}))
                       .child(primitives::checkbox(t, {light ? "cb2-l" : "cb2-d", "Wrap", false, toggle})));
    // The three options cover the plain, selected and disabled looks. "graph" must stay the
    // selected one, because the test probes the accent colour at that option's bounds.
    controls.child(Segmented::make(SharedString(std::string("seg-") + side))
                       .option("linear", "icons/lucide/list.svg", "Linear")
                       .option("graph", "icons/lucide/workflow.svg", "Graph")
                       .disabled_option("tiles", "Tiles")
                       .selected("graph")
                       .into_element());
    controls.child(
        div().flex_row().width(px(260)).child(Copyable::make(SharedString(std::string("copy-") + side), "$00:8000")
                                                  .boxed()
                                                  .child(text("PC $00:8000"))
                                                  .into_element()));
    // The popover is an ordinary child here, laid out in the column and not opened over it, so it
    // appears in the picture without a click.
    controls.child(menu::popover(t, light ? "pop-l" : "pop-d",
                                 div()
                                     .flex_col()
                                     .min_width(px(180))
                                     .padding_y(rems(0.25f))
                                     .child(menu::menu_item(t, 0, {"Go to address", noop}))
                                     .child(menu::menu_item(t, 1, {"Add breakpoint", noop}))));
    controls.child(primitives::empty_state(t, "No script output"));
    // The width is half of the 840 px picture. The window chrome comes first, so the title bar
    // probes near the top edge land on it.
    return div()
        .flex_col()
        .width(px(420))
        .bg(t.background)
        .text_colour(t.text)
        .font_family(t.ui_font)
        .child(window::window_chrome(t, div(), div()))
        .child(Panel::make(SharedString(std::string("panel-") + side), "Save States")
                   .icon("icons/lucide/history.svg")
                   .detail("3 slots")
                   .body(std::move(controls))
                   .into_element());
}

// A docked panel: a frame that fills its place, with a line of text in its body.
struct GalleryPanel {
    SharedString id;
    SharedString title;
    SharedString body;
    std::uint8_t fill = 1;
    // Separate from the slot's own collapsed flag in the dock: the panel draws itself by this one,
    // so gallery_dock sets both to true for the same panel.
    bool collapsed = false;
    Element render(Window&, App& app) {
        // The theme is looked up at render time, so a panel takes on whichever theme is installed
        // when its frame is drawn.
        auto t = GlobalTheme::get(app);
        return Panel::make(id, title)
            .fill(fill)
            .collapsed(collapsed)
            .body(primitives::mono_text(body, t->text_secondary))
            .into_element();
    }
};

// Makes new views on each call, and the test's root calls it on each render, so nothing carries
// over from one frame or theme to the next. The side is appended to the ids, as in
// "dock-stack-dark".
WorkspaceDock gallery_dock(App& app, const char* side) {
    auto view = [&](const char* id, const char* title, const char* body, std::uint8_t fill = 1,
                    bool collapsed = false) {
        return PanelView::of(app.make<GalleryPanel>([&](Context<GalleryPanel>&) {
            return GalleryPanel{SharedString(std::string(id) + "-" + side), title, body, fill, collapsed};
        }));
    };
    WorkspaceDock::Regions regions;
    // Regions go by index: left column, centre, right column, bottom strip. Together the slots
    // show an expanded panel, a collapsed one and a pair with its link badge.
    regions[0].push_back({std::nullopt, view("dock-ctl", "Controls", "run"), DockSlot::no_companion, false});
    regions[0].push_back({std::nullopt, view("dock-bp", "Breakpoints", "none", 1, true), DockSlot::no_companion, true});
    // The stack is the companion, given first, and the code panel is its host. This pair is the
    // only source of the badge that the test probes.
    regions[1].push_back({view("dock-stack", "Stack", "$01FF"), view("dock-code", "Code", "LDA #$00"), 0, false});
    regions[2].push_back({std::nullopt, view("dock-regs", "Registers", "A $0000"), DockSlot::no_companion, false});
    regions[3].push_back({std::nullopt, view("dock-log", "Log", "reset", 0), DockSlot::no_companion, false});
    return WorkspaceDock::make(std::move(regions));
}

TEST(Gallery, EveryControlInBothThemes) {
    // Components read the installed theme, so each theme gets a frame of its own, side by side in the picture.
    HeadlessHarness h({420, 560});
    // Icons and fonts must be in place before the first render, since they are part of the
    // compared picture. A failure to register the fonts ends the test, as the comparison would
    // mean nothing without them.
    h.set_asset_source(std::make_shared<Assets>());
    ASSERT_TRUE(assets::register_fonts(h.text_system()));
    Theme dark = Theme::dark(), light = Theme::light_theme();
    constexpr int dock_height = 220;
    // The picture is 840 × 1000: two 420 × 560 halves on top, then docks of 220 px at y = 560 and
    // y = 780. QImage doesn't clear its pixels on construction, so these four draws have to cover
    // the whole of it.
    QImage img(840, 560 + 2 * dock_height, QImage::Format_RGB32);
    std::map<std::string, Bounds> seg;
    for (bool is_light : {false, true}) {
        theme::install(h.app(), Theme::for_mode(is_light));
        h.set_root([&](Window&, App&) { return column(is_light ? light : dark, is_light).size_full(); });
        h.advance_clock(std::chrono::seconds(1));  // the pill settles
        QImage half = h.render(black()).convertToFormat(QImage::Format_RGB32);
        QPainter p(&img);
        p.drawImage(is_light ? 420 : 0, 0, half);
        // Bounds are relative to the window, which starts at 0 for both themes. The light half is
        // painted at x = 420, so its bounds are shifted by as much before they can be used on the
        // picture.
        Bounds b = *h.bounds(is_light ? "seg-light-graph" : "seg-dark-graph");
        if (is_light) b.origin.x += 420;
        seg[is_light ? "light" : "dark"] = b;
    }
    // The docks, each across the whole width, dark above light.
    h.window().set_size({840, dock_height});
    std::map<std::string, Bounds> badges;
    for (bool is_light : {false, true}) {
        const Theme& t = is_light ? light : dark;
        theme::install(h.app(), Theme::for_mode(is_light));
        const char* side = is_light ? "light" : "dark";
        h.set_root([&](Window&, App& app) {
            return div()
                .flex_col()
                .size_full()
                .bg(t.background)
                .text_colour(t.text)
                .font_family(t.ui_font)
                .child(gallery_dock(app, side).into_element());
        });
        QImage part = h.render(black()).convertToFormat(QImage::Format_RGB32);
        int top = 560 + (is_light ? dock_height : 0);
        QPainter p(&img);
        p.drawImage(0, top, part);
        // The element with the panel's id lies one level deeper than the companion's view, hence
        // two steps up to the column that holds the companion and, as its second child, the badge.
        const Element& companion_column = *h.find(SharedString(std::string("dock-stack-") + side))->parent()->parent();
        Bounds badge = companion_column.child_elements()[1].bounds();
        // Same correction as for the segmented control, but downwards: the docks span the full
        // width and are stacked, so only y moves.
        badge.origin.y += float(top);
        badges[side] = badge;
    }
    std::filesystem::path out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "torvel";
    std::filesystem::create_directories(out);
    // A mismatch is recorded without ending the test, so the colour probes below still run and
    // help to tell a wrong theme from a small shift in the drawing.
    EXPECT_TRUE(
        ui::test::matches_kept_picture(img, ZELVO_TEST_SOURCE_DIR "/tests/data/gallery.png", out / "gallery.png"));

    // Probes: the panel frames in each theme's surface, the segmented pill in each accent.
    auto at = [&](Point p) { return img.pixelColor(int(p.x), int(p.y)); };
    // Compares each channel on the 0 to 255 scale and allows a difference of less than 6, which
    // absorbs rounding between the float colours and the stored pixels. Alpha is left out.
    auto near = [](QColor c, Hsla want) {
        Rgba r = to_rgba(want);
        return std::abs(c.red() - r.r * 255) < 6 && std::abs(c.green() - r.g * 255) < 6 &&
               std::abs(c.blue() - r.b * 255) < 6;
    };
    Bounds seg_d = seg["dark"], seg_l = seg["light"];
    // Taken 3 px in and 2 px down from the option's corner, to hit the pill's fill and stay clear
    // of the icon and label.
    EXPECT_TRUE(near(at({seg_d.left() + 3, seg_d.top() + 2}), dark.accent));
    EXPECT_TRUE(near(at({seg_l.left() + 3, seg_l.top() + 2}), light.accent));
    // x = 200 lies in the dark half, and 620 = 420 + 200 is the same spot in the light one.
    EXPECT_TRUE(near(at({200, 2}), dark.surface)) << "title bars";
    EXPECT_TRUE(near(at({620, 2}), light.surface));
    // The link badge's right half lies over the companion's header.
    for (const auto& [side, badge] : badges) {
        const Theme& t = side == "light" ? light : dark;
        // The badge is 14 px wide with a 10 px icon inset by 2, so x + 12 is just past the icon
        // but still on the badge. At x + 16 the probe has left the badge by 2 px and must see the
        // header beneath.
        EXPECT_TRUE(near(at({badge.left() + 12, badge.top() + 7}), t.background)) << side << " link badge";
        EXPECT_TRUE(near(at({badge.left() + 16, badge.top() + 7}), t.surface_alt)) << side << " companion header";
    }
}

}  // namespace
}  // namespace zelvo::torvel
