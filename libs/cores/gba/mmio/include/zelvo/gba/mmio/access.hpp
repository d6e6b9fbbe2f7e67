#pragma once
// Bus access widths and the debugger's access tracking: the per-step access list, the last
// accessed address and the map of touched addresses, folded onto one canonical address per byte
// of memory so that mirrors count as one location.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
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

// Where the address map keeps flat flags: per 16 MiB block of canonical addresses, the bytes from
// the block's start that have a flag each, and where those flags start in the flat storage.
struct MapWindow {
    std::uint32_t base = 0;
    std::uint32_t size = 0;
};

// The memories a program touches most, from the start of their block: BIOS, both work RAMs, the
// I/O registers, palette, VRAM, OAM, the two cartridge windows the folding leaves and save RAM.
inline constexpr std::array<MapWindow, 256> map_windows = [] {
    constexpr std::uint32_t flat[][2] = {
        {0x00, 0x4000},  {0x02, 0x40000}, {0x03, 0x8000},    {0x04, 0x400},     {0x05, 0x400},
        {0x06, 0x18000}, {0x07, 0x400},   {0x08, 0x1000000}, {0x09, 0x1000000}, {0x0E, 0x10000},
    };
    std::array<MapWindow, 256> out{};
    std::uint32_t base = 0;
    for (const auto& [block, size] : flat) {
        out[block] = MapWindow{base, size};
        base += size;
    }
    return out;
}();

// The address map: the kind of the latest access to each canonical byte, one entry per byte
// touched. The bytes of `map_windows` are flat arrays of one flag per byte; any other address
// (open bus, a mirror the folding keeps apart) goes to a fixed open-addressed table. A list of the
// touched entries lets the map be emptied in the time of its entries. The storage is taken once by
// `reserve`: setting a flag allocates nothing.
class AccessMap {
public:
    // Entries kept before the tracker empties the map; an access adds up to 4 more first.
    static constexpr std::size_t limit = 65536;

    AccessMap() = default;
    AccessMap(const AccessMap&) = delete;
    AccessMap& operator=(const AccessMap&) = delete;

    // Takes the storage when it is not taken yet; `set` needs it.
    void reserve();
    bool reserved() const noexcept { return flags_ != nullptr; }

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    // The kind last set at a canonical address; none where nothing was.
    std::optional<AccessKind> find(std::uint32_t canonical) const noexcept {
        const MapWindow w = map_windows[canonical >> 24];
        if (const std::uint32_t offset = canonical & 0xFFFFFFu; offset < w.size) {
            const std::uint8_t f = flags_ ? flags_.get()[w.base + offset] : std::uint8_t{0};
            return f != 0 ? std::optional(static_cast<AccessKind>(f)) : std::nullopt;
        }
        return find_other(canonical);
    }
    bool contains(std::uint32_t canonical) const noexcept { return find(canonical).has_value(); }
    // The flags of the `out.size()` canonical addresses from `canonical` on (0 where nothing was set), copied at once
    // where they all lie in one flat window; false, with nothing written, where they do not.
    bool flags_into(std::uint32_t canonical, std::span<std::uint8_t> out) const noexcept {
        const MapWindow w = map_windows[canonical >> 24];
        const std::uint32_t offset = canonical & 0xFFFFFFu;
        if (offset > w.size || out.size() > w.size - offset) return false;
        if (flags_)
            std::copy_n(flags_.get() + w.base + offset, out.size(), out.begin());
        else
            std::ranges::fill(out, std::uint8_t{0});
        return true;
    }

