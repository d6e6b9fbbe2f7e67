// Access tracking for the debugger: recording, collecting and merging.

#include "zelvo/snes/mmio/access.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace zelvo::snes::mmio::access {

namespace {

// Both branches are stable, so events with equal numbers keep their order. Up to 20 events are
// sorted by insertion in place, which needs no temporary buffer and takes few steps when the list
// is nearly in order.
void sort_by_sequence(std::vector<AccessEvent>& events) {
    auto by_sequence = [](const AccessEvent& a, const AccessEvent& b) { return a.sequence < b.sequence; };
    if (events.size() <= 20) {
        for (std::size_t i = 1; i < events.size(); ++i) {
            for (std::size_t j = i; j > 0 && by_sequence(events[j], events[j - 1]); --j) {
                std::swap(events[j], events[j - 1]);
            }
        }
    } else {
        std::stable_sort(events.begin(), events.end(), by_sequence);
    }
}

// Keeps the access with the higher sequence number; a tie keeps the present one. The comparison
// means something only for numbers drawn from the same counter.
void fold_last(LastAccess& last, const LastAccess& other) {
    if (other.present() && (!last.present() || other.sequence > last.sequence)) last = other;
}

}  // namespace

bool LocationSet::contains(Location l) const noexcept {
    const auto region = static_cast<std::size_t>(l.region);
    if (region >= regions) return false;
    const std::uint32_t page = live_page(region, l.offset >> page_shift);
    if (page == no_page) return false;
    // Each location is one bit in a 64-bit word: offset 0x47 is bit 7 of word 1 of its page.
    return ((pages_[page - 1][(l.offset >> 6) & (page_words - 1)] >> (l.offset & 63)) & 1) != 0;
}

// Makes a page live and returns its one-based index into pages_. Call it only for a page that is
// not live yet: a second entry in touched_ would make clear look up a page it has already
// released.
std::uint32_t LocationSet::touch_page(std::size_t region, std::uint32_t number) {
    std::vector<std::uint32_t>& table = tables_[region];
    if (number >= table.size()) table.resize(std::size_t{number} + 1, no_page);
    // tables_ remembers a page's storage across clears, while live_ holds only pages in use since
    // the last one. A reused page needs no filling, because clear left it zeroed.
    if (table[number] == no_page) {
        pages_.emplace_back();
        pages_.back().fill(0);
        table[number] = static_cast<std::uint32_t>(pages_.size());
    }
    std::vector<std::uint32_t>& live = live_[region];
    if (number >= live.size()) live.resize(table.size(), no_page);
    live[number] = table[number];
    touched_.push_back({static_cast<std::uint32_t>(region), number});
    return table[number];
}

// The cost follows the pages touched, not the size of the memories. Storage stays allocated for
// the next round.
void LocationSet::clear() noexcept {
    for (const Touched t : touched_) {
        std::uint32_t& page = live_[t.region][t.number];
        pages_[page - 1].fill(0);
        page = no_page;
    }
    touched_.clear();
    size_ = 0;
}

void LocationSet::insert_all(const LocationSet& other) {
    for (const Touched t : other.touched_) {
        const Page& source = other.pages_[other.live_[t.region][t.number] - 1];
        const std::uint32_t base = t.number << page_shift;
        for (std::size_t w = 0; w < page_words; ++w) {
            const std::uint64_t bits = source[w];
            if (bits == 0) continue;
            std::uint64_t& word =
                word_of({static_cast<AccessRegion>(t.region), base + static_cast<std::uint32_t>(w * 64)});
            // Counts only bits not yet present, and so must run before the words are joined. With
            // word 0b0011 and bits 0b0110, size_ grows by 1.
            size_ += static_cast<std::size_t>(std::popcount(bits & ~word));
            word |= bits;
        }
    }
}

// All five members have to move together, since the tables hold indexes into pages_.
void LocationSet::swap(LocationSet& other) noexcept {
    tables_.swap(other.tables_);
    live_.swap(other.live_);
    pages_.swap(other.pages_);
    touched_.swap(other.touched_);
    std::swap(size_, other.size_);
}

void AccessSet::merge(AccessSet other) {
    reads.insert_all(other.reads);
    writes.insert_all(other.writes);
    fold_last(last, other.last);
    accesses.insert(accesses.end(), other.accesses.begin(), other.accesses.end());
    // The two lists may interleave in time, so appending alone would not keep them in order.
    sort_by_sequence(accesses);
}

