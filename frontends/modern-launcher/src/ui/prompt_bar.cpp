/*
 * Chooses the key prompts for the library's bottom bar and the scale that fits them beside the
 * game counter. Entries are gathered in display order from the current bindings, so an action
 * without a key gets no prompt. If they are too wide, the less important ones go first, and only
 * then does the rest shrink. The counter's text is rebuilt here just to measure the room it takes.
 */
#include "ui/prompt_bar.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/app.hpp"
#include "prompts/prompts.hpp"
#include "ui/frame.hpp"

namespace zelvo::launcher::ui {

namespace {

bool compact_window(std::array<float, 2> window, float text_scale) {
    const float root = std::sqrt(text_scale);
    return window[1] < 560.0F * root || window[0] < 1100.0F * root;
}

}  // namespace

LibraryBar library_prompts(const app::App& app, std::array<float, 2> window, float margin) {
    const float s = app.settings.text_scale;
    const auto device = app.input.device;
    const auto& controls = app.settings.controls;
    const std::size_t count = app.games.size();
    // Counts from 1 for display, with 0 for an empty library.
    const std::size_t position = count == 0 ? 0 : std::min(app.selected_game, count) + 1;
    const auto counter = std::to_string(position) + " / " + std::to_string(count) + " Games";
    const auto n_c = static_cast<float>(character_count(counter));
    // Takes off both margins, the counter's pill as push_pill sizes it, and a gap of 16. A
    // 1280-wide window with margin 24 and a 13-character counter leaves 1280 - 48 - 119 - 16 =
    // 1097 at text scale 1.
    const float available = window[0] - 2 * margin - std::max(7 * n_c * s + 28, 96.0F) - 16;
    const bool compact = compact_window(window, s);

    LibraryBar bar;
    if (!compact) {
        const bool column = app.navigation_view == ViewMode::Column;
        const auto first = binding_label(controls, device, column ? Binding::Up : Binding::Left);
        const auto second = binding_label(controls, device, column ? Binding::Down : Binding::Right);
        std::optional<std::string> label;
        // A matching pair of direction keys collapses into one name; other pairs show both, such
        // as "W / S".
        if (first && second) {
            if (first->starts_with("DPad") && second->starts_with("DPad")) {
                label = "D-pad";
            } else if (first->starts_with("Arrow") && second->starts_with("Arrow")) {
                label = column ? "Vertical arrows" : "Arrows";
            } else {
                label = *first + " / " + *second;
            }
        } else if (first || second) {
            label = first ? *first : *second;
        }
        if (label) {
            bar.entries.push_back({std::move(*label), "Browse"});
        }
    }
    const std::pair<Binding, std::string_view> actions[] = {
        {Binding::Launch, "Play"},       {Binding::Flip, "Flip"},     {Binding::CycleView, "View"},
        {Binding::Consoles, "Consoles"}, {Binding::Search, "Search"}, {Binding::Settings, "Settings"}};
    for (const auto& [action, text] : actions) {
        // Compact windows keep the same four actions that survive the width check below.
        const bool kept_when_compact = action == Binding::Launch || action == Binding::Consoles ||
                                       action == Binding::Search || action == Binding::Settings;
        if (compact && !kept_when_compact) {
            continue;
        }
        if (auto label = binding_label(controls, device, action)) {
            bar.entries.push_back({std::move(*label), text});
        }
    }
    // Adds up key caps and action words at the full text scale. "Play" adds 4 x 7 + 14 = 42 to its
    // key's width at scale 1.
    const auto needed = [&] {
        float sum = 0;
        for (const auto& entry : bar.entries) {
            sum += key_label_width(entry.label, s, device) +
                   (7 * static_cast<float>(character_count(entry.action)) + 14) * s;
        }
        return sum;
    };
    float n = needed();
    if (available < n) {
        // Drops Browse, Flip and View. The match is on the displayed word, so renaming one in the
        // table above means renaming it here.
        std::erase_if(bar.entries, [](const PromptEntry& entry) {
            return entry.action != "Settings" && entry.action != "Consoles" && entry.action != "Search" &&
                   entry.action != "Play";
        });
        // Measured again because the scale must reflect the entries that remain.
        n = needed();
    }
    // Shrinks but never enlarges: with 500 available and 625 needed the factor is 0.8. The lower
    // limit of 1 avoids dividing by zero when no entry is left.
    bar.scale = s * std::min(1.0F, available / std::max(n, 1.0F));
    return bar;
}

}  // namespace zelvo::launcher::ui
