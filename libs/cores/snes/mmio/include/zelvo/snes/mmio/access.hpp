#pragma once
// The debugger's record of bus accesses: one tracker on the S-CPU bus and one in the sound unit,
// counting in one shared sequence. With tracking off a recording call is one comparison. The
// trackers belong to the machine and, like it, are used from one thread at a time.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "zelvo/common/range_index.hpp"
#include "zelvo/core-api/debug_records.hpp"

namespace zelvo::snes::mmio::access {

// 0 off, 1 the last access only, 2 also the read and written locations, 3 also every access.
using TrackingMode = zelvo::TrackingMode;

enum class AccessRegion : std::uint8_t { Wram = 0, Iram = 1, SaveRam = 2, Rom = 3, Io = 4, AudioRam = 5 };

struct AccessEvent {
    std::uint64_t sequence = 0;
    AccessRegion region = AccessRegion::Wram;
    std::uint32_t offset = 0;
    std::uint32_t address = 0;
    std::uint32_t pc = 0;
    std::uint8_t value = 0;
    bool write = false;
    bool forced = false;
    friend bool operator==(const AccessEvent&, const AccessEvent&) = default;
};

struct LastAccess {
    static constexpr std::uint8_t none = 255;
    std::uint8_t region = none;
    std::uint32_t offset = 0;
    std::uint64_t sequence = 0;
    bool present() const noexcept { return region != none; }
    friend bool operator==(const LastAccess&, const LastAccess&) = default;
};

struct Location {
    AccessRegion region;
    std::uint32_t offset;
    friend bool operator==(const Location&, const Location&) = default;
};

// The locations of one kind (read, or written) as one bit per byte of every region, in pages of
// 4096 locations made on first use and kept: a frame's tracking sets one bit per access and
// starts over by clearing only the pages it touched.
class LocationSet {
public:
    static constexpr unsigned page_shift = 12;
    static constexpr std::size_t regions = 6;

    // True when the location was not in the set.
    bool insert(Location l) {
        std::uint64_t& word = word_of(l);
        const std::uint64_t bit = std::uint64_t{1} << (l.offset & 63);
        if ((word & bit) != 0) return false;
        word |= bit;
        ++size_;
        return true;
    }
    bool contains(Location l) const noexcept;
    // Calls f(offset) for each location of the region in [first, first + count), lowest first. A range
    // query: it reads only the pages touched since the last clear and skips their empty words.
    template <class F>
    void for_each_in(AccessRegion region, std::uint32_t first, std::uint32_t count, F&& f) const {
        const auto r = static_cast<std::size_t>(region);
        if (r >= regions || count == 0 || size_ == 0) return;
        const std::uint64_t end = std::uint64_t{first} + count;
        for (std::uint64_t at = first; at < end;) {
            const auto number = static_cast<std::uint32_t>(at >> page_shift);
            const std::uint64_t page_end = std::min(end, (std::uint64_t{number} + 1) << page_shift);
            const std::uint32_t page = live_page(r, number);
            if (page == no_page) {
                at = page_end;
                continue;
            }
            const Page& words = pages_[page - 1];
            while (at < page_end) {
                const std::uint64_t word_start = at & ~std::uint64_t{63};
                std::uint64_t bits = words[(at >> 6) & (page_words - 1)] >> (at & 63);
                const std::uint64_t word_end = std::min(page_end, word_start + 64);
                const std::uint64_t span = word_end - at;
                if (span < 64) bits &= (std::uint64_t{1} << span) - 1;
                while (bits != 0) {
                    const auto bit = static_cast<unsigned>(std::countr_zero(bits));
                    f(static_cast<std::uint32_t>(at + bit));
                    bits &= bits - 1;
                }
                at = word_end;
            }
        }
    }
    std::size_t count(Location l) const noexcept { return contains(l) ? 1 : 0; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Empties the set and keeps its pages.
    void clear() noexcept;
    // Adds every location of `other`.
    void insert_all(const LocationSet& other);
    void swap(LocationSet& other) noexcept;

private:
    static constexpr std::size_t page_words = (std::size_t{1} << page_shift) / 64;
    using Page = std::array<std::uint64_t, page_words>;
    static constexpr std::uint32_t no_page = 0;

    // An access finds its page in one table read: a page touched since the last clear is live,
    // and only the first access to a page after a clear takes the slow way.
    std::uint64_t& word_of(Location l) {
        const auto region = static_cast<std::size_t>(l.region);
        const std::uint32_t number = l.offset >> page_shift;
        const std::vector<std::uint32_t>& live = live_[region];
        std::uint32_t page = number < live.size() ? live[number] : no_page;
        if (page == no_page) [[unlikely]]
            page = touch_page(region, number);
        return pages_[page - 1][(l.offset >> 6) & (page_words - 1)];
    }
    // The page of a location, made if new, made live and listed as touched.
    std::uint32_t touch_page(std::size_t region, std::uint32_t number);
    // The live page of a location, or no_page when the set holds nothing on it.
    std::uint32_t live_page(std::size_t region, std::uint32_t number) const noexcept {
        const std::vector<std::uint32_t>& live = live_[region];
        return number < live.size() ? live[number] : no_page;
    }

    struct Touched {
        std::uint32_t region;
        std::uint32_t number;
    };
    // Per region: page number to page index + 1 (0: none yet), for every page made.
    std::array<std::vector<std::uint32_t>, regions> tables_;
    // The same for the pages touched since the last clear; the others hold no location.
    std::array<std::vector<std::uint32_t>, regions> live_;
    std::vector<Page> pages_;
    std::vector<Touched> touched_;
    std::size_t size_ = 0;
};

struct AccessSet {
    std::vector<AccessEvent> accesses;
    LastAccess last;
    LocationSet reads;
    LocationSet writes;

