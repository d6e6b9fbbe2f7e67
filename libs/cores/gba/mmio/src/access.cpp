// The debugger's access tracking behind the bus's access hook.

#include "zelvo/gba/mmio/access.hpp"

namespace zelvo::gba::mmio {

void AccessTracker::record(std::uint32_t address, std::uint32_t value, Width width, AccessKind kind) {
    if (tracking != 0) {
        last_address = address;
        if (tracking == 2) {
            if (address_map.size() >= map_limit) address_map.clear();
            for (unsigned i = 0; i < width_bytes(width); ++i) {
                address_map.insert_or_assign(canonical_address(address + i), kind);
            }
        }
    }
    if ((recording & 1u) != 0 && (watch.empty() || watched(address, width_bytes(width), kind)))
        step_accesses.push_back({address, value, width, kind});
}

void AccessTracker::set_watch(std::span<const WatchRange> ranges) {
    clear_watch();
    watch.assign(ranges.begin(), ranges.end());
    for (const WatchRange& w : watch) {
        (w.canonical ? canonical_bounds_ : bus_bounds_).widen(w.first, w.last);
        for (std::size_t k = 0; k < 2; ++k) {
            if ((w.kinds & static_cast<std::uint8_t>(k == 0 ? AccessKind::read : AccessKind::write)) == 0) continue;
            (w.canonical ? canonical_index_ : bus_index_)[k].add(w.first, w.last);
        }
    }
    for (RangeIndex& i : bus_index_) i.build();
    for (RangeIndex& i : canonical_index_) i.build();
}

namespace {

// The bytes an access covers, ended at the top of the address space rather than wrapped.
std::uint32_t last_byte(std::uint32_t address, std::uint32_t size) noexcept {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{address} + size - 1, UINT32_MAX));
}

}  // namespace

bool AccessTracker::watched_in_ranges(std::uint32_t address, std::uint32_t size, AccessKind kind) const noexcept {
    if (size == 0) return false;
    const std::size_t k = kind == AccessKind::read ? 0 : 1;
    if (bus_index_[k].touches(address, last_byte(address, size))) return true;
    const std::uint32_t folded = canonical_address(address);
    return canonical_index_[k].touches(folded, last_byte(folded, size));
}

void AccessTracker::clear() noexcept {
    step_accesses.clear();
    last_address.reset();
    if (!address_map.empty()) address_map.clear();
    recording = 0;
    tracking = 0;
    clear_watch();
}

}  // namespace zelvo::gba::mmio
