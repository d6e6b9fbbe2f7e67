#pragma once
// The Game Boy Advance behind the Core interface: one object that owns the bus with its memories
// and registers, the picture unit, the GamePak, the event heap and clock, the DMA unit, the
// interrupt registers and the ARM7TDMI, plus the small state the debugger's operations read. One
// tick is one processor step followed by the video events that fell due. There is no audio, no
// timer counting and no halt state; the BIOS boot code is not run (execution starts at the
// cartridge entry in System mode).

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvo/common/range_index.hpp"
#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/core.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/core-api/records.hpp"
#include "zelvo/core-api/savestate.hpp"
#include "zelvo/gba/core/core_bus.hpp"
#include "zelvo/gba/cpu/arm7.hpp"
#include "zelvo/gba/dma/dma.hpp"
#include "zelvo/gba/dma/system_bus.hpp"
#include "zelvo/gba/gamepak/gamepak.hpp"
#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/ppu/ppu.hpp"
#include "zelvo/gba/scheduler/scheduler.hpp"

namespace zelvo::gba::core {

// What one tick did: bit 0 the decode slot held an instruction when the tick began; bit 8 a
// vblank event was handled; bit 16 + k an event of kind k was handled.
using TickStatus = std::uint32_t;
inline constexpr TickStatus tick_instruction = 1u << 0;
inline constexpr TickStatus tick_vblank = 1u << 8;
constexpr TickStatus tick_event(unsigned kind) noexcept { return 1u << (16 + kind); }

inline constexpr std::uint32_t screen_width = ppu::screen_width;
inline constexpr std::uint32_t screen_height = ppu::screen_height;

// One recorded call. `kind` is "BL ARM", "BX call", "BL Thumb", "SWI" or "UND".
struct CallStackEntry {
    std::string_view kind;
    std::uint32_t caller = 0;          // address of the call instruction
    std::uint32_t target = 0;          // r15 after the step (the next fetch address)
    std::uint32_t return_address = 0;  // caller + 4 (ARM) or + 2 (Thumb)
    std::uint32_t cpsr = 0;            // before the call
    std::uint32_t sp = 0;              // r13 before the call
    friend bool operator==(const CallStackEntry&, const CallStackEntry&) = default;
};
inline constexpr std::size_t call_stack_capacity = 512;

// The watch-mask bit of each video event kind.
inline constexpr std::uint32_t watch_hblank = 1, watch_scanline = 2, watch_vblank = 4, watch_vblank_end = 8;

// The cartridge facts of a GBA ROM without building a core (the factory's inspection).
CartridgeInfo cartridge_info_of(std::span<const std::uint8_t> rom);

class GbaCore final : public Core {
public:
    static constexpr std::uint16_t keyinput_released = 0x3FF;

    // Takes the ROM bytes; never fails, whatever the ROM's length (a short ROM reads 0 past its
    // end). The machine is at its power-on state afterwards.
    GbaCore(std::vector<std::uint8_t> rom, SharedString display_name, std::shared_ptr<const Image> cover = nullptr);
    static std::unique_ptr<GbaCore> create(std::vector<std::uint8_t> rom, SharedString display_name,
                                           std::shared_ptr<const Image> cover = nullptr) {
        return std::make_unique<GbaCore>(std::move(rom), std::move(display_name), std::move(cover));
    }
    // The bus holds pointers into the object.
    GbaCore(const GbaCore&) = delete;
    GbaCore& operator=(const GbaCore&) = delete;

    // Memories and registers to their power-on state; ROM, save RAM and the debugger's settings stay.
    void power_on();
    // One processor step and the video events that fell due.
    TickStatus tick();
    // Before every run: collected accesses and events emptied, the run mode taken.
    void begin_run(std::uint32_t mode);
    // Forgets every debugger-facing record (after reset, a load, a moved pc or written memory).
    void clear_debug_state();
    std::uint32_t current_pc_of_pipeline() const noexcept { return cpu.current_pc(); }

    // Execute-breakpoint ranges, first to last address (none when first > last).
    using PcRange = std::pair<std::uint32_t, std::uint32_t>;
    // A debugger's data breakpoints: shown the data accesses of one step (the processor's, as
    // the per-step list of run-mode bit 0 holds them) and the pc the step showed; true stops
    // the run after that step.
    class AccessFilter {
    public:
        virtual ~AccessFilter() = default;
        virtual bool matched(std::span<const mmio::BusAccess> accesses, std::uint32_t pc) = 0;
    };
    struct BreakRun {
        std::uint64_t steps;
        TickStatus status;  // the events of the last ticks, as `tick` reports them (bit 0 unset)
        bool at_break;      // it stopped before a step whose pc lies in a range
        bool at_access;     // the filter matched the last step's accesses
    };
    // Ticks as `run_frame` takes them until, in this order, the filter matched a step's accesses
    // (only with run-mode bit 0 and a filter), a watched event or the vertical blank was handled,
    // the pc the next step would show (`current_pc_of_pipeline`, looked at before the first step
    // too) lies in one of `ranges`, or `max_steps` steps ran. The processor's run loop takes the
    // steps, so a debugger's run keeps the player's speed.
    BreakRun run_to_break(std::span<const PcRange> ranges, std::uint64_t max_steps, AccessFilter* filter = nullptr);

