// Where the two PPU windows apply to a background on the 224 visible lines of the last frame, as
// runs of identical spans with a label per window, and the part of a map that is on screen.
// Lines the row log does not reach take the registers as they stand.

#include <array>

#include <fmt/format.h>

#include "layers.hpp"
#include "zelvo/snes/debug/video.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes::debug {

namespace {

// The part of a window's setup that its label shows. The edges are not in it, so a window whose
// edges move from line to line still counts as unchanged and keeps its plain label.
struct WindowState {
    bool inverted = false;
    bool main = false;
    bool sub = false;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// One window's runs during a call.
struct WindowTrack {
    std::vector<OverlayRect> runs;
    std::optional<WindowState> state;  // of the last line the window was enabled on
    bool varies = false;

    // Takes the enabled lines in rising y. A line either lengthens the last run or starts a new
    // one, so the runs stay sorted from top to bottom.
    void add_line(std::uint32_t y, std::uint8_t left, std::uint8_t right, const WindowState& now) {
        // The comparison is with the last enabled line, which may lie several lines up. Once set,
        // varies stays set.
        if (state && *state != now) varies = true;
        state = now;
        // Both edges are inside the window: 10 to 20 is 11 pixels wide, and 0 to 255 gives 256,
        // which a byte could not hold. A right edge below the left one gives an empty span, still
        // recorded with width 0.
        const std::uint32_t width = right < left ? 0u : right - left + 1u;
        const bool masking = now.main || now.sub;
        if (!runs.empty()) {
            OverlayRect& last = runs.back();
            if (last.y + last.height == y && last.x == left && last.width == width && last.inverted == now.inverted &&
                last.masking == masking) {
                ++last.height;
                return;
            }
        }
        runs.push_back(OverlayRect{left, y, width, 1, now.inverted, masking});
    }

    // Needs a state unless varies is set; overlays() skips a track without one. Window 1 on the
    // main screen only, inverted, gives "W1 M INV".
    std::string label(unsigned window) const {
        if (varies) return fmt::format("W{} VAR", window);
        const std::string_view screens = state->main && state->sub ? "M/S"
                                         : state->main             ? "M"
                                         : state->sub              ? "S"
                                                                   : "off";
        return fmt::format("W{} {}{}", window, screens, state->inverted ? " INV" : "");
    }
};

}  // namespace

std::vector<OverlayShape> SnesVideoInspector::overlays(const SharedString& id) const {
    const auto layer = video::parse_layer_id(id, video::map_prefix);
    if (!layer) return {};
    const ppu::SnesPpu& ppu = *machine_.ppu;
    if (*layer == 0 && video::mode7_in_effect(ppu)) return {};

    const auto log = video::line_log(ppu);
    const ppu::WindowSnapshot current = ppu.window_snapshot();
    std::array<WindowTrack, 2> windows;
    for (std::uint32_t y = 0; y < ppu::frame_height; ++y) {
        const ppu::WindowSnapshot& registers = y < log.size() ? log[y] : current;
        const ppu::WindowConfig config = ppu::window_config(*layer, registers);
        const bool main = ((registers.tmw >> *layer) & 1) != 0;
        const bool sub = ((registers.tsw >> *layer) & 1) != 0;
        if (config.w1_enabled) windows[0].add_line(y, config.w1_left, config.w1_right, {config.w1_invert, main, sub});
        if (config.w2_enabled) windows[1].add_line(y, config.w2_left, config.w2_right, {config.w2_invert, main, sub});
    }

    std::vector<OverlayShape> out;
    for (unsigned w = 0; w < 2; ++w) {
        if (!windows[w].state) continue;
        // label() reads only state and varies, so it may run after the runs are moved out.
        out.push_back(OverlayShape{std::move(windows[w].runs), std::nullopt, SharedString(windows[w].label(w + 1)), w});
    }
    return out;
}

Viewport SnesVideoInspector::viewport(const SharedString& id) const {
    const auto layer = video::parse_layer_id(id, video::map_prefix);
    if (!layer) return std::nullopt;
    const ppu::SnesPpu& ppu = *machine_.ppu;
    if (*layer == 0 && video::mode7_in_effect(ppu)) return std::nullopt;
    if (ppu::layer_depth(ppu.bg_mode, *layer) == 0) return std::nullopt;
    const ppu::BgLayer& bg = ppu.bg[*layer];
    // The scroll comes from the registers as they stand, not from the row log, and wraps at 1024:
    // 0x412 becomes 0x012.
    return ViewportRect{bg.hofs & 0x3FFu, bg.vofs & 0x3FFu, ppu::frame_width, ppu::frame_height};
}

}  // namespace zelvo::snes::debug
