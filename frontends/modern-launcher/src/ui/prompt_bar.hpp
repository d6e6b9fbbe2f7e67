#pragma once
// The library's prompt bar: which actions it names for the state's bindings and input device, and
// the scale at which they fit beside the game counter.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::launcher::app {
struct App;
}

namespace zelvo::launcher::ui {

struct PromptEntry {
    std::string label;
    std::string_view action;
};

struct LibraryBar {
    std::vector<PromptEntry> entries;
    float scale = 1;
};

// The library's prompt bar for the window size: the entries the width allows, at the scale they fit.
LibraryBar library_prompts(const app::App& app, std::array<float, 2> window, float margin);

}  // namespace zelvo::launcher::ui
