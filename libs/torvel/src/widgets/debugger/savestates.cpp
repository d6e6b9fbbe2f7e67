// The savestate slots panel.

#include "zelvo/torvel/widgets/debugger/savestates.hpp"

#include <cmath>
#include <cstring>

#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"
#include "zelvo/torvel/widgets/graphics/image.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace savestates {

// Draws the savestate slots as scrolling rows, each with a thumbnail box, two lines of text and
// three buttons. Raw pixels become images in thumbnail_image, while thumbnail_width finds one box
// width for all the rows. Selecting, saving, loading and deleting all go through the same
// callback, told apart by a SlotAction and the slot's key. The names returned here are part of the
// button ids, so they have to differ between the actions a row offers.
const char* action_name(SlotAction action) {
    switch (action) {
        case SlotAction::Select: return "Select";
        case SlotAction::Save: return "Save";
        case SlotAction::Load: return "Load";
        case SlotAction::Delete: return "Delete";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new action is not handled.
    return "Select";
}

// Returns nothing for a zero side or a byte count that does not fit the size. The size is kept
// beside the image because thumbnail_width needs it for the ratio.
std::optional<SlotThumbnail> thumbnail_image(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0) return std::nullopt;
    // Four bytes to a pixel, multiplied in 64 bits: a 160 by 144 picture needs exactly 92160
    // bytes. The copy below relies on this match to stay within the vector.
    if (rgba.size() != std::uint64_t{width} * height * 4) return std::nullopt;
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    std::memcpy(pixels.data(), rgba.data(), rgba.size());
    return SlotThumbnail{widgets::image_from_rgba(pixels, width, height), width, height};
}

float thumbnail_width(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& size,
                      std::span<const SavestateSlot> rows) {
    double ratio = 0;
    if (size && size->second != 0) {
        ratio = static_cast<double>(size->first) / size->second;
    } else {
        for (const SavestateSlot& s : rows)
            if (s.thumbnail && s.thumbnail->height != 0) {
                // The cast comes before the division; in integers 160 / 144 would be 1.
                ratio = static_cast<double>(s.thumbnail->width) / s.thumbnail->height;
                // The first usable thumbnail decides for the whole list. Pictures of another shape
                // are fitted inside the box when drawn.
                break;
            }
        if (ratio == 0) return 75;
    }
    return static_cast<float>(std::round(ratio * 56));
}

}  // namespace savestates

namespace {

// Builds one small button of a row, with an id such as "slot-Save-a" for key "a". A disabled
// button is still drawn, faint and without handlers, so the buttons line up from row to row.
Element slot_button(const Theme& t, SlotAction action, const SharedString& key, const char* icon, bool enabled,
                    const SavestatesWidget::ActionCallback& on_action) {
    // Both are needed: an enabled button without a callback would have nothing to call.
    const bool active = enabled && on_action;
    Element b =
        div()
            .id(ElementId(SharedString(std::string("slot-") + savestates::action_name(action) + "-" + key.str())))
            .flex()
            .items_center()
            .justify_center()
            .width(px(20))
            .height(px(20))
            .flex_shrink(0)
            .border(1)
            .border_colour(t.border)
            .rounded(rems(0.25f))
            .bg(t.surface)
            .child(svg(icon).width(px(11)).height(px(11)).text_colour(active ? t.text_secondary : t.text_faint));
    if (active) {
        const Hsla hover = t.surface_alt;
        // The button listens for mouse down because the row does: stopping the propagation only
        // holds back the same event. The callback, action and key are captured by value, so they
        // do not depend on the arguments of this function.
        b.hover([hover](Style& s) { s.background = solid_background(hover); })
            .cursor(CursorStyle::PointingHand)
            .on_mouse_down(MouseButton::Left, [cb = on_action, action, key](const MouseDownEvent&, Window& w, App& a) {
                // The row under the button would otherwise select the slot as well.
                w.stop_propagation();
                (*cb)(action, key, w, a);
            });
    }
    return b;
}

}  // namespace

Element SavestatesWidget::into_element() && { return ui::component(std::move(*this)); }

