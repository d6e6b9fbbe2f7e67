// The debugger's access tracking behind the bus's access hook.

#include "zelvo/gba/mmio/access.hpp"

#include <bit>
#include <new>

namespace zelvo::gba::mmio {

namespace {

// `count` must be a power of two above 1. The shift keeps the top log2(count) bits of the product:
// for 1024 slots it is 32 - 10 = 22, giving an index from 0 to 1023.
std::uint32_t slot_of(std::uint32_t canonical, std::uint32_t count) noexcept {
    // Fibonacci hashing: nearby addresses land far apart.
    return (canonical * 0x9E3779B1u) >> (32 - std::countr_zero(count));
}

}  // namespace

void AccessMap::reserve() {
    if (flags_) return;
    // Zeroed memory is the empty state of both tables, since a slot of kind 0 is free.
    flags_.reset(static_cast<std::uint8_t*>(std::calloc(flat_size, 1)));
    slots_.reset(static_cast<Slot*>(std::calloc(slot_count, sizeof(Slot))));
    if (!flags_ || !slots_) throw std::bad_alloc();
    // May stay uninitialised because only the first `count_` entries are read.
    touched_ = std::make_unique_for_overwrite<std::uint32_t[]>(limit + 4);
}

// Probes linearly from the hashed slot and stops at the first free one, so the table must keep a
// free slot or the search for an absent address wouldn't end.
std::optional<AccessKind> AccessMap::find_other(std::uint32_t canonical) const noexcept {
    if (!slots_) return std::nullopt;
    const Slot* slots = slots_.get();
    for (std::uint32_t i = slot_of(canonical, slot_count);; i = (i + 1) & (slot_count - 1)) {
        // Must come before the address test: clear() resets only the kind, so a free slot can
        // still hold an old address.
        if (slots[i].kind == 0) return std::nullopt;
        if (slots[i].address == canonical) return static_cast<AccessKind>(slots[i].kind);
    }
}

// Needs reserve() to have run. A known address just gets its kind replaced, without a second entry
// in `touched_`.
void AccessMap::set_other(std::uint32_t canonical, AccessKind kind) noexcept {
    Slot* slots = slots_.get();
    for (std::uint32_t i = slot_of(canonical, slot_count);; i = (i + 1) & (slot_count - 1)) {
        Slot& slot = slots[i];
        if (slot.kind == 0) {
            slot.address = canonical;
            // The mark tells clear() that this entry is a slot index and not an index into the
            // flags.
            touched_[count_++] = slot_mark | i;
        } else if (slot.address != canonical) {
            continue;
        }
        slot.kind = static_cast<std::uint8_t>(kind);
        return;
    }
}

// Resets just the entries listed in `touched_`, so the cost follows the number of entries used,
// not the table sizes.
void AccessMap::clear() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        const std::uint32_t entry = touched_[i];
        if ((entry & slot_mark) != 0)
            slots_.get()[entry & ~slot_mark].kind = 0;
        else
            flags_.get()[entry] = 0;
    }
    count_ = 0;
    last_access_ = no_access;
}

void AccessTracker::record(std::uint32_t address, std::uint32_t value, Width width, AccessKind kind) {
    if (tracking_ != 0) {
        last_address = address;
        if (tracking_ == 2) {
            // A full map is emptied before the new access goes in, so the newest access isn't
            // lost.
            if (address_map.size() >= map_limit) address_map.clear();
            address_map.set_access(address, width_bytes(width), kind);
        }
    }
    // Independent of `tracking_`; an empty watch list records every access.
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
    // The indexes are built once all ranges have been added.
    for (RangeIndex& i : bus_index_) i.build();
    for (RangeIndex& i : canonical_index_) i.build();
}

namespace {

// The bytes an access covers, ended at the top of the address space rather than wrapped.
std::uint32_t last_byte(std::uint32_t address, std::uint32_t size) noexcept {
    // In 64 bits, 0xFFFFFFFE with size 4 gives 0x100000001, which is cut to 0xFFFFFFFF.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{address} + size - 1, UINT32_MAX));
}

}  // namespace

bool AccessTracker::watched_in_ranges(std::uint32_t address, std::uint32_t size, AccessKind kind) const noexcept {
    if (size == 0) return false;
    const std::size_t k = kind == AccessKind::read ? 0 : 1;
    // Tests the address as used first, then its canonical form against the ranges given in that
    // form.
    if (bus_index_[k].touches(address, last_byte(address, size))) return true;
    const std::uint32_t folded = canonical_address(address);
    return canonical_index_[k].touches(folded, last_byte(folded, size));
}

void AccessTracker::clear() noexcept {
    step_accesses.clear();
    last_address.reset();
    address_map.clear();
    recording = 0;
    tracking_ = 0;
    clear_watch();
}

}  // namespace zelvo::gba::mmio
