#pragma once
// Bus access widths and the debugger's access tracking: the per-step access list, the last
// accessed address and the map of touched addresses, folded onto one canonical address per byte
// of memory so that mirrors count as one location.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "zelvo/common/range_index.hpp"

namespace zelvo::gba::mmio {

// Width codes of the bus and the access hook.
enum class Width : std::uint8_t { byte = 0, halfword = 1, word = 2 };
enum class AccessKind : std::uint8_t { read = 1, write = 2 };

constexpr unsigned width_bytes(Width width) noexcept { return 1u << static_cast<unsigned>(width); }

struct BusAccess {
    std::uint32_t address;
    std::uint32_t value;
    Width width;
    AccessKind kind;
    friend bool operator==(const BusAccess&, const BusAccess&) = default;
};

// The address every mirror of a byte is recorded under: palette RAM and OAM fold onto their 1 KiB,
// VRAM onto its 96 KiB (the last 32 KiB of each 128 KiB mirror repeat 0x10000-0x17FFF), and the
// three GamePak wait-state windows onto the first.
constexpr std::uint32_t canonical_address(std::uint32_t address) noexcept {
    switch (address >> 24) {
        case 0x05:
        case 0x07: return address & 0xFF0003FFu;
        case 0x06: {
            std::uint32_t offset = address & 0x1FFFFu;
            if (offset >= 0x18000u) offset -= 0x8000u;
            return 0x06000000u + offset;
        }
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D: return address & 0x09FFFFFFu;
        default: return address;
    }
}

// A debugger's data watchpoint as the tracker tests it on the spot: the byte range it covers, in
// bus addresses or (for a memory region's watchpoint, which sees every mirror) in canonical ones,
// and the kinds it is for (bit 1 reads, bit 2 writes).
struct WatchRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool canonical = false;
    std::uint8_t kinds = 0;
};

struct AccessTracker {
    // Map entries kept before the map is emptied and started again.
    static constexpr std::size_t map_limit = 65536;

    std::vector<BusAccess> step_accesses;
    std::optional<std::uint32_t> last_address;
    std::unordered_map<std::uint32_t, AccessKind> address_map;
    // The two run-configuration bytes: bit 0 of `recording` switches the per-step list on;
    // `tracking` is 0 off, 1 last address only, 2 last address and the address map.
    std::uint8_t recording = 0;
    std::uint8_t tracking = 0;
    // With watch ranges the per-step list holds only the accesses that touch one of them. Set
    // through clear_watch and set_watch, which keep the bounds and the indexes below.
    std::vector<WatchRange> watch;

    // Takes the low two bytes of a run mode.
    void configure(std::uint32_t run_mode) noexcept {
        recording = static_cast<std::uint8_t>(run_mode & 0xFF);
        tracking = static_cast<std::uint8_t>((run_mode >> 8) & 0xFF);
    }
    bool active() const noexcept { return (tracking | (recording & 1u)) != 0; }

    void clear_watch() noexcept {
        watch.clear();
        bus_bounds_ = canonical_bounds_ = Bounds{};
        for (RangeIndex& i : bus_index_) i.clear();
        for (RangeIndex& i : canonical_index_) i.clear();
    }
    // Replaces the watch ranges by `ranges`.
    void set_watch(std::span<const WatchRange> ranges);

    // Whether the `size` bytes at `address` touch a watch range of `kind`. An access outside the
    // bounds of every range, as nearly all are, is passed with two comparisons per kind of range.
    bool watched(std::uint32_t address, std::uint32_t size, AccessKind kind) const noexcept {
        const bool near = bus_bounds_.touches(address, size) ||
                          (canonical_bounds_.present() && canonical_bounds_.touches(canonical_address(address), size));
        return near && watched_in_ranges(address, size, kind);
    }
    // Whether an access may skip the hook: nothing tracked, and only watched bytes listed.
    bool unrecorded(std::uint32_t address, std::uint32_t size, AccessKind kind) const noexcept {
        return tracking == 0 && !watch.empty() && !watched(address, size, kind);
    }

    void record(std::uint32_t address, std::uint32_t value, Width width, AccessKind kind);

    // Forgets everything recorded and switches tracking off.
    void clear() noexcept;

private:
    // The smallest address range holding every watch range of one kind; empty when first > last.
    struct Bounds {
        std::uint32_t first = UINT32_MAX;
        std::uint32_t last = 0;
        bool present() const noexcept { return first <= last; }
        void widen(std::uint32_t from, std::uint32_t to) noexcept {
            first = std::min(first, from);
            last = std::max(last, to);
        }
        bool touches(std::uint32_t address, std::uint32_t size) const noexcept {
            return std::uint64_t{address} + size - 1 >= first && address <= last;
        }
    };
    bool watched_in_ranges(std::uint32_t address, std::uint32_t size, AccessKind kind) const noexcept;

    Bounds bus_bounds_;
    Bounds canonical_bounds_;
    // The ranges merged per kind (reads, writes) and per kind of address, so that an access near
    // many ranges is still tested in logarithmic time.
    std::array<RangeIndex, 2> bus_index_;
    std::array<RangeIndex, 2> canonical_index_;
};

}  // namespace zelvo::gba::mmio
