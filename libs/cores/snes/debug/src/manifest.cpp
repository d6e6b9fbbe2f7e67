// The SNES manifest as edits of the standard layout. The order of the edits is the panel order
// the debugger shows: an insertion next to an anchor lands directly beside it, so a later
// insertion at the same anchor comes between the two.

#include "zelvo/snes/debug/manifest.hpp"

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug::manifest {

namespace {

using models::workspace::Composition;
using models::workspace::Dock;
using models::workspace::ManifestError;
using models::workspace::ManifestResult;
using models::workspace::PanelDecl;
using models::workspace::PanelKind;
using models::workspace::Placement;
using models::workspace::WorkspaceDecl;
using models::workspace::WorkspaceIcon;
using Kind = PanelKind::Id;

// Every edit names a panel the standard layout declares for these processors.
void shipped(const ManifestResult& result) {
    // A failed edit ends the program here with the lookup's message, so the callers go on without
    // checking anything.
    if (!result) fatal(fmt::format("shipped panel id: {}", result.error().message));
}

enum class Side : std::uint8_t { After, Before };

// One panel as a table row: what it is, the workspaces it is tagged for and the neighbour it is
// inserted beside. The views and the list own nothing, so a spec is meant to be used up within the
// call it is written in.
struct PanelSpec {
    std::string_view id;
    std::string_view title;
    Kind kind;
    Dock dock;
    bool live;
    std::initializer_list<std::string_view> workspaces;
    Side side;
    std::string_view anchor;
};

// Passes the panel through tag_workspace once per workspace, in the order listed. Side and anchor
// are not used here; they matter only to the insertion.
PanelDecl declaration(const PanelSpec& spec) {
    PanelDecl panel = PanelDecl::make(spec.id, spec.title, PanelKind::of(spec.kind), spec.dock, spec.live);
    for (std::string_view w : spec.workspaces) panel = PanelDecl::tag_workspace(std::move(panel), w);
    return panel;
}

// The anchor has to be in the layout already, so a panel must be declared before another one is
// placed beside it.
void insert(WorkspaceLayout& layout, PanelDecl panel, Side side, std::string_view anchor) {
    shipped(side == Side::After ? layout.insert_panel_after(anchor, std::move(panel))
                                : layout.insert_panel_before(anchor, std::move(panel)));
}

void declare(WorkspaceLayout& layout, const PanelSpec& spec) {
    insert(layout, declaration(spec), spec.side, spec.anchor);
}

void tag_all(WorkspaceLayout& layout, std::initializer_list<std::string_view> panels, std::string_view workspace) {
    for (std::string_view p : panels) shipped(tag_panel(layout, p, workspace));
}

// Appended without a lookup: unlike the panel edits, a misspelt workspace or panel id does not
// stop the program here.
void compose(WorkspaceLayout& layout, std::string_view workspace, std::string_view host, std::string_view companion,
             std::uint8_t mode) {
    layout.compositions.push_back(Composition::make(workspace, host, companion, mode));
}

// The group text of a workspace names the register group the MMIO panel lists first there.
WorkspaceDecl workspace(std::string_view id, std::string_view title, WorkspaceIcon icon, std::string_view group) {
    return WorkspaceDecl::with_badge(WorkspaceDecl::make(id, title, icon), group);
}

// Needs the panels build has declared before, since the bitmap is anchored at "sprites". The GSU's
// own panels leave the "cpu" workspace and are tagged for "superfx" instead.
void add_superfx(WorkspaceLayout& layout) {
    declare(layout, {"bitmap", "Bitmap", Kind::Bitmap, Dock::Main, false, {"video"}, Side::After, "sprites"});
    layout.workspaces.push_back(workspace("superfx", "Super FX", WorkspaceIcon::Coprocessor, "GSU"));
    // call_stack returns no rows for the GSU, so its panel would stay empty.
    shipped(layout.remove_panel("cart.gsu.callstack"));
    shipped(layout.remove_panel_from_workspace("cart.gsu", "cpu"));
    shipped(layout.remove_panel_from_workspace("cart.gsu.disasm", "cpu"));
    // "dsp_voices" was put directly before "mmio" earlier, so this panel lands between those two.
    declare(layout,
            {"gsu_state", "GSU State", Kind::Structured, Dock::Inspector, false, {"superfx"}, Side::Before, "mmio"});
    declare(layout, {"gsu_cache", "Code Cache", Kind::Table, Dock::Main, false, {"superfx"}, Side::After, "memory"});
    // Has to follow the declaration of "bitmap", because tagging a panel the layout does not hold
    // is fatal.
    tag_all(layout, {"cart.gsu", "cart.gsu.disasm", "breakpoints", "memory", "bitmap", "log"}, "superfx");
    compose(layout, "superfx", "cart.gsu.disasm", "gsu_cache", 1);
    compose(layout, "superfx", "memory", "mmio", 1);
}

// Works like the Super FX variant, except that the call stack panel is kept and moves along: the
// SA-1 records its calls, and the panel is composed with the disassembly.
void add_sa1(WorkspaceLayout& layout) {
    layout.workspaces.push_back(workspace("sa1", "SA-1", WorkspaceIcon::Coprocessor, "SA-1"));
    shipped(layout.remove_panel_from_workspace("cart.sa1", "cpu"));
    shipped(layout.remove_panel_from_workspace("cart.sa1.disasm", "cpu"));
    shipped(layout.remove_panel_from_workspace("cart.sa1.callstack", "cpu"));
    declare(layout,
            {"sa1_state", "SA-1 State", Kind::Structured, Dock::Inspector, false, {"sa1"}, Side::Before, "mmio"});
    tag_all(layout, {"cart.sa1", "cart.sa1.disasm", "cart.sa1.callstack", "breakpoints", "memory", "log"}, "sa1");
    compose(layout, "sa1", "cart.sa1.disasm", "cart.sa1.callstack", 1);
    compose(layout, "sa1", "memory", "mmio", 1);
}

}  // namespace

// Edits the tags in place through the pointer the lookup returns. Tagging twice leaves one tag and
// counts as success; on an unknown panel the layout is unchanged.
ManifestResult tag_panel(WorkspaceLayout& layout, std::string_view panel, std::string_view workspace) {
    auto found = layout.panel_mut(panel);
    if (!found) return std::unexpected(found.error());
    auto& tags = (*found)->tags;
    for (const auto& t : tags)
        if (t == workspace) return {};
    tags.emplace_back(workspace);
    return {};
}

// Starts from the standard layout, adds the PPU and then the APU workspace, and leaves the
// coprocessor for last because its edits refer to panels declared here. Around "memory" the
// insertions give tileset, tilemap, sprites, audio_scope, channel_scopes, audio_inspector, memory;
// a Super FX cartridge adds bitmap after sprites and gsu_cache after memory.
WorkspaceLayout build(std::span<const CpuInfo> processors, std::uint8_t coprocessor_kind) {
    WorkspaceLayout layout = models::workspace::standard_layout(processors);

    layout.workspaces.push_back(workspace("video", "PPU", WorkspaceIcon::Video, "PPU"));
    declare(layout,
            {"palette", "Palettes", Kind::Palette, Dock::Sidebar, false, {"video"}, Side::After, "breakpoints"});
    declare(layout, {"dma", "DMA", Kind::Structured, Dock::Inspector, false, {"cpu", "video"}, Side::After, "mmio"});
    declare(layout, {"ppu", "PPU", Kind::Structured, Dock::Inspector, false, {"video"}, Side::Before, "mmio"});
    declare(layout, {"tileset", "Tileset", Kind::Tileset, Dock::Main, false, {"video"}, Side::Before, "memory"});
    declare(layout, {"tilemap", "Tilemap", Kind::Tilemap, Dock::Main, false, {"video"}, Side::After, "tileset"});
    declare(layout, {"sprites", "Sprites", Kind::Sprites, Dock::Main, false, {"video"}, Side::After, "tilemap"});

    layout.workspaces.push_back(workspace("sound", "APU", WorkspaceIcon::Audio, "APU"));
    declare(layout, {"audio_scope", "Output", Kind::AudioScope, Dock::Main, true, {"sound"}, Side::Before, "memory"});
    // The inspector shows the voice selected in the voice table.
    PanelDecl inspector = declaration(
        {"audio_inspector", "Audio Inspector", Kind::Structured, Dock::Main, true, {"sound"}, Side::After, {}});
    // The link is just an id at this point; the voice table itself is declared further down.
    // Setting it is why this panel does not go through declare, and why its spec leaves the anchor
    // empty.
    inspector.link = SharedString("dsp_voices");
    insert(layout, std::move(inspector), Side::After, "audio_scope");
    compose(layout, "sound", "audio_scope", "audio_inspector", 2);
    // Shares its anchor with the inspector inserted above and therefore ends up before it:
    // audio_scope, channel_scopes, audio_inspector.
    declare(layout, {"channel_scopes",
                     "Voice Scopes",
                     Kind::ChannelScopes,
                     Dock::Main,
                     true,
                     {"sound"},
                     Side::After,
                     "audio_scope"});
    declare(layout, {"dsp_voices", "DSP Voices", Kind::Table, Dock::Inspector, true, {"sound"}, Side::Before, "mmio"});
    declare(layout, {"dsp_registers",
                     "DSP Registers",
                     Kind::Structured,
                     Dock::Sidebar,
                     true,
                     {"sound"},
                     Side::After,
                     "framebuffer"});

    tag_all(layout, {"apu.spc700", "apu.spc700.disasm", "apu.spc700.callstack", "log"}, "sound");
    // The placement below is appended directly to the panel, past the checks an insertion makes,
    // so its anchor is checked here first.
    shipped(layout.check_anchor("savestates", "mmio"));
    auto savestates = layout.panel_mut("savestates");
    // shipped does not return on an error, which the dereference on the next line relies on.
    if (!savestates) shipped(std::unexpected(savestates.error()));
    (*savestates)->placements.push_back(Placement{SharedString("sound"), SharedString("mmio"), Dock::Inspector});

    compose(layout, "sound", "apu.spc700.disasm", "apu.spc700.callstack", 1);
    compose(layout, "cpu", "memory", "framebuffer", 1);
    compose(layout, "video", "tileset", "tilemap", 0);
    compose(layout, "video", "sprites", "framebuffer", 0);

    // The kind matches at most one of the two, so a layout gets at most one coprocessor workspace.
    if (coprocessor_kind == cartridge::Coprocessor::superfx) add_superfx(layout);
    if (coprocessor_kind == cartridge::Coprocessor::sa1) add_sa1(layout);
    return layout;
}

}  // namespace zelvo::snes::debug::manifest

namespace zelvo::snes::debug {

// The processor list and the kind come from the same cartridge, so the "cart.gsu" or "cart.sa1"
// processor is listed exactly when build edits the panels named after it.
WorkspaceLayout SnesDebugCore::manifest() const {
    const auto cpus = processors();
    return manifest::build(cpus, core_->machine().bus.cartridge.coprocessor.kind);
}

}  // namespace zelvo::snes::debug
