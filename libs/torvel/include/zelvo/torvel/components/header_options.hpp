#pragma once
// A panel header's option controls: shown inline when they fit, else folded behind a button that opens them
// in a popover. The open flag and the focus to give back live in a MenuState kept under the element's id.

#include <functional>
#include <memory>
#include <optional>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/focus.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::header_options {

// Builds the option controls; called with false for the inline form and true for the form in the menu.
using OptionsBuilder = ui::SharedCallback<ui::Element(bool in_menu, const Theme&)>;

inline constexpr float button_width = 26;
inline constexpr float actions_gap = 8;

struct MenuState {
    std::optional<ui::FocusHandle> saved_focus;
    ui::FocusHandle focus_handle;
    bool open = false;
    // What the last frame measured: the element's box, the inline controls' max-content width and the
    // actions' natural width.
    std::optional<ui::Bounds> box;
    std::optional<float> inline_width;
    float actions_width = 0;

    void toggle(ui::Window& window);
    void close(ui::Window& window);
};

// Whether controls of the given natural width (with actions of their width, if any) fold in a box.
bool folds(float inline_width, std::optional<float> actions_width, float box_width);

class HeaderOptions {
public:
    HeaderOptions(SharedString id, OptionsBuilder builder, std::optional<ui::Element> actions = std::nullopt)
        : id_(std::move(id)), builder_(std::move(builder)), actions_(std::move(actions)) {}
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;

private:
    SharedString id_;
    OptionsBuilder builder_;
    std::optional<ui::Element> actions_;
};

}  // namespace zelvo::torvel::header_options
