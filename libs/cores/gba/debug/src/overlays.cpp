// The display windows of the last drawn frame as a text background saw them, projected onto its
// map: per window class, where the class decided whether the layer showed, and where the
// windows themselves lay. Runs of consecutive lines with the same span merge into one rectangle.

#include <unordered_map>

#include "zelvo/gba/debug/video.hpp"
#include "zelvo/gba/ppu/mosaic.hpp"

namespace zelvo::gba::debug::video {

namespace {

constexpr unsigned class_count = 4;
constexpr std::string_view class_labels[class_count] = {"WIN0", "WIN1", "OBJ", "OUT"};

// A window register: start in the high byte, end (exclusive) in the low byte; an end below the
// start wraps past the screen edge, and equal edges cover nothing.
constexpr bool in_span(std::uint16_t reg, unsigned v) noexcept {
    const unsigned start = reg >> 8;
    const unsigned end = reg & 0xFFu;
    return end >= start ? v >= start && v < end : v >= start || v < end;
}

class OverlayBuilder {
public:
    OverlayBuilder(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

    // One run [x0, x1) of a line, at its map position; continues the rectangle of the previous
    // counted line with the same key when that one ends just above.
    void add_span(unsigned cls, bool shape, bool hidden, std::uint32_t map_x, std::uint32_t map_y,
                  std::uint32_t length) {
        std::vector<OverlayRect>& list = shape ? shapes_[cls] : visible_[cls];
        const std::uint64_t key = (std::uint64_t{cls} << 48) | (std::uint64_t{shape} << 41) |
                                  (std::uint64_t{hidden} << 40) | (std::uint64_t{map_x} << 16) | length;
        std::size_t at;
        const auto found = previous_.find(key);
        if (found != previous_.end() && list[found->second].y + list[found->second].height == map_y) {
            at = found->second;
            ++list[at].height;
        } else {
            at = list.size();
            list.push_back(OverlayRect{map_x, map_y, length, 1, false, hidden});
        }
        current_[key] = at;
    }
    // After a counted line: its keys become the previous line's.
    void next_line() {
        std::swap(previous_, current_);
        current_.clear();
    }
    // A line that does not count: nothing continues across it.
    void break_lines() {
        previous_.clear();
        current_.clear();
    }
    std::vector<OverlayShape> next_group() {
        std::vector<OverlayShape> groups;
        for (unsigned c = 0; c < class_count; ++c) {
            if (visible_[c].empty() && shapes_[c].empty()) continue;
            groups.push_back(
                OverlayShape{std::move(visible_[c]), std::move(shapes_[c]), SharedString(class_labels[c]), c});
        }
        return groups;
    }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::array<std::vector<OverlayRect>, class_count> visible_;
    std::array<std::vector<OverlayRect>, class_count> shapes_;
    std::unordered_map<std::uint64_t, std::size_t> previous_;
    std::unordered_map<std::uint64_t, std::size_t> current_;
};

// A line the frame did not trace, from the registers as they are now.
ppu::WindowTraceLine live_line(const ppu::GbaPpu& p, unsigned y) {
    ppu::WindowTraceLine line{};
    line.window0_enabled = (p.dispctl & 0x2000u) != 0;
    line.window1_enabled = (p.dispctl & 0x4000u) != 0;
    line.obj_window_enabled = (p.dispctl & 0x8000u) != 0;
    line.winh = p.winh;
    line.winv = p.winv;
    line.winin = p.winin;
    line.winout = p.winout;
    line.dispctl = p.dispctl;
    for (unsigned i = 0; i < 4; ++i) {
        line.hofs[i] = p.hofs[i] & 0x1FFu;
        line.vofs[i] = p.vofs[i] & 0x1FFu;
    }
    line.obj_window_mask.fill(0);
    if (line.obj_window_enabled) {
        const ppu::MosaicSizes sizes = ppu::mosaic_sizes(p.mosaic);
        ppu::ObjectLine objects;
        objects.fill(ppu::ObjectPixel{0, 0, ppu::ObjectMode::none});
        ppu::GbaPpu::render_objects(p.dispctl, sizes.obj_h, sizes.obj_v, p.memory(), y, objects, line.obj_window_mask);
    }
    return line;
}

}  // namespace

std::vector<OverlayShape> overlays(const core::GbaCore& machine, std::string_view id) {
    const auto n = layer_index(map_ids, id);
    const ppu::GbaPpu& p = machine.ppu;
    if (!n || layer_layout(p.dispctl & 7u, *n) != LayerLayout::text) return {};
    const unsigned layer = *n;
    constexpr std::uint32_t sizes[4][2] = {{256, 256}, {512, 256}, {256, 512}, {512, 512}};
    const std::uint32_t map_w = sizes[p.bgcnt[layer] >> 14][0];
    const std::uint32_t map_h = sizes[p.bgcnt[layer] >> 14][1];
    const std::uint32_t origin_x = (p.hofs[layer] & 0x1FFu) % map_w;
    const std::uint32_t origin_y = (p.vofs[layer] & 0x1FFu) % map_h;
    bool last_frame = false;
    for (const auto& line : p.window_trace_prev) last_frame = last_frame || line.has_value();
    const auto& trace = last_frame ? p.window_trace_prev : p.window_trace;

    OverlayBuilder builder(map_w, map_h);
    std::array<std::uint8_t, ppu::screen_width> classes{};
    std::array<bool, ppu::screen_width> hidden{};
    // A traced line is read where it lies: a line holds the OBJ window's mask, and most frames trace every line.
    ppu::WindowTraceLine untraced{};
    for (unsigned y = 0; y < ppu::screen_height; ++y) {
        const bool traced = y < trace.size() && trace[y];
        if (!traced) untraced = live_line(p, y);
        const ppu::WindowTraceLine& line = traced ? *trace[y] : untraced;
        if (layer_layout(line.dispctl & 7u, layer) != LayerLayout::text) {
            builder.break_lines();
            continue;
        }
        const bool any = line.window0_enabled || line.window1_enabled || line.obj_window_enabled;
        if (any) {
            const bool layer_on = ((line.dispctl >> (8 + layer)) & 1u) != 0;
            const std::uint32_t map_y = (line.vofs[layer] + map_h + y - origin_y) % map_h;
            auto map_x = [&](unsigned x0) { return (line.hofs[layer] + x0 + map_w - origin_x) % map_w; };
            auto inside = [&](unsigned w, unsigned x) { return in_span(line.winh[w], x) && in_span(line.winv[w], y); };
            for (unsigned x = 0; x < ppu::screen_width; ++x) {
                unsigned cls;
                unsigned enables;
                if (line.window0_enabled && inside(0, x)) {
                    cls = 0;
                    enables = line.winin & 0x3Fu;
                } else if (line.window1_enabled && inside(1, x)) {
                    cls = 1;
                    enables = (line.winin >> 8) & 0x3Fu;
                } else if (line.obj_window_enabled && line.obj_window_mask[x] != 0) {
                    cls = 2;
                    enables = (line.winout >> 8) & 0x3Fu;
                } else {
                    cls = 3;
                    enables = line.winout & 0x3Fu;
                }
                classes[x] = static_cast<std::uint8_t>(cls);
                hidden[x] = !layer_on || ((enables >> layer) & 1u) == 0;
            }
            for (unsigned x0 = 0; x0 < ppu::screen_width;) {
                unsigned x1 = x0 + 1;
                while (x1 < ppu::screen_width && classes[x1] == classes[x0] && hidden[x1] == hidden[x0]) ++x1;
                builder.add_span(classes[x0], false, hidden[x0], map_x(x0), map_y, x1 - x0);
                x0 = x1;
            }
            // The windows' own areas.
            auto shape_runs = [&](unsigned cls, auto covers) {
                for (unsigned x0 = 0; x0 < ppu::screen_width;) {
                    if (!covers(x0)) {
                        ++x0;
                        continue;
                    }
                    unsigned x1 = x0 + 1;
                    while (x1 < ppu::screen_width && covers(x1)) ++x1;
                    builder.add_span(cls, true, false, map_x(x0), map_y, x1 - x0);
                    x0 = x1;
                }
            };
            if (line.window0_enabled) shape_runs(0, [&](unsigned x) { return inside(0, x); });
            if (line.window1_enabled) shape_runs(1, [&](unsigned x) { return inside(1, x); });
            if (line.obj_window_enabled) shape_runs(2, [&](unsigned x) { return line.obj_window_mask[x] != 0; });
        }
        builder.next_line();
    }
    return builder.next_group();
}

}  // namespace zelvo::gba::debug::video
