#include "root/root.hpp"

#include "zelvo/torvel/components/window.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::root {

ui::Element Root::render(ui::Window& window, Cx& cx) {
    std::shared_ptr<const torvel::Theme> theme_handle = torvel::GlobalTheme::get(cx.app());
    const torvel::Theme& theme = *theme_handle;
    ui::Element outer =
        ui::div()
            .id("root")
            .size_full()
            .flex_col()
            .bg(theme.background)
            .on_drop([weak = cx.weak_entity()](const ui::FileDropEvent& drop, ui::Window&, ui::App& app) {
                if (drop.paths.empty()) return;
                std::filesystem::path first(drop.paths.front());
                weak.update(app, [&](Root& self, Cx& c) { self.open_file(std::move(first), c); });
            });
    if (debugger) {
        ui::Element view =
            debugger->update(cx.app(), [&](app::Debugger& d, app::Debugger::Cx& dcx) { return d.render(window, dcx); });
        return std::move(outer).child(std::move(view));
    }
    ui::Element content = ui::div()
                              .flex_col()
                              .items_center()
                              .gap(ui::rems(0.75f))
                              .child(ui::div()
                                         .id("landing-prompt")
                                         .text_colour(theme.text_muted)
                                         .child(ui::text(SharedString(landing_prompt))));
    if (landing_message) {
        content.child(ui::div().id("landing-message").text_colour(theme.error).child(ui::text(*landing_message)));
    }
    ui::Element landing = ui::div()
                              .id("rom-landing")
                              .flex_grow()
                              .flex_col()
                              .items_center()
                              .justify_center()
                              .on_click(ui::bind(cx.weak_entity(), &Root::browse_for_file))
                              .child(std::move(content));
    return std::move(outer).child(ui::div()
                                      .size_full()
                                      .flex_col()
                                      .bg(theme.background)
                                      .font_family(theme.ui_font)
                                      .text_colour(theme.text)
                                      .child(torvel::window::window_chrome(theme, ui::div(), ui::div()))
                                      .child(std::move(landing)));
}

void Root::open_file(std::filesystem::path /*path*/, Cx& /*cx*/) {}

void Root::browse_for_file(Cx& /*cx*/) {}

}  // namespace zelvo::debugger::root
