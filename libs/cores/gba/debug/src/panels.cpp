// The manifest, the MMIO register list and the "dma" panel of the GBA debugger core.

#include "zelvo/gba/debug/panels.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"
#include "zelvo/gba/dma/dma.hpp"

namespace zelvo::gba::debug {

namespace {

using models::debugger::format_hex;
using models::workspace::Composition;
using models::workspace::Dock;
using models::workspace::ManifestResult;
using models::workspace::PanelDecl;
using models::workspace::PanelKind;
using models::workspace::Placement;
using models::workspace::WorkspaceDecl;
using models::workspace::WorkspaceIcon;
using PanelId = PanelKind::Id;

// The core declares every panel it edits, so a failed edit is a fault of the program.
void shipped(const ManifestResult& result) {
    // An empty result passes silently, and one holding an error ends the program with the message
    // inside it. Routing each edit of the layout through here means a misspelt panel id shows up
    // the first time the manifest is built, not as a panel quietly left out.
    if (!result) fatal(fmt::format("shipped panel id: {}", result.error().message));
}

PanelDecl video_panel(std::string_view id, std::string_view title, PanelId kind, Dock dock, bool live) {
    return PanelDecl::tag_workspace(PanelDecl::make(id, title, PanelKind::of(kind), dock, live), "video");
}

}  // namespace

// Starts from the standard layout and edits it in place, so the order of the calls matters: an
// insert names a neighbour that must already be there. "tileset" goes in before "memory", then
// "tilemap" after "tileset" and "sprites" after "tilemap", which gives tileset, tilemap, sprites,
// memory. Moving one of these calls ahead of the one that adds its neighbour makes `shipped` stop
// the program.
WorkspaceLayout gba_manifest(std::span<const CpuInfo> processors) {
    WorkspaceLayout layout = models::workspace::standard_layout(processors);
    layout.name = SharedString("GBA");
    // In the CPU workspace the screen follows the memory view in the main area.
    shipped(layout.check_anchor("framebuffer", "memory"));
    auto screen = layout.panel_mut("framebuffer");
    // The error is wrapped again so that a failed lookup takes the same fatal path as a failed
    // insert. The next statement dereferences `screen` without a further test, so it relies on
    // `shipped` not returning here.
    if (!screen) shipped(std::unexpected(screen.error()));
    (*screen)->placements.push_back(Placement{SharedString("cpu"), SharedString("memory"), Dock::Main});
    layout.workspaces.push_back(
        WorkspaceDecl::with_badge(WorkspaceDecl::make("video", "PPU", WorkspaceIcon::Video), "PPU"));
    shipped(layout.insert_panel_after("breakpoints",
                                      video_panel("palette", "Palettes", PanelId::Palette, Dock::Sidebar, false)));
    shipped(layout.insert_panel_before("mmio", video_panel("ppu", "PPU", PanelId::Structured, Dock::Inspector, true)));
    shipped(
        layout.insert_panel_before("memory", video_panel("tileset", "Tileset", PanelId::Tileset, Dock::Main, false)));
    shipped(
        layout.insert_panel_after("tileset", video_panel("tilemap", "Tilemap", PanelId::Tilemap, Dock::Main, false)));
    shipped(
        layout.insert_panel_after("tilemap", video_panel("sprites", "Sprites", PanelId::Sprites, Dock::Main, false)));
    layout.compositions.push_back(Composition::make("video", "tileset", "tilemap", 0));
    layout.compositions.push_back(Composition::make("video", "sprites", "framebuffer", 0));
    PanelDecl dma = PanelDecl::make("dma", "DMA", PanelKind::of(PanelId::Structured), Dock::Inspector, false);
    // Tagging twice puts the one panel into both workspaces, since DMA matters to someone
    // following the CPU as well as to someone following the picture. The "video" tag names the
    // workspace added above.
    dma = PanelDecl::tag_workspace(PanelDecl::tag_workspace(std::move(dma), "cpu"), "video");
    shipped(layout.insert_panel_after("mmio", std::move(dma)));
    layout.compositions.push_back(Composition::make("cpu", "memory", "framebuffer", 1));
    return layout;
}

// Cuts a register value into one row per field, lowest bit first whatever order the description
// lists them in. For value 0x1A00, a number field at offset 8 with width 4 gives raw 0xA, the text
// "0xA" and the bits "[8:11]".
std::vector<MmioField> field_rows(std::span<const mmio::IoField> fields, std::uint32_t value) {
    std::vector<const mmio::IoField*> order;
    order.reserve(fields.size());
    for (const mmio::IoField& f : fields) order.push_back(&f);
    // Sorting pointers leaves the description's own array alone, and the stable sort keeps fields
    // with the same offset in their described order.
    std::stable_sort(order.begin(), order.end(),
                     [](const mmio::IoField* a, const mmio::IoField* b) { return a->offset < b->offset; });
    std::vector<MmioField> rows;
    rows.reserve(order.size());
    for (const mmio::IoField* f : order) {
        // Shifting a 32-bit one by 32 is undefined in C++, so a field of full width gets its mask
        // as a constant.
        const std::uint32_t mask = f->width >= 32 ? 0xFFFFFFFFu : (1u << f->width) - 1u;
        const std::uint32_t raw = (value >> f->offset) & mask;
        std::string text;
        switch (f->kind) {
            case mmio::FieldKind::flag: text = raw != 0 ? "on" : "off"; break;
            case mmio::FieldKind::number: text = fmt::format("0x{:X}", raw); break;
            case mmio::FieldKind::enumeration: {
                // The hex text is the fallback: a value without a label in the enumeration still
                // shows as a number. The first matching label wins. A field of this kind must have
                // its `enumeration` pointer set, since it is followed without a test.
                text = fmt::format("0x{:X}", raw);
                for (const mmio::EnumValue& e : f->enumeration->values) {
                    if (e.value == raw) {
                        text = std::string(e.label);
                        break;
                    }
                }
                break;
            }
        }
        const std::string bits = f->width == 1 ? fmt::format("[{}]", f->offset)
                                               : fmt::format("[{}:{}]", f->offset, f->offset + f->width - 1);
        rows.push_back(MmioField{
            {}, SharedString(f->name), SharedString(bits), SharedString(text), raw, f->kind == mmio::FieldKind::flag});
    }
    return rows;
}

namespace {

MmioRow row_of(const mmio::IoRegister& reg, std::uint32_t value) {
    const mmio::RegisterDescription d = reg.describe();
    // The row key is built from the address, so it stays the same while the value changes: a
    // register at 0x04000000 has the key "gba.mmio.04000000".
    return MmioRow{field_rows(d.fields, value),
                   SharedString(fmt::format("gba.mmio.{:08X}", d.address)),
                   SharedString(d.name),
                   SharedString(fmt::format("{:08X}", d.address)),
                   value,
                   false,
                   d.width,
                   0};
}

// Walks the registers in the list's order: each with the group and the row it takes there.
template <class Visit>
void lay_out(const core::GbaCore& machine, std::vector<MmioGroup>& groups, Visit&& visit) {
    // Groups appear in the order in which the address walk first meets their name, and a later
    // register of the same group joins it even when other groups lie between.
    const auto registers = machine.bus.registers();
    // The bus's ranges are in address order; handlers without a register are skipped.
    for (const mmio::MappedRange& range : machine.bus.ranges()) {
        if (range.register_index < 0) continue;
        const mmio::IoRegister& reg = registers[static_cast<std::size_t>(range.register_index)];
        const std::string_view name = reg.describe().group;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const MmioGroup& g) { return g.name == name; });
        if (group == groups.end()) {
            groups.push_back(MmioGroup{SharedString(name), {}});
            // `push_back` may move the vector's storage, which would leave the old iterator
            // dangling, so it is taken afresh from the end.
            group = groups.end() - 1;
        }
        // Read once and used for both the visitor and the row, so a cache slot and the text it
        // stands for start from the same value.
        const std::uint32_t value = reg.raw();
        // The visitor runs before the row is appended, so the current row count is exactly the
        // index the new row will get. Calling it after the append would make each index one too
        // high.
        visit(reg, static_cast<std::uint32_t>(group - groups.begin()), static_cast<std::uint32_t>(group->rows.size()),
              value);
        group->rows.push_back(row_of(reg, value));
    }
}

}  // namespace

