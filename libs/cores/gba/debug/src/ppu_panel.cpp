// The structured "ppu" panel: the display registers explained in words, in seven sections.

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "zelvo/gba/debug/video.hpp"
#include "zelvo/gba/mmio/registers.hpp"

namespace zelvo::gba::debug::video {

namespace {

using models::debugger::Flag;
using models::debugger::entry::Flags;
using models::debugger::entry::Group;

// The order follows the target bits of BLDCNT, bit 0 for BG0 up to bit 5 for the backdrop. Window
// masks use the first five names and the mosaic list the first four, so changing the order would
// mislabel three sections at once.
constexpr std::string_view layer_names[6] = {"BG0", "BG1", "BG2", "BG3", "OBJ", "Backdrop"};

std::string truth(bool v) { return v ? "true" : "false"; }

// The names of the set bits among the first `count` of `bits`, lowest first; "None" for none.
std::string name_list(std::uint32_t bits, unsigned count) {
    // For bits 0x11 and a count of 5 the result is "BG0, OBJ". The count also keeps higher bits
    // with another meaning out of the list, and it must not exceed the six names.
    std::string out;
    for (unsigned i = 0; i < count; ++i) {
        if (((bits >> i) & 1u) == 0) continue;
        if (!out.empty()) out += ", ";
        out += layer_names[i];
    }
    return out.empty() ? "None" : out;
}

StructuredEntry flags(std::initializer_list<std::pair<std::string_view, bool>> items) {
    Flags list;
    for (const auto& [name, on] : items) list.flags.push_back(Flag{SharedString(name), on});
    return StructuredEntry{std::move(list)};
}

StructuredEntry group(std::string key, std::string label, std::string summary, bool enabled,
                      std::vector<StructuredEntry> entries) {
    return StructuredEntry{
        Group{std::move(entries), SharedString(key), SharedString(label), SharedString(summary), enabled}};
}

// A window edge pair: start in the high byte, end (exclusive) in the low byte.
std::string span_text(std::uint16_t reg) {
    // 0x1050 gives "16 → 80", 0xF010 gives "240 → 16 (wrap)" and 0x2020 gives "32 → 32 (empty)".
    // Equal edges are tested first, so they are not taken for a wrap; `in_span` of the overlays
    // treats them the same way.
    const unsigned start = reg >> 8;
    const unsigned end = reg & 0xFFu;
    return fmt::format("{} \u2192 {}{}", start, end, start == end ? " (empty)" : end < start ? " (wrap)" : "");
}

// The numbers index `mmio::background_kind_labels` in `background_group`, so they have to stay in
// step with that table.
enum class Kind : unsigned { text = 0, affine = 1, bitmap = 2, unavailable = 3 };

// The mode decides what a background can be. In mode 1, BG0 and BG1 are text, BG2 is affine and
// BG3 does not exist; modes 6 and 7 offer no background.
Kind layer_kind(unsigned mode, unsigned k) {
    switch (mode) {
        case 0: return Kind::text;
        case 1: return k < 2 ? Kind::text : k == 2 ? Kind::affine : Kind::unavailable;
        case 2: return k >= 2 ? Kind::affine : Kind::unavailable;
        case 3:
        case 4:
        case 5: return k == 2 ? Kind::bitmap : Kind::unavailable;
        default: return Kind::unavailable;
    }
}

bool bit(std::uint32_t v, unsigned n) { return ((v >> n) & 1u) != 0; }

StructuredSection display_section(const ppu::GbaPpu& p) {
    const std::uint16_t dispctl = p.dispctl;
    const unsigned mode = dispctl & 7u;
    const std::string mode_name = mode < 6 ? fmt::format("Mode {}", mode) : "Unknown";
    return StructuredSection::make("Display",
                                   {StructuredEntry::field("Background Mode", mode_name),
                                    StructuredEntry::field("Frame Select", bit(dispctl, 4) ? "Frame 1" : "Frame 0"),
                                    StructuredEntry::field("Forced blank", truth(bit(dispctl, 7))),
                                    StructuredEntry::field("OBJ mapping", bit(dispctl, 6) ? "1D" : "2D")});
}

// Shows the DISPCTL bits as written. The OBJ window flag here can be on while the Windows section
// calls it disabled, since that section also asks for the OBJ layer.
StructuredSection layers_section(const ppu::GbaPpu& p) {
    const std::uint16_t dispctl = p.dispctl;
    return StructuredSection::make("Enabled layers", {flags({{"BG0", bit(dispctl, 8)},
                                                             {"BG1", bit(dispctl, 9)},
                                                             {"BG2", bit(dispctl, 10)},
                                                             {"BG3", bit(dispctl, 11)},
                                                             {"OBJ", bit(dispctl, 12)},
                                                             {"WIN0", bit(dispctl, 13)},
                                                             {"WIN1", bit(dispctl, 14)},
                                                             {"OBJ window", bit(dispctl, 15)}})});
}

StructuredSection status_section(const ppu::GbaPpu& p) {
    return StructuredSection::make("Status",
                                   {StructuredEntry::field("Scanline", fmt::format("{}", p.vcount & 0xFFu)),
                                    StructuredEntry::field("VCOUNT Compare", fmt::format("{}", p.dispstat >> 8)),
                                    StructuredEntry::field("VCOUNT IRQ", truth(bit(p.dispstat, 5)))});
}

StructuredSection blending_section(const ppu::GbaPpu& p) {
    constexpr std::string_view blend_modes[] = {"None", "Alpha blend", "Brighten", "Darken"};
    // The coefficient fields hold 0 to 31, but the hardware treats values above 16 as 16, so the
    // panel shows the effective figure. BLDALPHA 0x1F08 reads as 8/16 for the first target and
    // 16/16 for the second.
    const unsigned eva = std::min(p.bldalpha & 0x1Fu, 16u);
    const unsigned evb = std::min((p.bldalpha >> 8) & 0x1Fu, 16u);
    const unsigned evy = std::min(p.bldy & 0x1Fu, 16u);
    return StructuredSection::make(
        "Blending", {StructuredEntry::field("Mode", std::string(blend_modes[(p.bldcnt >> 6) & 3u])),
                     StructuredEntry::field("First targets", name_list(p.bldcnt, 6)),
                     StructuredEntry::field("Second targets", name_list(p.bldcnt >> 8, 6)),
                     StructuredEntry::field("Alpha (first / second)", fmt::format("{}/16 \u00B7 {}/16", eva, evb)),
                     StructuredEntry::field("Brightness", fmt::format("{}/16", evy))});
}

// Gathers bit 6 of the four background control registers into one mask, bit k for BGk. With the
// bit set in BG0 and BG2 the mask is 5, listed as "BG0, BG2". It also serves as the cache input of
// the Mosaic section, which then ignores other changes to those registers.
std::uint32_t mosaic_layers(const ppu::GbaPpu& p) {
    std::uint32_t layers = 0;
    for (unsigned k = 0; k < 4; ++k)
        if (bit(p.bgcnt[k], 6)) layers |= 1u << k;
    return layers;
}

StructuredSection mosaic_section(const ppu::GbaPpu& p) {
    // Each nibble stores the block size minus one, so a register of 0x0031 means blocks of 2 × 4
    // pixels, and zero means 1 × 1, which changes nothing in the picture.
    const unsigned m = p.mosaic;
    return StructuredSection::make(
        "Mosaic",
        {StructuredEntry::field("BG blocks", fmt::format("{} \u00D7 {} px", (m & 0xFu) + 1, ((m >> 4) & 0xFu) + 1)),
         StructuredEntry::field("BG enables", name_list(mosaic_layers(p), 4)),
         StructuredEntry::field("OBJ blocks",
                                fmt::format("{} \u00D7 {} px", ((m >> 8) & 0xFu) + 1, ((m >> 12) & 0xFu) + 1))});
}

StructuredSection windows_section(const ppu::GbaPpu& p) {
    const std::uint16_t dispctl = p.dispctl;
    const bool win0 = bit(dispctl, 13);
    const bool win1 = bit(dispctl, 14);
    // The OBJ window is drawn by sprites, so without the OBJ layer it has no shape and counts as
    // disabled.
    const bool obj_window = bit(dispctl, 15) && bit(dispctl, 12);
    struct Window {
        std::string_view label;
        std::uint32_t mask;
        bool enabled;
    };
    // WININ holds WIN0 in its low byte and WIN1 in its high byte; WINOUT holds the outside in its
    // low byte and the OBJ window in its high byte. In each byte bits 0 to 4 enable the layers and
    // bit 5 the colour effects. The outside region has no enable bit of its own: it applies as
    // soon as one of the three windows is on.
    const Window windows[4] = {{"WIN0", p.winin & 0xFFu, win0},
                               {"WIN1", std::uint32_t{p.winin} >> 8, win1},
                               {"OBJ window", std::uint32_t{p.winout} >> 8, obj_window},
                               {"Outside", p.winout & 0xFFu, win0 || win1 ? true : obj_window}};
    StructuredSection window_section = StructuredSection::make("Windows", {});
    for (unsigned w = 0; w < 4; ++w) {
        std::vector<StructuredEntry> rows = {
            StructuredEntry::field("Visible layers", name_list(windows[w].mask, 5)),
            StructuredEntry::field("Color effects", bit(windows[w].mask, 5) ? "Enabled" : "Disabled")};
        // Only WIN0 and WIN1 are rectangles with edge registers, and `winh` and `winv` are read
        // here with just the indices 0 and 1.
        if (w < 2) {
            rows.push_back(StructuredEntry::field("X (end excl.)", span_text(p.winh[w])));
            rows.push_back(StructuredEntry::field("Y (end excl.)", span_text(p.winv[w])));
        }
        window_section.entries.push_back(group(fmt::format("ppu-window-{}", w), std::string(windows[w].label),
                                               windows[w].enabled ? "Enabled" : "Disabled", windows[w].enabled,
                                               std::move(rows)));
    }
    return window_section;
}

// The kind found from the mode decides how the same control register is read, so most rows follow
// from `kind` and not from BGCNT alone.
StructuredEntry background_group(const ppu::GbaPpu& p, unsigned k) {
    const std::uint16_t dispctl = p.dispctl;
    const unsigned mode = dispctl & 7u;
    const std::uint16_t c = p.bgcnt[k];
    const Kind kind = layer_kind(mode, k);
    const std::string_view type = mmio::background_kind_labels[static_cast<unsigned>(kind)];
    const bool enabled = bit(dispctl, 8 + k);
    const unsigned priority = c & 3u;
    std::string dimensions;
    // This bit selects the depth for text layers only; the affine and bitmap cases below overwrite
    // it, since their depth is fixed by the kind or the mode.
    std::string colours = bit(c, 7) ? "8bpp" : "4bpp";
    switch (kind) {
        case Kind::text: {
            constexpr unsigned sizes[4][2] = {{256, 256}, {512, 256}, {256, 512}, {512, 512}};
            // The control register is 16 bits wide, so the shift by 14 leaves 0 to 3 and stays
            // within the table without a mask.
            dimensions = fmt::format("{} \u00D7 {} px", sizes[c >> 14][0], sizes[c >> 14][1]);
            break;
        }
        case Kind::affine: {
            // Affine maps are square and double with each step: 128, 256, 512 or 1024 pixels a
            // side.
            const unsigned side = 128u << (c >> 14);
            dimensions = fmt::format("{} \u00D7 {} px", side, side);
            colours = "8bpp";
            break;
        }
        case Kind::bitmap:
            dimensions = mode == 5 ? "160 \u00D7 128 px" : "240 \u00D7 160 px";
            colours = mode == 4 ? "8bpp" : "15-bit direct color";
            break;
        case Kind::unavailable: dimensions = "N/A"; break;
    }
    std::vector<StructuredEntry> rows = {StructuredEntry::field("Type", std::string(type)),
                                         StructuredEntry::field("Priority", fmt::format("{}", priority)),
                                         StructuredEntry::field("Dimensions", dimensions),
                                         StructuredEntry::field("Colors", colours)};
    if (kind == Kind::bitmap) {
        // Mode 3 fills the memory of both frames with a single picture, so the frame select bit is
        // ignored there. In modes 4 and 5 a set bit gives 0600A000.
        const std::uint32_t frame = mode != 3 && bit(dispctl, 4) ? 0xA000u : 0u;
        rows.push_back(StructuredEntry::field("Framebuffer", fmt::format("{:08X}", 0x06000000u + frame)));
    } else {
        rows.push_back(
            StructuredEntry::field("Tileset base", fmt::format("{:08X}", 0x06000000u + ((c >> 2) & 3u) * 16384u)));
        rows.push_back(
            StructuredEntry::field("Tilemap base", fmt::format("{:08X}", 0x06000000u + ((c >> 8) & 31u) * 2048u)));
    }
    // The scroll registers act on text layers only and hold nine significant bits. Affine layers
    // are positioned by other registers, so showing these offsets for them would mislead.
    if (kind == Kind::text) {
        rows.push_back(StructuredEntry::field("X offset", fmt::format("{}", p.hofs[k] & 0x1FFu)));
        rows.push_back(StructuredEntry::field("Y offset", fmt::format("{}", p.vofs[k] & 0x1FFu)));
    }
    if (kind == Kind::affine)
        rows.push_back(flags({{"Enabled", enabled}, {"Mosaic", bit(c, 6)}, {"Wraparound", bit(c, 13)}}));
    else
        rows.push_back(flags({{"Enabled", enabled}, {"Mosaic", bit(c, 6)}}));
    return group(fmt::format("bg{}", k), fmt::format("BG{}", k),
                 fmt::format("{} \u00B7 {} \u00B7 prio {}", type, dimensions, priority), enabled, std::move(rows));
}

using Inputs = PpuPanelCache::Inputs;

// The sections before the backgrounds, in the order of `PpuPanelCache::sections`, each with the registers it reads.
struct SectionMaker {
    // `inputs` must return whatever `make` reads. A register left out means the cached section
    // stays on screen after that register changes; one too many only costs a rebuild.
    Inputs (*inputs)(const ppu::GbaPpu&);
    StructuredSection (*make)(const ppu::GbaPpu&);
};
constexpr SectionMaker section_makers[] = {
    {[](const ppu::GbaPpu& p) { return Inputs{p.dispctl}; }, &display_section},
    {[](const ppu::GbaPpu& p) { return Inputs{p.dispctl}; }, &layers_section},
    {[](const ppu::GbaPpu& p) {
         // VCOUNT is cut to the byte the section prints, so the key changes just when the shown
         // line can.
         return Inputs{p.vcount & 0xFFu, p.dispstat};
     },
     &status_section},
    {[](const ppu::GbaPpu& p) {
         return Inputs{p.bldcnt, p.bldalpha, p.bldy};
     },
     &blending_section},
    {[](const ppu::GbaPpu& p) {
         return Inputs{p.mosaic, mosaic_layers(p)};
     },
     &mosaic_section},
    {[](const ppu::GbaPpu& p) {
         // The whole DISPCTL is part of the key, so a mode change also rebuilds this section
         // although its text stays the same.
         return Inputs{p.dispctl, p.winin, p.winout, p.winh[0], p.winh[1], p.winv[0], p.winv[1]};
     },
     &windows_section},
};
// `ppu_panel` uses one index for both arrays, so a section added to the table needs a place in the
// cache as well.
static_assert(std::size(section_makers) == std::tuple_size_v<decltype(PpuPanelCache::sections)>);

// Covers what `background_group` reads, with the offsets masked as they are displayed: a write
// that alters only the unused upper bits does not count as a change. For layers that are not text
// the offsets can cause a rebuild with equal content.
Inputs background_inputs(const ppu::GbaPpu& p, unsigned k) {
    return Inputs{p.dispctl, p.bgcnt[k], p.hofs[k] & 0x1FFu, p.vofs[k] & 0x1FFu};
}

}  // namespace

// With a cache, registers are compared first and text is formatted only where they differ; without
// one, the whole panel is built anew. Both paths give the same content as long as the input lists
// match their makers.
StructuredContent ppu_panel(const core::GbaCore& machine, PpuPanelCache* cache) {
    const ppu::GbaPpu& p = machine.ppu;
    StructuredContent content;
    content.sections.reserve(std::size(section_makers) + 1);
    for (std::size_t s = 0; s < std::size(section_makers); ++s) {
        const SectionMaker& maker = section_makers[s];
        if (!cache) {
            content.sections.push_back(maker.make(p));
            continue;
        }
        PpuPanelCache::Section& kept = cache->sections[s];
        const Inputs inputs = maker.inputs(p);
        // An empty slot is tested first, so the first call fills it whatever its stored inputs
        // happen to be. Inputs and section are replaced together and so describe the same state.
        if (!kept.section || kept.inputs != inputs) kept = {inputs, maker.make(p)};
        // A copy goes out and the cache keeps its own, since the caller owns the returned content.
        content.sections.push_back(*kept.section);
    }

    StructuredSection backgrounds = StructuredSection::make("Backgrounds", {});
    backgrounds.entries.reserve(4);
    for (unsigned k = 0; k < 4; ++k) {
        if (!cache) {
            backgrounds.entries.push_back(background_group(p, k));
            continue;
        }
        // Backgrounds are kept one by one, not as a section, so a game that scrolls BG0 on each
        // frame has just that group formatted again and the other three reused.
        PpuPanelCache::Layer& kept = cache->layers[k];
        const Inputs inputs = background_inputs(p, k);
        if (!kept.group || kept.inputs != inputs) kept = {inputs, background_group(p, k)};
        backgrounds.entries.push_back(*kept.group);
    }
    // Added last, after the sections from the table, which is the place the extra one in `reserve`
    // is for.
    content.sections.push_back(std::move(backgrounds));
    return content;
}

}  // namespace zelvo::gba::debug::video
