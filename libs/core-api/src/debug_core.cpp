// The neutral answers of the debugger operations a core does not serve.

#include "zelvo/core-api/debug_core.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zelvo {

// None stands for "no such counter"; a number could not, since 0 is a possible address.
std::optional<std::uint32_t> DebugCore::fetch_pc(std::string_view) const { return std::nullopt; }
void DebugCore::set_pc(std::string_view, std::uint32_t) {}
RegisterView DebugCore::registers(std::string_view) const { return RegisterView::make(); }
std::vector<DisasmLine> DebugCore::disassemble(std::string_view, const DisasmRequest&) const { return {}; }
std::optional<std::uint64_t> DebugCore::code_hash(std::string_view, const DisasmRequest&) const { return std::nullopt; }

// Copies the request with its count forced to one and takes the first line that disassemble
// returns. With the default disassemble, which returns an empty list, the answer is none.
std::optional<DisasmLine> DebugCore::disassemble_one(std::string_view cpu, const DisasmRequest& request) const {
    DisasmRequest one = request;
    one.count = 1;
    auto lines = disassemble(cpu, one);
    // front() on an empty vector is undefined, so an empty answer must leave here.
    if (lines.empty()) return std::nullopt;
    return std::move(lines.front());
}

std::vector<CallFrame> DebugCore::call_stack(std::string_view) const { return {}; }

// The layout is worked out from the processor list on each call, so it follows what processors()
// reports at that moment.
WorkspaceLayout DebugCore::manifest() const {
    const auto cpus = processors();
    return models::workspace::standard_layout(cpus);
}

std::vector<LabeledId> DebugCore::step_targets() const { return {}; }
StopReason DebugCore::run_to_event(std::string_view) { return StopReason::Unsupported; }
std::vector<MmioGroup> DebugCore::mmio_registers() const { return {}; }
// Each call wraps a fresh result of mmio_registers in a new shared object. Two calls therefore
// give different pointers even when the contents are equal.
std::shared_ptr<const std::vector<MmioGroup>> DebugCore::shared_mmio_registers() const {
    return std::make_shared<const std::vector<MmioGroup>>(mmio_registers());
}
const VideoInspector* DebugCore::video() const { return nullptr; }
StructuredContent DebugCore::structured_panel(std::string_view, std::optional<std::uint64_t>) const { return {}; }
TableData DebugCore::table(std::string_view) const { return {}; }
std::vector<ChannelScope> DebugCore::channel_scopes(std::string_view) const { return {}; }
std::vector<AccessRecord> DebugCore::take_accesses() { return {}; }
std::vector<LabeledId> DebugCore::hook_events() const { return {}; }
void DebugCore::watch_events(std::span<const SharedString>) {}
std::vector<CoreEvent> DebugCore::take_events() { return {}; }
std::vector<MemoryRegion> DebugCore::memory_regions() const { return {}; }

// None, unlike an empty vector, lets peek_memory_into tell a refused read from one that yielded no
// bytes.
std::optional<std::vector<std::uint8_t>> DebugCore::peek_memory(std::string_view, std::uint32_t, std::size_t) const {
    return std::nullopt;
}

// Reads through peek_memory into a temporary vector and copies from there. The result is the
// number of bytes written, and a refused read leaves the buffer untouched.
std::optional<std::size_t> DebugCore::peek_memory_into(std::string_view region, std::uint32_t address,
                                                       std::span<std::uint8_t> out) const {
    const std::optional<std::vector<std::uint8_t>> bytes = peek_memory(region, address, out.size());
    if (!bytes) return std::nullopt;
    // The answer may be shorter or longer than the buffer. With 10 bytes for a buffer of 16 the
    // result is 10 and the last six places keep their old contents; with 20 bytes the copy stops
    // at 16.
    const std::size_t n = std::min(bytes->size(), out.size());
    std::copy_n(bytes->begin(), n, out.begin());
    return n;
}

// The refusal travels as an error because any 32-bit number could be a real value on the bus.
std::expected<std::uint32_t, TransactionError> DebugCore::bus_read(std::string_view, std::uint32_t, BusWidth) {
    return std::unexpected(TransactionError::unsupported());
}

std::expected<void, TransactionError> DebugCore::bus_write(std::string_view, std::uint32_t, BusWidth, std::uint32_t) {
    return std::unexpected(TransactionError::unsupported());
}

void DebugCore::set_access_tracking(TrackingMode) {}
std::size_t DebugCore::patch_memory(std::string_view, std::uint32_t, std::span<const std::uint8_t>) { return 0; }
bool DebugCore::set_register(std::string_view, std::string_view, std::uint32_t) { return false; }
// Upper-case hex without prefix or padding: 0x7E10 becomes "7E10" and 0 becomes "0". The default
// parse_address reads this form back.
std::string DebugCore::format_address(std::string_view, std::uint32_t address) const {
    return fmt::format("{:X}", address);
}
// Reads plain hex in either case, so "7e10" gives 32272. A prefix such as "0x", a sign, a blank or
// empty text gives none.
std::optional<std::uint32_t> DebugCore::parse_address(std::string_view, std::string_view text) const {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Testing after each digit keeps the 64-bit value from overflowing: it is at most
        // 0xFFFFFFFF before the next multiplication. "100000000" is refused at its ninth digit,
        // while extra leading zeros do no harm.
        if (value > 0xFFFF'FFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}
std::vector<std::uint8_t> DebugCore::access_map(std::string_view, std::uint32_t, std::uint32_t) const { return {}; }
// Works like peek_memory_into, but an unserved region shows as a count of 0 because access_map has
// no separate refusal.
std::size_t DebugCore::access_map_into(std::string_view region, std::uint32_t address,
                                       std::span<std::uint8_t> out) const {
    const std::vector<std::uint8_t> flags = access_map(region, address, static_cast<std::uint32_t>(out.size()));
    const std::size_t n = std::min(flags.size(), out.size());
    std::copy_n(flags.begin(), n, out.begin());
    return n;
}
std::optional<std::pair<SharedString, std::uint32_t>> DebugCore::last_access() const { return std::nullopt; }
std::string DebugCore::register_name_at(std::uint32_t) const { return {}; }

}  // namespace zelvo
