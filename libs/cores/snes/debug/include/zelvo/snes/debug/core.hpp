#pragma once
// The debugger's build of the SNES core: the core object the player runs, with the debugger's
// state beside it (the cartridge panel, the access set and events of the last step or run).
// Processors, program counters, the status line, stepping and the register names answer here;
// a run stops on execute breakpoints of the main processor.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelvo/core-api/forwarding_debug_core.hpp"
#include "zelvo/snes/core/core.hpp"
#include "zelvo/snes/debug/video.hpp"
#include "zelvo/snes/machine/debug_state.hpp"
#include "zelvo/snes/mmio/dma.hpp"

namespace zelvo::snes::debug {

// The DMA panel as last built: each channel's group with the registers it was built from, and the summary with
// the enable bits it counts. The panel is asked every running tick and its registers seldom change, so an
// unchanged channel's group is not formatted again.
struct DmaPanelCache {
    struct Channel {
        snes::mmio::dma::DmaChannel registers;
        bool hdma = false;
        bool active = false;
        std::optional<StructuredEntry> group;
    };
    std::array<Channel, 8> channels;
    std::optional<std::uint8_t> enabled;
    SharedString summary;
};

class SnesDebugCore final : public ForwardingDebugCore<SnesCore> {
public:
    SnesDebugCore(cartridge::SnesCartridge cartridge, std::string display_name);

    // --- DebugCore ---
    std::vector<CpuInfo> processors() const override;
    std::uint32_t pc(std::string_view cpu) const override;
    void debug_step() override;
    StopReason run_until_break(std::span<const Breakpoint> breakpoints) override;
    const CartridgePanel& cartridge_panel() const override { return panel_; }
    void set_cover_art(std::shared_ptr<const Image> cover) override { panel_.cover = std::move(cover); }
    void set_access_tracking(TrackingMode mode) override;
    std::string status_line(std::string_view state) const override;
    std::string register_name_at(std::uint32_t address) const override;

    // --- processor views, call stacks, memory spaces and disassembly ---
    void set_pc(std::string_view cpu, std::uint32_t address) override;
    RegisterView registers(std::string_view cpu) const override;
    bool set_register(std::string_view cpu, std::string_view name, std::uint32_t value) override;
    std::string format_address(std::string_view region, std::uint32_t address) const override;
    std::optional<std::uint32_t> parse_address(std::string_view region, std::string_view text) const override;
    std::optional<std::uint64_t> code_hash(std::string_view cpu, const DisasmRequest& request) const override;
    std::vector<DisasmLine> disassemble(std::string_view cpu, const DisasmRequest& request) const override;
    std::optional<DisasmLine> disassemble_one(std::string_view cpu, const DisasmRequest& request) const override;
    std::vector<CallFrame> call_stack(std::string_view cpu) const override;
    std::vector<MemoryRegion> memory_regions() const override;
    std::optional<std::vector<std::uint8_t>> peek_memory(std::string_view region, std::uint32_t address,
                                                         std::size_t length) const override;
    std::optional<std::size_t> peek_memory_into(std::string_view region, std::uint32_t address,
                                                std::span<std::uint8_t> out) const override;
    std::size_t patch_memory(std::string_view region, std::uint32_t address,
                             std::span<const std::uint8_t> bytes) override;
    std::expected<std::uint32_t, TransactionError> bus_read(std::string_view region, std::uint32_t address,
                                                            BusWidth width) override;
    std::expected<void, TransactionError> bus_write(std::string_view region, std::uint32_t address, BusWidth width,
                                                    std::uint32_t value) override;
    std::vector<std::uint8_t> access_map(std::string_view region, std::uint32_t address,
                                         std::uint32_t length) const override;
    std::size_t access_map_into(std::string_view region, std::uint32_t address,
                                std::span<std::uint8_t> out) const override;
    std::optional<std::pair<SharedString, std::uint32_t>> last_access() const override;
    std::vector<AccessRecord> take_accesses() override;
    // --- Structured panels (src/panels) ---
    StructuredContent structured_panel(std::string_view panel, std::optional<std::uint64_t> selected) const override;
    // "BG1" to "BG4", BG1 as "BG1 / M7" while mode 7 is in force or was on a line of the frame the
    // PPU panel shows; the video views' layer labels too.
    std::string layer_label(unsigned layer) const;
    // --- Run control and events, the MMIO view, the manifest, tables and channel scopes ---
    WorkspaceLayout manifest() const override;
    std::vector<LabeledId> step_targets() const override;
    StopReason run_to_event(std::string_view target) override;
    std::vector<LabeledId> hook_events() const override;
    void watch_events(std::span<const SharedString> ids) override;
    std::vector<CoreEvent> take_events() override;
    // The watched events and the hit records of runs, for the debugger's tests of them.
    const DebugState& debug_state() const noexcept { return state_; }
    std::vector<MmioGroup> mmio_registers() const override;
    std::shared_ptr<const std::vector<MmioGroup>> shared_mmio_registers() const override;
    TableData table(std::string_view panel) const override;
    std::vector<ChannelScope> channel_scopes(std::string_view panel) const override;
    // --- Video inspector (src/video) ---
    const VideoInspector* video() const override;

