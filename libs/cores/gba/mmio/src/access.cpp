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

bool AccessTracker::watched_in_ranges(std::uint32_t address, std::uint32_t size, AccessKind kind) const noexcept {
    for (const WatchRange& w : watch) {
        if ((w.kinds & static_cast<std::uint8_t>(kind)) == 0) continue;
        const std::uint64_t a = w.canonical ? canonical_address(address) : address;
        if (a + size - 1 >= w.first && a <= w.last) return true;
    }
    return false;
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
