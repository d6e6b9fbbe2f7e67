// The script editor panel: toolbar of script commands with the status or error text, the state, hooks and
// edited badges in the header, the file name at the toolbar's end, and the editor below.

#include <array>

#include <fmt/format.h>

#include "widgets/colours.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/widgets/script/script.hpp"

namespace zelvo::torvel {

using namespace ui;
namespace vc = view_colours;

namespace {

// Builds the editor panel in one pass from the widget's optional parts: a missing callback leaves
// out its button, and a missing editor leaves its area empty. The state byte picks a word and a
// colour from a fixed table for the header, while the message and the file name share the toolbar
// with the buttons. Rendering uses the widget up, since the icon listeners and the editor element
// are moved out of it.
struct StateBadge {
    const char* text;
    // A function instead of a colour, because the table is built at compile time and the theme is
    // known at render.
    const Hsla& (*colour)(const Theme&);
};

// Wraps the theme's field in a function so that it fits the table's pointer type.
const Hsla& success(const Theme& t) { return t.success; }

// Indexed by the host's state byte; an unknown state reads as an error.
constexpr std::array<StateBadge, 3> state_badges = {{
    {"idle", vc::text_faint},
    {"active", success},
    {"error", vc::error_soft},
}};

}  // namespace

ScriptEditorWidget ScriptEditorWidget::make(PanelHeader header) {
    ScriptEditorWidget w;
    w.header = std::move(header).set_height(HeightMode::Fill);
    return w;
}

// Takes the whole optional, so passing nullopt clears the text. An error set as well hides the
// status without erasing it.
ScriptEditorWidget ScriptEditorWidget::set_status_text(std::optional<SharedString> text) && {
    status = std::move(text);
    return std::move(*this);
}

ScriptEditorWidget ScriptEditorWidget::set_error_text(std::optional<SharedString> text) && {
    error = std::move(text);
    return std::move(*this);
}

Element ScriptEditorWidget::into_element() && { return component(std::move(*this)); }

Element ScriptEditorWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;

    Element toolbar = div().flex_row().items_center().gap(rems(0.25f)).padding_bottom(rems(0.5f));
    // Adds its button straight to the toolbar, so the order of the calls below is the order on
    // screen. The listener is moved out, so each callback can be passed here just once.
    const auto icon = [&](std::optional<ui::ClickListener>& cb, const char* id, const char* path) {
        if (cb) toolbar.child(primitives::icon_button(t, id, path, std::move(*cb)).width(px(26)));
    };
    icon(on_run, "script-run", "icons/lucide/play.svg");
    icon(on_stop, "script-stop", "icons/lucide/pause.svg");
    icon(on_revert, "script-revert", "icons/lucide/rotate-ccw.svg");
    icon(on_open, "script-open", "icons/lucide/folder-open.svg");
    if (on_save)
        toolbar.child(primitives::icon_label_button(t, "script-save", "icons/lucide/save.svg", "Save", *on_save));
    if (on_save_as)
        toolbar.child(
            primitives::icon_label_button(t, "script-save-as", "icons/lucide/download.svg", "Save As", *on_save_as));

    // Added even without text: by taking the free width it pushes the file name to the right end.
    // Zero basis and zero minimum width let a long message be cut short instead of widening the
    // toolbar.
    Element message = div()
                          .id("script-message")
                          .flex()
                          .justify_end()
                          .flex_grow(1)
                          .flex_shrink(1)
                          .flex_basis(px(0))
                          .min_width(px(0))
                          .font_family(t.mono_font)
                          .text_xs()
                          .truncate()
                          .text_colour(error ? vc::error_soft(t) : vc::text_muted(t));
    if (error) {
        message.child(ui::text(*error));
    } else if (status) {
        message.child(ui::text(*status));
    }
    toolbar.child(std::move(message));
    // In the toolbar's right end, beside the messages: over the editor it covered the end of the first lines.
    toolbar.child(primitives::mono_text(file_name, t.accent)
                      .id("script-file-name")
                      .flex_shrink(0)
                      .max_width(px(240))
                      .overflow_hidden()
                      .truncate());

    // The index is tested first because operator[] does not check it: state 1 gives "active",
    // while state 7 falls back to entry 2, "error".
    const StateBadge& badge = state_badges[state < state_badges.size() ? state : 2];
    Element badges = div()
                         .flex_row()
                         .items_center()
                         .gap(rems(0.25f))
                         .child(primitives::mono_text(badge.text, badge.colour(t)).id("script-state"));
    if (hook_count != 0)
        badges.child(primitives::mono_text(fmt::format("{} hooks", hook_count), t.info).id("script-hooks"));
    if (edited) badges.child(primitives::mono_text("edited", t.warning).id("script-edited"));

    Element body = div().relative_position().flex().flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_height(px(0));
    if (editor) body.child(std::move(*editor));

    Element column = div()
                         .flex_col()
                         .flex_grow(1)
                         .flex_shrink(1)
                         .flex_basis(px(0))
                         .min_height(px(0))
                         .child(std::move(toolbar))
                         .child(std::move(body));

    return header.frame()
        .icon("icons/lucide/code.svg")
        .actions(std::move(badges))
        .body(std::move(column))
        .render(window, app);
}

}  // namespace zelvo::torvel
