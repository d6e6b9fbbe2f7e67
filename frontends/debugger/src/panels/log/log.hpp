#pragma once
// The log panel's state: the view of the captured log (its filters and the entries passing them), the list, the
// two choosers' anchors and the revision its key holds.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "logging/log_capture.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::debugger::app {

class Debugger;
struct PanelHome;
extern const PanelHome log_home;

struct LogPanel {
    logging::LogViewState view;
    ui::UniformListScrollHandle list = std::make_shared<ui::UniformListState>();
    // The target and level choosers, each open while its anchor is present.
    std::optional<ui::Point> target_menu_at;
    std::optional<ui::Point> level_menu_at;
    // Counts the refreshes that changed the entries or the targets: the panel is drawn again only for those.
    std::uint64_t revision = 0;
    // The revision the list was last kept at its end for; absent before the first.
    std::optional<std::uint64_t> kept_at_end;

    // At its end (or too short to scroll) the list follows new lines; scrolled up, it stays where the user put it.
    // Asked again only for other entries: a scroll asked for in every frame would draw the panel in every frame.
    void keep_list_at_end();
};

}  // namespace zelvo::debugger::app