std::vector<MmioGroup> mmio_registers(const core::GbaCore& machine) {
    std::vector<MmioGroup> groups;
    lay_out(machine, groups, [](const mmio::IoRegister&, std::uint32_t, std::uint32_t, std::uint32_t) {});
    return groups;
}

// Keeps a master copy in `groups_` and hands out snapshots from two alternating answers. A pointer
// already given out keeps its content while its holder keeps it, because an answer is rewritten
// only when the cache is its sole owner. With no value changed, the same pointer comes back.
std::shared_ptr<const std::vector<MmioGroup>> MmioCache::answer(const core::GbaCore& machine) {
    if (slots_.empty()) {
        groups_.clear();
        lay_out(machine, groups_,
                [&](const mmio::IoRegister& reg, std::uint32_t group, std::uint32_t row, std::uint32_t value) {
                    // The slot keeps the register's address, and later calls read through it
                    // without looking at `machine`. The cache therefore belongs to the machine it
                    // was filled from, whose registers must stay in place.
                    slots_.push_back({&reg, group, row, value, 0});
                });
        ++serial_;
    } else {
        bool changed = false;
        for (Slot& slot : slots_) {
            const std::uint32_t value = slot.reg->raw();
            if (value == slot.value) continue;
            // The serial rises at most once per call, at the first difference found, so the rows
            // that changed together carry the same number.
            if (!changed) ++serial_;
            changed = true;
            slot.value = value;
            slot.changed = serial_;
            // Group and row positions are fixed by the first fill, so only this row is formatted
            // again and the indices in the other slots stay valid.
            groups_[slot.group].rows[slot.row] = row_of(*slot.reg, value);
        }
    }
    Answer& latest = answers_[latest_];
    if (latest.groups && latest.serial == serial_) return latest.groups;
    // The answer not given out last is the one to update, since the caller may well still be
    // holding the latest.
    Answer& next = answers_[1 - latest_];
    if (next.groups && next.groups.use_count() == 1) {
        // Nobody holds this answer any more: only the rows formatted since it was made are copied in.
        for (const Slot& slot : slots_)
            if (slot.changed > next.serial)
                (*next.groups)[slot.group].rows[slot.row] = groups_[slot.group].rows[slot.row];
    } else {
        next.groups = std::make_shared<std::vector<MmioGroup>>(groups_);
    }
    next.serial = serial_;
    latest_ = 1 - latest_;
    return next.groups;
}

