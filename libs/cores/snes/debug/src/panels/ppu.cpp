// The PPU panel: the BG modes of the last drawn frame as runs of scanlines, and each background
// layer's tile-set and map addresses, tile size and the colour depths it was drawn with.

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "panels.hpp"
#include "video/layers.hpp"

namespace zelvo::snes::debug::panels {

namespace {

using models::debugger::format_hex;
using ppu::WindowSnapshot;

// At most this many runs get a row of their own; the rest are counted.
constexpr std::size_t run_rows = 6;
// The line records' "no mode" value.
constexpr unsigned invalid_mode = 8;

// The lines of the last completed frame, or of the frame being drawn before one has completed.
std::span<const WindowSnapshot> line_records(const ppu::SnesPpu& p) { return video::line_log(p); }

std::string mode_text(unsigned mode, bool extbg) {
    if (mode >= invalid_mode) return "Invalid";
    if (mode == 7 && extbg) return "Mode 7 EXTBG";
    return fmt::format("Mode {}", mode);
}

bool mode7_layer(const ppu::SnesPpu& p, std::span<const WindowSnapshot>) { return video::mode7_in_effect(p); }

std::string layer_label(const ppu::SnesPpu& p, std::span<const WindowSnapshot> lines, unsigned layer) {
    if (layer == 0 && mode7_layer(p, lines)) return "BG1 / M7";
    return fmt::format("BG{}", layer + 1);
}

std::string depth_text(const ppu::SnesPpu& p, std::span<const WindowSnapshot> lines, unsigned layer) {
    std::vector<unsigned> depths;
    for (const auto& line : lines) {
        // Mode 7 counts BG1 only, EXTBG or not; the invalid mode has no layers.
        const unsigned d = ppu::layer_depth(line.bg_mode, layer);
        if (d != 0 && std::find(depths.begin(), depths.end(), d) == depths.end()) depths.push_back(d);
    }
    if (depths.empty()) {
        const unsigned d = ppu::layer_depth(p.bg_mode, layer);
        return d != 0 ? fmt::format("{}bpp", d) : std::string("unused");
    }
    std::sort(depths.begin(), depths.end());
    std::string out;
    for (const unsigned d : depths) out += fmt::format("{}{}bpp", out.empty() ? "" : " / ", d);
    return out;
}

StructuredEntry layer_group(const ppu::SnesPpu& p, std::span<const WindowSnapshot> lines, unsigned layer) {
    const bool m7 = layer == 0 && mode7_layer(p, lines);
    const auto& bg = p.bg[layer];
    auto tileset = format_hex(m7 ? 0 : bg.char_base, 16);
    std::vector<FieldRow> rows;
    rows.push_back(FieldRow::from_strs("Tileset", tileset));
    rows.push_back(FieldRow::make("Tilemap", format_hex(m7 ? 0 : bg.map_base, 16)));
    rows.push_back(FieldRow::from_strs("Tile size", !m7 && bg.large_tiles ? "16x16" : "8x8"));
    rows.push_back(FieldRow::make("Depth", depth_text(p, lines, layer)));
    return {models::debugger::entry::Group{
        FieldRow::into_entries(std::move(rows)), SharedString(fmt::format("ppu-bg{}", layer + 1)),
        SharedString(layer_label(p, lines, layer)), SharedString(std::move(tileset)), false}};
}

}  // namespace

std::string layer_label(const SnesMachine& machine, unsigned layer) {
    return layer_label(*machine.ppu, line_records(*machine.ppu), layer);
}

StructuredContent ppu(const SnesMachine& machine) {
    const ppu::SnesPpu& p = *machine.ppu;
    const auto lines = line_records(p);

    // Runs of consecutive lines with one (mode, EXTBG) pair; line k is shown as line k + 1.
    struct Run {
        unsigned mode;
        bool extbg;
        std::size_t first;
        std::size_t last;
    };
    std::vector<Run> runs;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const bool extbg = lines[k].extbg != 0;
        if (!runs.empty() && runs.back().mode == lines[k].bg_mode && runs.back().extbg == extbg)
            runs.back().last = k;
        else
            runs.push_back({lines[k].bg_mode, extbg, k, k});
    }

    std::vector<std::string> modes;
    for (const auto& run : runs) {
        auto text = mode_text(run.mode, run.extbg);
        if (std::find(modes.begin(), modes.end(), text) == modes.end()) modes.push_back(std::move(text));
    }
    std::string mode_row;
    if (modes.empty()) {
        mode_row = mode_text(p.bg_mode, p.extbg);
    } else {
        for (const auto& text : modes) mode_row += (mode_row.empty() ? "" : " + ") + text;
    }

    std::vector<FieldRow> rows;
    rows.push_back(FieldRow::make("BG mode", std::move(mode_row)));
    rows.push_back(FieldRow::from_strs("BG3 priority", p.bg3_priority ? "high" : "normal"));
    if (runs.size() >= 2) {
        for (std::size_t n = 0; n < std::min(runs.size(), run_rows); ++n) {
            const auto& run = runs[n];
            rows.push_back(
                FieldRow::make(n == 0 ? "Bitmap" : "",
                               fmt::format("{} y{}-{}", mode_text(run.mode, run.extbg), run.first + 1, run.last + 1)));
        }
        if (runs.size() > run_rows)
            rows.push_back(FieldRow::make("", fmt::format("+ {} more", runs.size() - run_rows)));
    }

    auto entries = FieldRow::into_entries(std::move(rows));
    for (unsigned layer = 0; layer < 4; ++layer) entries.push_back(layer_group(p, lines, layer));
    StructuredContent content;
    content.sections.push_back(StructuredSection::untitled(std::move(entries)));
    return content;
}

}  // namespace zelvo::snes::debug::panels