AccessTracker::AccessTracker() : sequence_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void AccessTracker::renew() {
    watch({});
    watched_.clear();
    reset(TrackingMode::Off);
    // reset leaves the location sets alone when the mode is Off; collecting and dropping the
    // result is what empties them.
    collect();
    // A new counter, not a zeroed one, so any other holder of the old counter keeps its numbers.
    sequence_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    pc_ = 0;
}

void AccessTracker::watch(std::span<const WatchRange> ranges) {
    watch_.assign(ranges.begin(), ranges.end());
    for (std::size_t k = 0; k < 2; ++k) {
        watch_bus_[k].clear();
        for (RangeIndex& r : watch_regions_[k]) r.clear();
    }
    for (const WatchRange& w : watch_) {
        const auto r = static_cast<std::size_t>(w.region);
        for (std::size_t k = 0; k < 2; ++k) {
            // Index 0 holds the read ranges and index 1 the write ranges; a range watching both is
            // added to both.
            if (!(k == 1 ? w.writes : w.reads)) continue;
            // Bus ranges are indexed together, without regard to region. The others are split by
            // region, and one with a region out of range gets no index entry.
            if (w.bus)
                watch_bus_[k].add(w.first, w.last);
            else if (r < LocationSet::regions)
                watch_regions_[k][r].add(w.first, w.last);
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        watch_bus_[k].build();
        for (RangeIndex& r : watch_regions_[k]) r.build();
    }
    watched_.clear();
    refresh_flags();
}

// Starts a new recording but keeps the watch ranges and the hits already in watched_. Modes Off
// and LastAccess leave the earlier location sets in place.
void AccessTracker::reset(TrackingMode mode) {
    mode_ = mode;
    refresh_flags();
    in_instruction_ = false;
    last_ = {};
    accesses_.clear();
    if (mode == TrackingMode::Sets || mode == TrackingMode::Full) {
        reads_.clear();
        writes_.clear();
    }
}

void AccessTracker::record_slow(AccessRegion region, std::uint32_t offset, std::uint32_t address, bool write,
                                std::uint8_t value, bool forced) {
    // Outside an instruction only forced accesses count.
    if (!forced && !in_instruction_) return;
    std::uint64_t s = 0;
    bool numbered = false;
    // Watching works even with tracking off, so it comes before the mode test. A hit and its
    // ordinary record share one number, and an access recorded nowhere uses none.
    if (!watch_.empty() && in_watch(region, offset, address, write)) {
        s = next_sequence();
        numbered = true;
        watched_.push_back({s, region, offset, address, pc_, value, write, forced});
    }
    if (mode_ == TrackingMode::Off) return;
    if (!numbered) s = next_sequence();
    last_ = {static_cast<std::uint8_t>(region), offset, s};
    if (mode_ == TrackingMode::Full) accesses_.push_back({s, region, offset, address, pc_, value, write, forced});
    // This mode needs only last_, so it stops before the cost of the sets.
    if (mode_ == TrackingMode::LastAccess) return;
    (write ? writes_ : reads_).insert({region, offset});
}

AccessSet AccessTracker::collect() {
    AccessSet set;
    collect_into(set);
    return set;
}

// Replaces what the set held. The swaps hand the set's old storage to the tracker, which clears it
// and can reuse it for the next recording. Hits in watched_ are not part of this.
void AccessTracker::collect_into(AccessSet& set) {
    set.reads.swap(reads_);
    set.writes.swap(writes_);
    reads_.clear();
    writes_.clear();
    set.last = std::exchange(last_, LastAccess{});
    set.accesses.swap(accesses_);
    accesses_.clear();
}

// Adds to the set where collect_into replaces, and likewise leaves the tracker's recording empty.
void AccessTracker::fold_into(AccessSet& set) {
    set.reads.insert_all(reads_);
    set.writes.insert_all(writes_);
    reads_.clear();
    writes_.clear();
    fold_last(set.last, std::exchange(last_, LastAccess{}));
    // With no new events the list is left as it is, which saves a sort.
    if (!accesses_.empty()) {
        set.accesses.insert(set.accesses.end(), accesses_.begin(), accesses_.end());
        sort_by_sequence(set.accesses);
        accesses_.clear();
    }
}

// This and the getters below return copies and leave the recording in place, unlike collect.
LastAccess AccessTracker::last() const { return last_; }

std::vector<AccessEvent> AccessTracker::accesses() const { return accesses_; }

LocationSet AccessTracker::reads() const { return reads_; }

LocationSet AccessTracker::writes() const { return writes_; }

}  // namespace zelvo::snes::mmio::access