namespace {

// Turns one channel's four registers into a group. Control 0xA440, for example, reads as enabled,
// 32-bit, HBlank start, source Increment and destination Fixed. The result depends only on the
// registers and the channel number, which is what lets `dma_panel` keep it.
StructuredEntry dma_channel_group(const dma::DmaUnit& unit, unsigned j) {
    constexpr std::string_view steps[] = {"Increment", "Decrement", "Fixed", "Prohibited"};
    constexpr std::string_view destination_steps[] = {"Increment", "Decrement", "Fixed", "Increment / reload"};
    constexpr std::string_view timing_3[] = {"Prohibited", "Sound FIFO", "Sound FIFO", "TODO ???"};
    const std::uint16_t control = unit.cnt_h[j];
    const std::string source = format_hex(unit.sad[j] & 0x0FFFFFFFu, 32);
    const std::string destination = format_hex(unit.dad[j] & 0x0FFFFFFFu, 32);
    const std::uint32_t units = dma::unit_count(j, unit.cnt_l[j]);
    const std::string_view size = (control & 0x0400u) != 0 ? "32-bit" : "16-bit";
    const unsigned timing = (control >> 12) & 3u;
    const std::string_view start = timing == 0   ? "Immediate"
                                   : timing == 1 ? "VBlank"
                                   : timing == 2 ? "HBlank"
                                                 : timing_3[j];
    const bool on = (control & 0x8000u) != 0;
    std::vector<StructuredEntry> entries;
    entries.push_back(StructuredEntry::field("Source", source));
    entries.push_back(StructuredEntry::field("Destination", destination));
    entries.push_back(StructuredEntry::field("Source step", std::string(steps[(control >> 7) & 3u])));
    entries.push_back(StructuredEntry::field("Destination step", std::string(destination_steps[(control >> 5) & 3u])));
    entries.push_back(StructuredEntry::field("Transfer size", std::string(size)));
    entries.push_back(StructuredEntry::field("Start timing", std::string(start)));
    entries.push_back(
        StructuredEntry::field("Unit count", fmt::format("{} ({})", units, format_hex(unit.cnt_l[j], 16))));
    entries.push_back(StructuredEntry::field("Control", format_hex(control, 16)));
    models::debugger::entry::Flags flags;
    flags.flags.push_back({SharedString("Enabled"), on});
    flags.flags.push_back({SharedString("Repeat"), (control & 0x0200u) != 0});
    flags.flags.push_back({SharedString("IRQ"), (control & 0x4000u) != 0});
    // The entry is shown for channel 3 alone, as only that channel has this control bit.
    if (j == 3) flags.flags.push_back({SharedString("Game Pak DRQ"), (control & 0x0800u) != 0});
    entries.push_back(StructuredEntry{std::move(flags)});
    models::debugger::entry::Group group{
        std::move(entries), SharedString(fmt::format("dma-{}", j)), SharedString(fmt::format("Channel {}", j)),
        SharedString(fmt::format("{} -> {}  {} x {}  {}", source, destination, units, size, start)), on};
    return StructuredEntry{std::move(group)};
}

}  // namespace

