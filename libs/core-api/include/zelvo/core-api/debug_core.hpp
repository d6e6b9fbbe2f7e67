#pragma once
// The debugger's reach into a core: the fifteen Core operations followed by these 37, in this
// order (17, 28 and 35 each with a second form for a caller that asks every frame). Only the debugger's build of each
// core implements it. An id a core does not know is never an error: the defaults below give the neutral answer of an
// operation a core does not serve (an empty list, none, 0, false, empty text, Unsupported), so a core overrides exactly
// what it offers; what every core must answer itself (its processors, their program counter,
// the run control, the cartridge panel and the status line) has no default. Only the bus
// transactions report errors.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/core.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/core-api/video_inspector.hpp"

namespace zelvo {

class DebugCore : public Core {
public:
    // 1. The processors in a fixed order, the main processor first; at least one.
    virtual std::vector<CpuInfo> processors() const = 0;
    // 2. The address of the next instruction to execute, in the processor's address space.
    virtual std::uint32_t pc(std::string_view cpu) const = 0;
    // 3. The program counter register where it differs from pc (none for most processors).
    virtual std::optional<std::uint32_t> fetch_pc(std::string_view cpu) const;
    // 4. The next step starts at the address.
    virtual void set_pc(std::string_view cpu, std::uint32_t address);
    // 5.
    virtual RegisterView registers(std::string_view cpu) const;
    // 6. Up to request.count lines from request.start.
    virtual std::vector<DisasmLine> disassemble(std::string_view cpu, const DisasmRequest& request) const;
    // 7. SipHash-1-3 (zero keys) of everything disassemble would decode; none means "always decode".
    virtual std::optional<std::uint64_t> code_hash(std::string_view cpu, const DisasmRequest& request) const;
    // 8. The line at request.start, ignoring the count.
    virtual std::optional<DisasmLine> disassemble_one(std::string_view cpu, const DisasmRequest& request) const;
    // 9. "PC" first, then the recorded frames newest first.
    virtual std::vector<CallFrame> call_stack(std::string_view cpu) const;
    // 10. The standard layout for the processors, with the core's own panels added.
    virtual WorkspaceLayout manifest() const;
    // 11. Exactly one instruction of the main processor, recording accesses in the tracking mode; while it waits
    // for an interrupt, until the wait ends or a frame has passed.
    virtual void debug_step() = 0;
    // 12. Until the end of the current frame or a stop.
    virtual StopReason run_until_break(std::span<const Breakpoint> breakpoints) = 0;
    // 13. The ids offered for "run to event".
    virtual std::vector<LabeledId> step_targets() const;
    // 14.
    virtual StopReason run_to_event(std::string_view target);
    // 15. The panel data kept in the core since its creation.
    virtual const CartridgePanel& cartridge_panel() const = 0;
    // 16. Replaces the panel's cover; the only change to the panel after creation.
    virtual void set_cover_art(std::shared_ptr<const Image> cover) = 0;
    // 17.
    virtual std::vector<MmioGroup> mmio_registers() const;
    // 17b. The same answer shared: a core that keeps its answer returns the pointer it returned last while no
    // register changed, so a caller asking every frame compares pointers before contents. By default a new copy
    // of mmio_registers().
    virtual std::shared_ptr<const std::vector<MmioGroup>> shared_mmio_registers() const;
    // 18. The core's graphics views; callers accept none.
    virtual const VideoInspector* video() const;
    // 19. Empty content for a panel the core does not serve.
    virtual StructuredContent structured_panel(std::string_view panel, std::optional<std::uint64_t> selected) const;
    // 20. An empty table for an unknown id.
    virtual TableData table(std::string_view panel) const;
    // 21.
    virtual std::vector<ChannelScope> channel_scopes(std::string_view panel) const;
    // 22. The accesses collected since the last call; the list is empty afterwards.
    virtual std::vector<AccessRecord> take_accesses();
    // 23. The event ids scripts can hook.
    virtual std::vector<LabeledId> hook_events() const;
    // 24. Which event ids are recorded from now on; unknown ids are ignored.
    virtual void watch_events(std::span<const SharedString> ids);
    // 25. The events recorded since the last call, in order; the list is empty afterwards.
    virtual std::vector<CoreEvent> take_events();
    // 26. The state word, " @ " and the main processor's program counter in upper-case hex.
    virtual std::string status_line(std::string_view state) const = 0;
    // 27.
    virtual std::vector<MemoryRegion> memory_regions() const;
    // 28. Up to `length` bytes without side effects, fewer where the region ends; none when the
    // core cannot read the region.
    virtual std::optional<std::vector<std::uint8_t>> peek_memory(std::string_view region, std::uint32_t address,
                                                                 std::size_t length) const;
    // 28b. The same into `out` (as many bytes as it holds): the count read, none when the core cannot read the
    // region. A caller that reads the same range every frame keeps its buffer. By default through peek_memory.
    virtual std::optional<std::size_t> peek_memory_into(std::string_view region, std::uint32_t address,
                                                        std::span<std::uint8_t> out) const;
    // 29, 30. A real bus transaction with all its side effects.
    virtual std::expected<std::uint32_t, TransactionError> bus_read(std::string_view region, std::uint32_t address,
                                                                    BusWidth width);
    virtual std::expected<void, TransactionError> bus_write(std::string_view region, std::uint32_t address,
                                                            BusWidth width, std::uint32_t value);
    // 31. The mode for the next step or run.
    virtual void set_access_tracking(TrackingMode mode);
    // 32. Bytes copied into a writable region's backing memory, clipped at its end.
    virtual std::size_t patch_memory(std::string_view region, std::uint32_t address,
                                     std::span<const std::uint8_t> bytes);
    // 33. The name matched ignoring ASCII case; true when written.
    virtual bool set_register(std::string_view cpu, std::string_view name, std::uint32_t value);
    // 34. The address text the memory view shows for the region.
    virtual std::string format_address(std::string_view region, std::uint32_t address) const;
    // 34b. The region's address that format_address shows as this text (either case, separators optional where
    // it writes them); none for a text it never shows. By default the inverse of the default format, hexadecimal.
    virtual std::optional<std::uint32_t> parse_address(std::string_view region, std::string_view text) const;
    // 35. One access-map flag per address of the range.
    virtual std::vector<std::uint8_t> access_map(std::string_view region, std::uint32_t address,
                                                 std::uint32_t length) const;
    // 35b. The same into `out` (one flag per byte it holds): the count written. By default through access_map.
    virtual std::size_t access_map_into(std::string_view region, std::uint32_t address,
                                        std::span<std::uint8_t> out) const;
    // 36. The region and address of the most recent recorded access.
    virtual std::optional<std::pair<SharedString, std::uint32_t>> last_access() const;
    // 37. The hardware register at a bus address; empty when there is none.
    virtual std::string register_name_at(std::uint32_t address) const;
};

// What the debugger reports when a core exposes no processor.
inline constexpr std::string_view no_processor_message = "a DebugCore must expose at least one processor";

}  // namespace zelvo