    SnesMachine& machine() noexcept { return core_->machine(); }

private:
    void state_replaced() override;

    CartridgePanel panel_;
    DebugState state_;
    // A frame boundary that a run passed in the step it stopped after: the next run reports the
    // frame complete before it steps again.
    std::optional<std::uint64_t> unreported_boundary_;
    // The video inspector over the machine, made on the first call of video().
    mutable std::unique_ptr<SnesVideoInspector> video_;
    // The MMIO view as last read, and where each of its rows reads its value: a register whose value has not
    // changed keeps its row (its texts shared, not formatted anew), and the registers' order and groups, which
    // follow the cartridge's coprocessor alone, are found once.
    struct MmioSlot {
        enum class Source : std::uint8_t { Io, Sa1, Spc };
        const void* descriptor = nullptr;
        std::uint32_t group = 0;
        std::uint32_t row = 0;
        std::uint32_t value = 0;
        Source source = Source::Io;
        std::uint64_t changed = 0;  // the view's serial when the row was last formatted
    };
    // The shared answers: the latest one, and the one before it, which is written over for the next answer once
    // no caller holds it any more (then only the rows changed since it was made are copied into it).
    struct MmioAnswer {
        std::shared_ptr<std::vector<MmioGroup>> groups;
        std::uint64_t serial = 0;
    };
    // Reads every register and formats the rows whose value changed; the serial counts on when one did.
    void refresh_mmio_view() const;
    mutable std::vector<MmioSlot> mmio_slots_;
    mutable std::vector<MmioGroup> mmio_groups_;
    mutable std::optional<std::uint8_t> mmio_coprocessor_;  // the coprocessor the slots were laid out for
    mutable std::uint64_t mmio_serial_ = 0;
    mutable std::array<MmioAnswer, 2> mmio_answers_;
    mutable std::size_t mmio_latest_ = 0;  // which of the answers was given last
    mutable DmaPanelCache dma_panel_;
    // The main processor's line at its live program counter as last built, with everything it was built from:
    // the registers, the instruction's bytes and the operand's effective address. The listing asks for it every
    // running tick, and a game waiting for the next frame asks with the same inputs each time.
    struct LiveLineKey {
        std::array<std::uint16_t, 6> words{};  // A, X, Y, D, PC, S
        std::array<std::uint8_t, 5> bytes{};   // DB, PB, P, the emulation flag, the run state
        std::array<std::uint8_t, 4> code{};    // the instruction's bytes
        std::optional<std::array<std::uint32_t, 2>> effective;
        friend bool operator==(const LiveLineKey&, const LiveLineKey&) = default;
    };
    struct LiveLine {
        LiveLineKey key;
        DisasmLine line;
    };
    mutable std::optional<LiveLine> live_line_;
};

}  // namespace zelvo::snes::debug