    // Replaces the kind at a canonical address (after `reserve`).
    void set(std::uint32_t canonical, AccessKind kind) noexcept {
        last_access_ = no_access;
        const MapWindow w = map_windows[canonical >> 24];
        if (const std::uint32_t offset = canonical & 0xFFFFFFu; offset < w.size) [[likely]] {
            std::uint8_t& f = flags_.get()[w.base + offset];
            if (f == 0) touched_[count_++] = w.base + offset;
            f = static_cast<std::uint8_t>(kind);
            return;
        }
        set_other(canonical, kind);
    }
    // Replaces the kind of the `size` bytes a bus access at `address` touches, each at its canonical address (after
    // `reserve`). The same access again, with nothing set or cleared between, would change nothing: a loop that keeps
    // reading one register is passed with one comparison per access.
    void set_access(std::uint32_t address, std::uint32_t size, AccessKind kind) noexcept {
        const std::uint64_t key =
            (std::uint64_t{address} << 16) | (std::uint64_t{size} << 8) | static_cast<std::uint8_t>(kind);
        if (key == last_access_) return;
        for (std::uint32_t i = 0; i < size; ++i) set(canonical_address(address + i), kind);
        last_access_ = key;
    }
    // Forgets every entry and keeps the storage.
    void clear() noexcept;

private:
    static constexpr std::uint64_t no_access = UINT64_MAX;
    struct Slot {
        std::uint32_t address;
        std::uint8_t kind;  // 0: free
    };
    static constexpr std::uint32_t flat_size = map_windows[0x0E].base + map_windows[0x0E].size;
    // About twice the most entries the map holds, for short probes; a free slot always ends one.
    static constexpr std::uint32_t slot_count = 1u << 17;
    static_assert(slot_count >= 2 * limit);
    // A touched entry with this bit names a slot of the table, without it a flat flag.
    static constexpr std::uint32_t slot_mark = 0x80000000u;
    static_assert(flat_size < slot_mark);

    std::optional<AccessKind> find_other(std::uint32_t canonical) const noexcept;
    void set_other(std::uint32_t canonical, AccessKind kind) noexcept;

    struct Free {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    // Zeroed storage from calloc: the flags of the bytes nobody touches (most of the 32 MiB of
    // cartridge windows) stay pages the system never backs.
    std::unique_ptr<std::uint8_t, Free> flags_;
    std::unique_ptr<Slot, Free> slots_;
    std::unique_ptr<std::uint32_t[]> touched_;
    std::size_t count_ = 0;
    // The access `set_access` set last, until `set` or `clear` changes the map.
    std::uint64_t last_access_ = no_access;
};

struct AccessTracker {
    // Map entries kept before the map is emptied and started again.
    static constexpr std::size_t map_limit = AccessMap::limit;

    std::vector<BusAccess> step_accesses;
    std::optional<std::uint32_t> last_address;
    AccessMap address_map;
    // The run-configuration byte of the per-step list: bit 0 switches it on.
    std::uint8_t recording = 0;
    // With watch ranges the per-step list holds only the accesses that touch one of them. Set
    // through clear_watch and set_watch, which keep the bounds and the indexes below.
    std::vector<WatchRange> watch;

    // Takes the low two bytes of a run mode.
    void configure(std::uint32_t run_mode) {
        recording = static_cast<std::uint8_t>(run_mode & 0xFF);
        set_tracking(static_cast<std::uint8_t>((run_mode >> 8) & 0xFF));
    }
    // 0 off, 1 last address only, 2 last address and the address map (whose storage it takes).
    void set_tracking(std::uint8_t mode) {
        if (mode == 2) address_map.reserve();
        tracking_ = mode;
    }
    std::uint8_t tracking() const noexcept { return tracking_; }
    bool active() const noexcept { return (tracking_ | (recording & 1u)) != 0; }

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
        return tracking_ == 0 && !watch.empty() && !watched(address, size, kind);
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

    std::uint8_t tracking_ = 0;
    Bounds bus_bounds_;
    Bounds canonical_bounds_;
    // The ranges merged per kind (reads, writes) and per kind of address, so that an access near
    // many ranges is still tested in logarithmic time.
    std::array<RangeIndex, 2> bus_index_;
    std::array<RangeIndex, 2> canonical_index_;
};

}  // namespace zelvo::gba::mmio