    // The whole savestate (envelope and payload), and its checked restore; a refused state leaves
    // the core unchanged.
    std::expected<std::vector<std::uint8_t>, SavestateError> write_state();
    std::expected<void, SavestateError> read_state(std::span<const std::uint8_t> bytes);

    // --- Core ---
    void reset() override;
    void step_instruction() override;
    void run_frame() override;
    std::optional<AudioSpec> audio_spec() const override { return std::nullopt; }
    void drain_audio(std::vector<std::int16_t>&) override {}
    void set_button(unsigned port, Button button, bool pressed) override;
    std::vector<ControllerInfo> controllers() const override;
    std::optional<CartridgeInfo> cartridge_info() const override { return cartridge_; }
    SystemInfo system_info() const override;
    FrameView frame() const override;
    std::optional<std::chrono::nanoseconds> frame_interval() const override {
        return std::chrono::nanoseconds(scheduler::frame_interval_ns);
    }
    std::expected<std::vector<std::uint8_t>, SavestateError> save_state() override { return write_state(); }
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t> bytes) override;
    std::optional<std::span<const std::uint8_t>> save_ram() const override { return gamepak.sram(); }
    bool load_save_ram(std::span<const std::uint8_t> bytes) override { return gamepak.load_sram(bytes); }

    // The call-stack ring, oldest entry first.
    std::span<const CallStackEntry> call_stack() const noexcept { return call_stack_; }

    // --- the machine, in this order ---
    mmio::GbaBus bus;  // also holds the debugger's access tracker (bus.access_tracker)
    ppu::GbaPpu ppu;
    gamepak::GamePak gamepak;
    scheduler::EventHeap events;
    std::uint64_t cycles = 0;
    dma::DmaUnit dma;
    std::uint32_t ime = 0;
    std::uint16_t ie = 0;
    std::uint16_t if_ = 0;
    cpu::Arm7 cpu;
    std::uint16_t keyinput = keyinput_released;

    // --- debugger-facing state ---
    CartridgePanel cartridge_panel;
    SharedString display_name;
    std::vector<AccessRecord> tracked_accesses;
    std::uint32_t current_pc = 0;
    std::uint32_t run_mode = 0;
    std::vector<CoreEvent> debug_events;
    std::optional<std::uint32_t> resume_breakpoint;
    std::uint32_t watch_mask = 0;

private:
    // The decode slot and r13, r14, r15, CPSR before a step, in the processor's own layout so a
    // step copies them as two blocks.
    struct Caller {
        std::uint32_t address;
        std::uint32_t opcode;
        std::uint32_t sp;
        std::uint32_t lr;
        std::uint32_t pc;
        std::uint32_t cpsr;
    };
    // The processor's run hooks: the call-stack tracking of an instruction that emptied the
    // pipeline (core.cpp, beside its one user, so the run loop inlines it).
    struct FlushTracker;
    // The same with the execute breakpoints of a debugger's run.
    struct BreakTracker;
    struct WatchTracker;

    TickStatus step_tracked();
    TickStatus events_due(TickStatus status);
    TickStatus step_and_events();
    // Steps until `cycles` reaches `until`, at least one, on the processor's run loop wherever it
    // takes them; each step exactly as a tick takes it, without the events.
    void run_steps(std::uint64_t until);
    // The same, at most `max_steps`, stopping before a step at a pc in `ranges` (at_break) or
    // after one whose accesses the filter matched (at_access).
    struct StepsRun {
        std::uint64_t steps;
        bool at_break;
        bool at_access;
    };
    StepsRun run_steps_to(std::uint64_t until, std::uint64_t max_steps, const RangeIndex& ranges, AccessFilter* filter);
    void track_call(const Caller& caller);
    void push_call(const CallStackEntry& entry);
    // A call the run loop reported, with the CPSR and r13 from before it recovered.
    void push_run_call(std::string_view kind, std::uint32_t address, bool thumb);
    // Whether a return to `pc` took entries off the ring. Most branches land where no entry
    // returns, which the bucket count tells without a search.
    bool pop_returns_to(std::uint32_t pc) { return return_counts_[return_bucket(pc)] != 0 && pop_returns_found(pc); }
    bool pop_returns_found(std::uint32_t pc);
    void record_event(unsigned kind);

    std::vector<CallStackEntry> call_stack_;
    // How many ring entries return into each bucket of addresses: a branch whose target has no
    // entry in its bucket (most branches) is not a return, and the ring is not searched.
    static constexpr std::size_t return_buckets = 256;
    static constexpr std::size_t return_bucket(std::uint32_t address) noexcept {
        return (address >> 1) & (return_buckets - 1);
    }
    std::array<std::uint16_t, return_buckets> return_counts_{};
    CartridgeInfo cartridge_;
    CoreBus system_bus_;
    ppu::VideoEventTargets video_targets_;
    // The execute ranges of the current `run_to_break`, merged once for the run; kept to spare a
    // run its allocation.
    RangeIndex break_index_;
    // Whether that run listed any range, even an empty one: only a run without any takes the
    // steps that test nothing after each.
    bool break_listed_ = false;
};

}  // namespace zelvo::gba::core