StructuredContent dma_panel(const core::GbaCore& machine, DmaPanelCache* cache) {
    const dma::DmaUnit& unit = machine.dma;
    StructuredSection section;
    section.entries.reserve(4);
    unsigned enabled = 0;
    for (unsigned j = 0; j < 4; ++j) {
        // Counted from the live registers in both paths, so the total is right even when a kept
        // group is reused.
        enabled += (unit.cnt_h[j] & 0x8000u) != 0 ? 1 : 0;
        if (!cache) {
            section.entries.push_back(dma_channel_group(unit, j));
            continue;
        }
        DmaPanelCache::Channel& kept = cache->channels[j];
        // These are the four registers `dma_channel_group` reads. If it comes to show something
        // else, that has to be compared and stored here too, or the panel will keep showing old
        // text.
        if (!kept.group || kept.sad != unit.sad[j] || kept.dad != unit.dad[j] || kept.cnt_l != unit.cnt_l[j] ||
            kept.cnt_h != unit.cnt_h[j]) {
            kept = {unit.sad[j], unit.dad[j], unit.cnt_l[j], unit.cnt_h[j], dma_channel_group(unit, j)};
        }
        // The group is copied, not moved, because the cache needs its own for the next call.
        section.entries.push_back(*kept.group);
    }
    StructuredContent content;
    content.sections.push_back(std::move(section));
    if (!cache) {
        content.summary = SharedString(fmt::format("{} enabled", enabled));
    } else {
        // The text is formatted again only when the count differs from the one it was made for.
        if (cache->enabled != enabled) {
            cache->summary = SharedString(fmt::format("{} enabled", enabled));
            cache->enabled = enabled;
        }
        content.summary = cache->summary;
    }
    return content;
}

}  // namespace zelvo::gba::debug