Element SavestatesWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    // The list and its shadow have to share one state, so one is made here if the caller gave
    // none.
    if (!scroll) scroll = std::make_shared<ScrollState>();
    Element body;
    if (rows.empty()) {
        body = div().child(primitives::empty_state(t, SharedString(widgets::info::savestates.empty)));
    } else {
        // Computed once before the loop, so that all boxes are equally wide and the texts beside
        // them start at the same place.
        const float box_w = savestates::thumbnail_width(thumbnail_size, rows);
        // The list grows with its rows up to the maximum height and scrolls beyond it.
        Element list = div()
                           .id("savestate-list")
                           .flex_col()
                           .gap(rems(0.25f))
                           .max_height(px(210))
                           .overflow_y_scroll()
                           .track_scroll(scroll);
        for (SavestateSlot& s : rows) {
            // With selected unset no row is highlighted.
            const bool is_selected = selected && *selected == s.key;
            Element thumb = div()
                                .flex()
                                .items_center()
                                .justify_center()
                                .flex_grow(0)
                                .flex_shrink(0)
                                .width(px(box_w))
                                .height(px(56))
                                .border(1)
                                .border_colour(t.border)
                                .rounded(rems(0.25f))
                                .bg(t.surface_raised);
            // Both tests are needed, as a thumbnail can be present while its image is null. The
            // picture is 2 pixels smaller each way than its box, which leaves room for the 1 pixel
            // border on each side: 56 becomes 54.
            if (s.thumbnail && s.thumbnail->image) {
                thumb.child(img(s.thumbnail->image).width(px(box_w - 2)).height(px(54)).object_fit(ObjectFit::Contain));
            } else {
                thumb.child(svg("icons/lucide/bookmark.svg").width(px(16)).height(px(16)).text_colour(t.text_faint));
            }
            // An empty slot has a faint label and inert load and delete buttons, but its save
            // button stays enabled, since saving is what fills it.
            Element row =
                div()
                    .id(ElementId(SharedString("slot-" + s.key.str())))
                    .flex_row()
                    .flex_grow(0)
                    .flex_shrink(0)
                    .items_center()
                    .gap(rems(0.5f))
                    .padding(rems(0.25f))
                    .border(1)
                    .rounded(rems(0.375f))
                    .bg(is_selected ? t.surface_alt : t.surface_raised)
                    .border_colour(is_selected ? t.accent : t.border)
                    .child(std::move(thumb))
                    .child(div()
                               .flex_col()
                               .flex_grow(1)
                               .font_family(t.ui_font)
                               .child(div()
                                          .text_size(px(11))
                                          .text_colour(s.occupied ? t.text : t.text_faint)
                                          .child(text(s.label)))
                               .child(div().text_size(px(10)).text_colour(t.text_faint).child(text(s.size_text))))
                    .child(div()
                               .flex_row()
                               .items_center()
                               .gap(rems(0.25f))
                               .child(slot_button(t, SlotAction::Save, s.key, "icons/lucide/save.svg", true, on_action))
                               .child(slot_button(t, SlotAction::Load, s.key, "icons/lucide/history.svg", s.occupied,
                                                  on_action))
                               .child(slot_button(t, SlotAction::Delete, s.key, "icons/lucide/trash-2.svg", s.occupied,
                                                  on_action)));
            // A press anywhere on the row outside its active buttons selects the slot. The key is
            // copied into the handler because rows is cleared after the loop.
            if (on_action)
                row.cursor(CursorStyle::PointingHand)
                    .on_mouse_down(MouseButton::Left,
                                   [cb = on_action, key = s.key](const MouseDownEvent&, Window& w, App& a) {
                                       (*cb)(SlotAction::Select, key, w, a);
                                   });
            list.child(std::move(row));
        }
        // Has to stay behind the loop and the width calculation, which both read the rows.
        rows.clear();
        body = scroll_shadow::scroll_shadow(std::move(list), scroll, t);
    }
    return header.frame().body(std::move(body)).render(window, app);
}

}  // namespace zelvo::torvel
