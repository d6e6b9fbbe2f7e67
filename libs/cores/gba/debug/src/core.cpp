/*
 * Presents one emulated machine to the debugger. The constructor builds the machine and hands it
 * to the forwarding base, and the methods here read it through core_. Queries are passed to free
 * functions that build listings, panels and video views from the machine's current state, while
 * debug_step moves the machine on. Listings, register groups, panels and sprites also get a cache
 * kept in this object, so repeated queries can reuse earlier work even though the methods are
 * const.
 */
#include "zelvo/gba/debug/core.hpp"

#include <fmt/format.h>

#include "zelvo/gba/debug/listing.hpp"
#include "zelvo/gba/debug/panels.hpp"
#include "zelvo/gba/debug/video.hpp"

namespace zelvo::gba::debug {

namespace {
constexpr std::string_view processor_id = "gba.arm7tdmi";
constexpr std::string_view bus_region = "gba.bus";
}  // namespace

GbaDebugCore::GbaDebugCore(std::vector<std::uint8_t> rom, SharedString display_name)
    : ForwardingDebugCore(core::GbaCore::create(std::move(rom), std::move(display_name))) {}

std::vector<CpuInfo> GbaDebugCore::processors() const {
    return {CpuInfo::with_modes(CpuInfo::make(processor_id, "ARM7TDMI", bus_region),
                                {LabeledId::make("arm", "ARM"), LabeledId::make("thumb", "Thumb")})};
}

// The instruction in the execute stage; r15 runs ahead of it.
std::uint32_t GbaDebugCore::pc(std::string_view cpu) const {
    // An unknown processor id yields 0, which is also a valid address, whereas fetch_pc tells the
    // two apart with an empty optional.
    return cpu == processor_id ? core_->current_pc_of_pipeline() : 0;
}

std::optional<std::uint32_t> GbaDebugCore::fetch_pc(std::string_view cpu) const {
    if (cpu != processor_id) return std::nullopt;
    return core_->cpu.regs[15];
}

std::vector<DisasmLine> GbaDebugCore::disassemble(std::string_view cpu, const DisasmRequest& request) const {
    return debug::disassemble(*core_, cpu, request, &listing_cache_);
}

void GbaDebugCore::debug_step() {
    core::GbaCore& m = *core_;
    m.resume_breakpoint.reset();
    // The tracking mode travels in the bits from 8 upwards, so mode 2 is passed as 0x200 and the
    // low eight bits stay clear. Without it the run would not be told the mode chosen in
    // set_access_tracking.
    m.begin_run(std::uint32_t{tracking_} << 8);
    // Ticks until one instruction has executed.
    while ((m.tick() & core::tick_instruction) == 0) {}
}

WorkspaceLayout GbaDebugCore::manifest() const {
    const auto cpus = processors();
    return gba_manifest(cpus);
}

std::vector<MmioGroup> GbaDebugCore::mmio_registers() const { return debug::mmio_registers(*core_); }
std::shared_ptr<const std::vector<MmioGroup>> GbaDebugCore::shared_mmio_registers() const {
    return mmio_cache_.answer(*core_);
}

StructuredContent GbaDebugCore::structured_panel(std::string_view panel, std::optional<std::uint64_t>) const {
    // Each panel has its own cache, so switching between the two does not displace the other's
    // content. An unknown panel name gives empty content, and the unnamed second argument has no
    // influence.
    if (panel == "dma") return dma_panel(*core_, &dma_panel_cache_);
    if (panel == "ppu") return video::ppu_panel(*core_, &ppu_panel_cache_);
    return {};
}

std::vector<VideoResource> GbaDebugCore::resources() const { return video::resources(); }
std::optional<ResourceKey> GbaDebugCore::resource_hash(const SharedString& id) const {
    return video::resource_hash(*core_, id);
}
std::optional<PaletteView> GbaDebugCore::palette(const SharedString& id) const { return video::palette(*core_, id); }
std::optional<TileSheet> GbaDebugCore::tiles(const SharedString& id,
                                             const std::optional<PaletteSelection>& selection) const {
    return video::tiles(*core_, id, selection);
}
std::optional<TilemapView> GbaDebugCore::tilemap(const SharedString& id) const { return video::tilemap(*core_, id); }
std::vector<OverlayShape> GbaDebugCore::overlays(const SharedString& id) const { return video::overlays(*core_, id); }
Viewport GbaDebugCore::viewport(const SharedString& id) const { return video::viewport(*core_, id); }
std::optional<std::vector<SpriteCell>> GbaDebugCore::sprites(const SharedString& id) const {
    return video::sprites(*core_, id, &sprite_cache_);
}
std::optional<PixelSource> GbaDebugCore::bitmap(const SharedString& id) const { return video::bitmap(*core_, id); }

std::string GbaDebugCore::status_line(std::string_view state) const {
    return fmt::format("{} @ {:08X}", state, core_->current_pc_of_pipeline());
}

}  // namespace zelvo::gba::debug
