#pragma once
// A row of mutually exclusive options whose selection sits on an accent pill that glides to a newly selected
// option. The owner keeps the selection; the control keeps only the pill's place between frames.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct SegmentOption {
    SharedString value;
    SharedString icon;  // empty: no icon
    SharedString label;
    bool enabled = true;
};

class Segmented {
public:
    using Handler = std::function<void(const SharedString& value, ui::Window&, ui::App&)>;

    // The pill's rectangle relative to the control's top-left corner, and whether it was painted last frame.
    struct Persist {
        ui::Bounds bounds;
        bool shown = false;
    };

    static Segmented make(SharedString id) { return Segmented(std::move(id)); }
    Segmented option(std::string_view value, std::string_view icon, std::string_view label) &&;
    Segmented text_option(std::string value, SharedString label) &&;
    Segmented disabled_option(std::string value, SharedString label) &&;
    Segmented selected(std::string value) &&;
    Segmented on_change(Handler handler) &&;

    ui::Element into_element() &&;
    // The control as a memo of its options and selection: drawn again only when those or the theme change. Its
    // clicks reach the handler given last, through one kept under the control's id.
    ui::Element into_memo(ui::Window& window) &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;

    // The option that shows as selected: the first enabled one from the match (or from the first option),
    // wrapping round; none when no option is enabled.
    static std::optional<std::size_t> effective_selection(const std::vector<SegmentOption>& options,
                                                          std::string_view selected);

private:
    explicit Segmented(SharedString id) : id_(std::move(id)) {}
    std::vector<SegmentOption> options_;
    SharedString id_;
    SharedString selected_;
    std::shared_ptr<const Handler> on_change_;
};

namespace segmented {

// One painted frame of the easing: every component closes 35 % of its distance, snapping within 0.5 px; the
// pill jumps straight to the target on first appearance. Sets `moving` when another frame is needed.
Segmented::Persist step_indicator(const ui::Bounds& target, const std::optional<Segmented::Persist>& previous,
                                  bool& moving);

}  // namespace segmented
}  // namespace zelvo::torvel
