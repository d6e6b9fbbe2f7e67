// Breakpoint entries: parsing the panel's address, the data-kind check, insertion without duplicates and the
// active list.

#include "disasm/breakpoints.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "disasm/cpu_view.hpp"

namespace zelvo::debugger::disasm {
namespace {

// ASCII white space plus the Unicode spaces a pasted address may bring (NBSP, the U+2000 block, ideographic space).
std::size_t space_prefix(std::string_view text) {
    // The bytes are read as unsigned because plain char may be signed, and a lead byte such as
    // 0xC2 would then be negative and match none of the tests.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Each test checks the length before it reads a byte, so an empty or cut-off sequence falls
    // through to 0 instead of reading past the view.
    if (n >= 1 && (p[0] == ' ' || (p[0] >= 0x09 && p[0] <= 0x0D))) return 1;
    if (n >= 2 && p[0] == 0xC2 && (p[1] == 0xA0 || p[1] == 0x85)) return 2;
    if (n >= 3 && p[0] == 0xE1 && p[1] == 0x9A && p[2] == 0x80) return 3;
    if (n >= 3 && p[0] == 0xE2 && p[1] == 0x80 &&
        ((p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF)) {
        return 3;
    }
    if (n >= 3 && p[0] == 0xE2 && p[1] == 0x81 && p[2] == 0x9F) return 3;
    if (n >= 3 && p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) return 3;
    return 0;
}

// Tries tails of 1, 2 and 3 bytes and accepts one only when it is a single space of exactly that
// width. For a text ending in C2 A0, the one-byte tail A0 matches nothing and the two-byte tail
// gives 2.
std::size_t space_suffix(std::string_view text) {
    for (std::size_t width = 1; width <= 3 && width <= text.size(); ++width) {
        const std::string_view tail = text.substr(text.size() - width);
        if (space_prefix(tail) == width) return width;
    }
    return 0;
}

// Text made only of white space shrinks to empty, where both helpers return 0 and the loops end.
// The result points into the caller's characters, so it must not outlive them.
std::string_view trim(std::string_view text) {
    while (std::size_t n = space_prefix(text)) text.remove_prefix(n);
    while (std::size_t n = space_suffix(text)) text.remove_suffix(n);
    return text;
}

}  // namespace

std::string_view typed_address_text(std::string_view text) {
    // Trimming comes first so that a "+" after pasted spaces is still found. A space behind the
    // "+" stays in the text, and the parser then rejects it.
    text = trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    return text;
}

std::optional<std::uint32_t> parse_breakpoint_address(std::string_view text) {
    text = typed_address_text(text);
    // A lone "+" is empty by now and ends here too, so it is not read as address 0.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
        // Checked after each digit, so the value is at most 0xFFFFFFFF before the next
        // multiplication and 64 bits cannot overflow. "100000000" fails at its ninth digit, while
        // extra leading zeros do no harm.
        if (value > 0xFFFF'FFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool data_kind_allowed(const DebugCore& core, std::string_view region, std::uint8_t kind) {
    if (kind != 1 && kind != 2) return true;
    const std::vector<MemoryRegion> regions = core.memory_regions();
    // A region id the core does not list is refused just like one with no processors.
    return std::ranges::any_of(regions, [region](const MemoryRegion& r) { return r.id == region && !r.cpus.empty(); });
}

std::optional<std::uint8_t> breakpoint_kind_named(std::string_view text) {
    if (text == "execute") return 0;
    if (text == "read") return 1;
    if (text == "write") return 2;
    return std::nullopt;
}

std::uint32_t watch_last(std::uint32_t address, std::uint32_t length) {
    if (length == 0) return address;
    // The sum is widened to 64 bits so it cannot wrap: address 0x1000 with length 3 gives 0x1002,
    // and 0xFFFFFFFE with length 4 is cut to 0xFFFFFFFF.
    const std::uint64_t last = std::uint64_t{address} + length - 1;
    return last > 0xFFFF'FFFFull ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(last);
}

void add(BreakpointList& list, std::uint32_t first, std::uint32_t last, std::uint8_t kind, SharedString cpu,
         SharedString region, const DebugCore& core) {
    // Both labels are built before the insert call because `region` is read here and moved from
    // there.
    SharedString label(fmt::format("${}", core.format_address(region.view(), first)));
    SharedString register_label(core.register_name_at(first));
    insert(list, first, last, kind, std::move(cpu), std::move(region), std::move(label), std::move(register_label));
}

bool insert(BreakpointList& list, std::uint32_t first, std::uint32_t last, std::uint8_t kind, SharedString cpu,
            SharedString region, SharedString label, SharedString register_label) {
    // Ordering the range before the comparison makes a range given backwards equal to the same
    // range given forwards.
    if (first > last) std::swap(first, last);
    const bool exists = std::ranges::any_of(list.entries, [&](const BreakpointEntry& e) {
        // Labels and the enabled flag do not count, so adding a disabled entry again leaves it in
        // place and still disabled.
        return e.first == first && e.last == last && e.kind == kind && e.cpu == cpu && e.region == region;
    });
    if (!exists) {
        list.entries.push_back(BreakpointEntry{std::move(cpu), std::move(region), list.next_id, std::move(label),
                                               std::move(register_label), first, last, kind, true});
        // Ids only go up and removal does not give them back, so an id kept from a removed entry
        // does not match a later one.
        ++list.next_id;
    }
    rebuild_active(list);
    return !exists;
}

// Has to run after any change to the entries, since `active` is a separate copy. It keeps the
// order of the entries and leaves out the disabled ones.
void rebuild_active(BreakpointList& list) {
    std::vector<Breakpoint> active;
    for (const BreakpointEntry& e : list.entries) {
        if (e.enabled) active.push_back(Breakpoint{e.cpu, e.region, e.first, e.last, static_cast<AccessKind>(e.kind)});
    }
    list.active = std::move(active);
}

void remove(BreakpointList& list, std::uint64_t id) {
    std::erase_if(list.entries, [id](const BreakpointEntry& e) { return e.id == id; });
    rebuild_active(list);
}

void switch_enabled(BreakpointList& list, std::uint64_t id) {
    const auto it = std::ranges::find_if(list.entries, [id](const BreakpointEntry& e) { return e.id == id; });
    if (it == list.entries.end()) return;
    it->enabled = !it->enabled;
    rebuild_active(list);
}

void sync_breakpoints(const BreakpointList& list, std::span<CpuView> views, std::vector<Breakpoint>& memory_marks) {
    for (CpuView& view : views) {
        // The view's own list is refilled before its marks are rebuilt, because the marks are
        // computed from that list.
        view.cpu_breakpoints.clear();
        for (const Breakpoint& bp : list.active) {
            if (bp.cpu == view.cpu_id) view.cpu_breakpoints.push_back(bp);
        }
        rebuild_breakpoint_marks(view);
    }
    // The memory marks take the active breakpoints of all processors, not those of one view.
    memory_marks = list.active;
}

AddResult add_from_panel(BreakpointList& list, const CpuView& cpu, const DebugCore& core, std::string_view text) {
    const std::optional<std::uint32_t> address = parse_breakpoint_address(text);
    if (!address) return AddResult::Unparsed;
    if (!data_kind_allowed(core, cpu.region_id.view(), list.kind)) return AddResult::Refused;
    // One address serves as both ends of the range. The result is Added even when an equal entry
    // was already there.
    add(list, *address, *address, list.kind, cpu.cpu_id, cpu.region_id, core);
    return AddResult::Added;
}

AddResult add_watchpoint(BreakpointList& list, const CpuView& cpu, const DebugCore& core, std::uint32_t address,
                         std::uint32_t length, std::uint8_t kind) {
    if (!data_kind_allowed(core, cpu.region_id.view(), kind)) return AddResult::Refused;
    add(list, address, watch_last(address, length), kind, cpu.cpu_id, cpu.region_id, core);
    return AddResult::Added;
}

AddResult add_memory_breakpoint(BreakpointList& list, const CpuView& cpu, const DebugCore& core, SharedString region,
                                SharedString label, std::uint32_t first, std::uint32_t last, std::uint8_t kind) {
    // The check uses the selected region, which may differ from the processor's own. The caller
    // brings the label, so this goes straight to insert and only looks up the register name.
    if (!data_kind_allowed(core, region.view(), kind)) return AddResult::Refused;
    SharedString register_label(core.register_name_at(first));
    insert(list, first, last, kind, cpu.cpu_id, std::move(region), std::move(label), std::move(register_label));
    return AddResult::Added;
}

}  // namespace zelvo::debugger::disasm