    // Folds `other` in: sets united, the later `last` wins (a tie keeps ours), accesses merged in
    // sequence order.
    void merge(AccessSet other);
};

// A debugger's data watchpoint as the tracker tests it on the spot: a bus address range (never
// an SPC700 access), or an offset range of one backing kind.
struct WatchRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    AccessRegion region = AccessRegion::Wram;
    bool bus = false;
    bool reads = false;
    bool writes = false;
};

class AccessTracker {
public:
    AccessTracker();

    void reset(TrackingMode mode);
    // Back to the state of a new tracker: a counter of its own, nothing recorded, tracking off.
    void renew();
    void record(AccessRegion region, std::uint32_t offset, std::uint32_t address, bool write, std::uint8_t value,
                bool forced) {
        if (!active_) return;
        if (!forced && !in_instruction_) return;
        // The debugger's live refresh runs in this mode: the access is numbered, kept as the last
        // one and marked in its set, inline at the access.
        if (sets_only_) [[likely]] {
            const std::uint64_t s = next_sequence();
            last_ = {static_cast<std::uint8_t>(region), offset, s};
            (write ? writes_ : reads_).insert({region, offset});
            return;
        }
        record_slow(region, offset, address, write, value, forced);
    }
    // Accesses that fall in one of `ranges` are kept apart, whatever the mode, until taken; an
    // empty list stops the watch. The ranges are copied.
    void watch(std::span<const WatchRange> ranges);
    bool watched_any() const noexcept { return !watched_.empty(); }
    // The watched accesses since the last call, in sequence order.
    std::vector<AccessEvent> take_watched() { return std::exchange(watched_, {}); }
    AccessSet collect();
    // The same into `set`, whose earlier records are dropped; the two swap their storage, so a
    // run after run of collects makes no new pages.
    void collect_into(AccessSet& set);
    // Adds what was recorded to `set` as AccessSet::merge does, and drops it here.
    void fold_into(AccessSet& set);

    TrackingMode mode() const noexcept { return mode_; }
    // Changes the mode and keeps what was recorded (tracking off after a run, before collect).
    void set_mode(TrackingMode mode) noexcept {
        mode_ = mode;
        refresh_flags();
    }
    // Whether accesses are looked at: a mode other than off, or a watch.
    bool tracking() const noexcept { return active_; }
    // The flag behind tracking(), for a caller that tests it without reaching the tracker.
    const bool* tracking_flag() const noexcept { return &active_; }
    void set_pc(std::uint32_t pc) noexcept { pc_ = pc; }
    std::uint32_t pc() const noexcept { return pc_; }
    void set_in_instruction(bool in) noexcept { in_instruction_ = in; }
    bool in_instruction() const noexcept { return in_instruction_; }

    const std::shared_ptr<std::atomic<std::uint64_t>>& sequence_counter() const noexcept { return sequence_; }
    void share_sequence(std::shared_ptr<std::atomic<std::uint64_t>> counter) noexcept {
        sequence_ = std::move(counter);
    }

    // Snapshots for the debugger's views.
    LastAccess last() const;
    std::vector<AccessEvent> accesses() const;
    LocationSet reads() const;
    LocationSet writes() const;

private:
    void record_slow(AccessRegion region, std::uint32_t offset, std::uint32_t address, bool write, std::uint8_t value,
                     bool forced);

    // The trackers run with the machine, on one thread; the counter is shared between the two.
    void refresh_flags() noexcept {
        active_ = mode_ != TrackingMode::Off || !watch_.empty();
        sets_only_ = mode_ == TrackingMode::Sets && watch_.empty();
    }
    std::uint64_t next_sequence() noexcept {
        const std::uint64_t s = sequence_->load(std::memory_order_relaxed);
        sequence_->store(s + 1, std::memory_order_relaxed);
        return s;
    }

    std::shared_ptr<std::atomic<std::uint64_t>> sequence_;
    std::vector<AccessEvent> accesses_;
    LocationSet reads_;
    LocationSet writes_;
    LastAccess last_;
    std::uint32_t pc_ = 0;
    TrackingMode mode_ = TrackingMode::Off;
    bool active_ = false;
    bool sets_only_ = false;  // mode Sets and no watch: record's inline path
    bool in_instruction_ = false;
    // Whether an access falls in one of the watch ranges, in logarithmic time in their number:
    // their ranges merged per kind (read, write) and per space (the bus, each backing region).
    bool in_watch(AccessRegion region, std::uint32_t offset, std::uint32_t address, bool write) const noexcept {
        const std::size_t k = write ? 1 : 0;
        if (region != AccessRegion::AudioRam && watch_bus_[k].covers(address)) return true;
        const auto r = static_cast<std::size_t>(region);
        return r < LocationSet::regions && watch_regions_[k][r].covers(offset);
    }

    std::vector<WatchRange> watch_;
    std::array<RangeIndex, 2> watch_bus_;
    std::array<std::array<RangeIndex, LocationSet::regions>, 2> watch_regions_;
    std::vector<AccessEvent> watched_;
};

}  // namespace zelvo::snes::mmio::access
