#pragma once
// Metrics of the library screen in logical pixels: margins, the information column, the title, the
// control rows, the prompt row and the stage line the boxes are placed by.

#include <array>

#include "settings/settings.hpp"

namespace zelvo::launcher::app {
struct App;
}

namespace zelvo::launcher::ui {

struct LibraryLayout {
    float margin = 0;
    float content_top = 0;
    float info_x = 0;
    float info_width = 0;
    float title_y = 0;
    float title_size = 0;
    float title_block_height = 0;
    float gap = 0;
    float footer_top = 0;
    float control_height = 0;
    float prompt_top = 0;
    float stage_line = 0;
};

LibraryLayout library_layout(const app::App& app, std::array<float, 2> window, ViewMode view);

// The same metrics under the name the frame's scene placement asks for them by: the information
// panel (`info_x`, `info_width`, `title_y`, `gap`), the prompt row (`prompt_top`) and the ribbon's
// panel band (`stage_line`).
inline LibraryLayout layout_prompt_bar(const app::App& app, std::array<float, 2> window, ViewMode view) {
    return library_layout(app, window, view);
}

}  // namespace zelvo::launcher::ui
