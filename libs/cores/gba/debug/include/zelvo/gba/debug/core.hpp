#pragma once
// The debugger's build of the GBA core: the core object the player runs behind the debugger's
// operations. The processor, its registers and run control, memory and tracking, the listing,
// the manifest and panels, and the video views (the core is its own video inspector) answer
// here; a run stops on breakpoints, watched events or at the frame's vertical blank.

#include <memory>
#include <string>

#include "zelvo/core-api/forwarding_debug_core.hpp"
#include "zelvo/gba/core/core.hpp"
#include "zelvo/gba/debug/listing.hpp"
#include "zelvo/gba/debug/panels.hpp"
#include "zelvo/gba/debug/video.hpp"

namespace zelvo::gba::debug {

// A run gives up after this many scheduling steps.
inline constexpr std::uint32_t run_step_budget = 1'000'000;

// The core is also its own video inspector.
class GbaDebugCore final : public ForwardingDebugCore<core::GbaCore>, public VideoInspector {
public:
    GbaDebugCore(std::vector<std::uint8_t> rom, SharedString display_name);
    // Takes over a machine already built (and perhaps set up by hand).
    explicit GbaDebugCore(std::unique_ptr<core::GbaCore> machine) : ForwardingDebugCore(std::move(machine)) {}

    // --- DebugCore ---
    std::vector<CpuInfo> processors() const override;
    std::uint32_t pc(std::string_view cpu) const override;
    std::optional<std::uint32_t> fetch_pc(std::string_view cpu) const override;
    void set_pc(std::string_view cpu, std::uint32_t address) override;
    RegisterView registers(std::string_view cpu) const override;
    std::vector<CallFrame> call_stack(std::string_view cpu) const override;
    std::vector<LabeledId> step_targets() const override;
    StopReason run_to_event(std::string_view target) override;
    std::vector<AccessRecord> take_accesses() override;
    std::vector<LabeledId> hook_events() const override;
    void watch_events(std::span<const SharedString> ids) override;
    std::vector<CoreEvent> take_events() override;
    bool set_register(std::string_view cpu, std::string_view name, std::uint32_t value) override;
    std::vector<DisasmLine> disassemble(std::string_view cpu, const DisasmRequest& request) const override;
    void debug_step() override;
    StopReason run_until_break(std::span<const Breakpoint> breakpoints) override;
    WorkspaceLayout manifest() const override;
    std::vector<MmioGroup> mmio_registers() const override;
    std::shared_ptr<const std::vector<MmioGroup>> shared_mmio_registers() const override;
    StructuredContent structured_panel(std::string_view panel, std::optional<std::uint64_t> selected) const override;
    const CartridgePanel& cartridge_panel() const override { return core_->cartridge_panel; }
    void set_cover_art(std::shared_ptr<const Image> cover) override { core_->cartridge_panel.cover = std::move(cover); }
    std::string status_line(std::string_view state) const override;
    std::vector<MemoryRegion> memory_regions() const override;
    std::optional<std::vector<std::uint8_t>> peek_memory(std::string_view region, std::uint32_t address,
                                                         std::size_t length) const override;
    std::optional<std::size_t> peek_memory_into(std::string_view region, std::uint32_t address,
                                                std::span<std::uint8_t> out) const override;
    std::expected<std::uint32_t, TransactionError> bus_read(std::string_view region, std::uint32_t address,
                                                            BusWidth width) override;
    std::expected<void, TransactionError> bus_write(std::string_view region, std::uint32_t address, BusWidth width,
                                                    std::uint32_t value) override;
    void set_access_tracking(TrackingMode mode) override;
    std::size_t patch_memory(std::string_view region, std::uint32_t address,
                             std::span<const std::uint8_t> bytes) override;
    std::string format_address(std::string_view region, std::uint32_t address) const override;
    std::vector<std::uint8_t> access_map(std::string_view region, std::uint32_t address,
                                         std::uint32_t length) const override;
    std::size_t access_map_into(std::string_view region, std::uint32_t address,
                                std::span<std::uint8_t> out) const override;
    std::optional<std::pair<SharedString, std::uint32_t>> last_access() const override;
    const VideoInspector* video() const override { return this; }

    // --- VideoInspector ---
    std::vector<VideoResource> resources() const override;
    std::optional<ResourceKey> resource_hash(const SharedString& id) const override;
    std::optional<PaletteView> palette(const SharedString& id) const override;
    std::optional<TileSheet> tiles(const SharedString& id,
                                   const std::optional<PaletteSelection>& palette) const override;
    std::optional<TilemapView> tilemap(const SharedString& id) const override;
    std::vector<OverlayShape> overlays(const SharedString& id) const override;
    Viewport viewport(const SharedString& id) const override;
    std::optional<std::vector<SpriteCell>> sprites(const SharedString& id) const override;
    std::optional<PixelSource> bitmap(const SharedString& id) const override;

    core::GbaCore& machine() noexcept { return *core_; }

private:
    void state_replaced() override {
        clear_debug_state();
        sprite_cache_ = {};
    }
    // The machine's clearing with the debugger's tracking mode kept.
    void clear_debug_state();
    void restart_at(std::uint32_t address);

    // The execute breakpoints of the current run, kept to spare a run its allocation.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> execute_ranges_;
    // Its data breakpoints as the tracker tests them, likewise.
    std::vector<mmio::WatchRange> watch_ranges_;
    std::uint8_t tracking_ = 0;  // 0 off, 1 last access, 2 last access and per-address flags
    // The disassembly window of the last refresh, asked for again every frame.
    mutable ListingCache listing_cache_;
    mutable MmioCache mmio_cache_;
    mutable video::SpriteCache sprite_cache_;
    mutable DmaPanelCache dma_panel_cache_;
    mutable video::PpuPanelCache ppu_panel_cache_;
};

}  // namespace zelvo::gba::debug
