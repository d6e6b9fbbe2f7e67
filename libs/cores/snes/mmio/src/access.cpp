// Access tracking for the debugger: recording, collecting and merging.

#include "zelvo/snes/mmio/access.hpp"

#include <algorithm>
#include <bit>
#include <random>
#include <utility>

#include "zelvo/common/siphash.hpp"

namespace zelvo::snes::mmio::access {

namespace {

struct SipState : digest::SipState {
    void compress(std::uint64_t m) noexcept {
        v3 ^= m;
        round();  // one compression round: SipHash-1-3
        v0 ^= m;
    }
};

// SipHash-1-3 of 12 bytes: the region widened to 64 bits, then the offset, little-endian.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::uint64_t first, std::uint32_t second) noexcept {
    SipState s{{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                k1 ^ 0x7465646279746573ull}};
    s.compress(first);
    const std::uint64_t last = (std::uint64_t{12} << 56) | second;
    s.compress(last);
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

struct ThreadKeys {
    std::uint64_t k0;
    std::uint64_t k1;
    ThreadKeys() {
        std::random_device device;
        k0 = (std::uint64_t{device()} << 32) | device();
        k1 = (std::uint64_t{device()} << 32) | device();
    }
};

LocationHash fresh_keys() {
    thread_local ThreadKeys keys;
    LocationHash hash{keys.k0, keys.k1};
    keys.k0 += 1;
    return hash;
}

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

}  // namespace

std::size_t LocationHash::operator()(const Location& l) const noexcept {
    return static_cast<std::size_t>(siphash13(k0, k1, static_cast<std::uint64_t>(l.region), l.offset));
}

LocationSet new_location_set() { return LocationSet(0, fresh_keys()); }

void AccessSet::merge(AccessSet other) {
    reads.insert(other.reads.begin(), other.reads.end());
    writes.insert(other.writes.begin(), other.writes.end());
    if (other.last.present() && (!last.present() || other.last.sequence > last.sequence)) last = other.last;
    accesses.insert(accesses.end(), other.accesses.begin(), other.accesses.end());
    sort_by_sequence(accesses);
}

AccessTracker::AccessTracker()
    : sequence_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      reads_(new_location_set()),
      writes_(new_location_set()) {}

void AccessTracker::renew() {
    watch_.clear();
    watched_.clear();
    reset(TrackingMode::Off);
    collect();
    sequence_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    pc_ = 0;
}

void AccessTracker::watch(std::span<const WatchRange> ranges) {
    watch_.assign(ranges.begin(), ranges.end());
    watched_.clear();
    active_ = mode_ != TrackingMode::Off || !watch_.empty();
}

void AccessTracker::reset(TrackingMode mode) {
    mode_ = mode;
    active_ = mode_ != TrackingMode::Off || !watch_.empty();
    in_instruction_ = false;
    {
        std::lock_guard lock(last_lock_);
        last_ = {};
    }
    {
        std::lock_guard lock(accesses_lock_);
        accesses_.clear();
    }
    if (mode == TrackingMode::Sets || mode == TrackingMode::Full) {
        {
            std::lock_guard lock(reads_lock_);
            reads_.clear();
        }
        std::lock_guard lock(writes_lock_);
        writes_.clear();
    }
}

void AccessTracker::record_slow(AccessRegion region, std::uint32_t offset, std::uint32_t address, bool write,
                                std::uint8_t value, bool forced) {
    if (!forced && !in_instruction_) return;
    std::uint64_t s = 0;
    bool numbered = false;
    for (const WatchRange& w : watch_) {
        if (!(write ? w.writes : w.reads)) continue;
        const bool in = w.bus ? region != AccessRegion::AudioRam && address >= w.first && address <= w.last
                              : region == w.region && offset >= w.first && offset <= w.last;
        if (!in) continue;
        s = sequence_->fetch_add(1, std::memory_order_relaxed);
        numbered = true;
        watched_.push_back({s, region, offset, address, pc_, value, write, forced});
        break;
    }
    if (mode_ == TrackingMode::Off) return;
    if (!numbered) s = sequence_->fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(last_lock_);
        last_ = {static_cast<std::uint8_t>(region), offset, s};
    }
    if (mode_ == TrackingMode::Full) {
        std::lock_guard lock(accesses_lock_);
        accesses_.push_back({s, region, offset, address, pc_, value, write, forced});
    }
    if (mode_ == TrackingMode::LastAccess) return;
    if (write) {
        std::lock_guard lock(writes_lock_);
        writes_.insert({region, offset});
    } else {
        std::lock_guard lock(reads_lock_);
        reads_.insert({region, offset});
    }
}

AccessSet AccessTracker::collect() {
    std::scoped_lock reads_guard(reads_lock_);
    std::scoped_lock writes_guard(writes_lock_);
    std::scoped_lock last_guard(last_lock_);
    std::scoped_lock accesses_guard(accesses_lock_);
    AccessSet set;
    set.reads = std::exchange(reads_, new_location_set());
    set.writes = std::exchange(writes_, new_location_set());
    set.last = std::exchange(last_, LastAccess{});
    set.accesses = std::exchange(accesses_, {});
    return set;
}

LastAccess AccessTracker::last() const {
    std::lock_guard lock(last_lock_);
    return last_;
}

std::vector<AccessEvent> AccessTracker::accesses() const {
    std::lock_guard lock(accesses_lock_);
    return accesses_;
}

LocationSet AccessTracker::reads() const {
    std::lock_guard lock(reads_lock_);
    return reads_;
}

LocationSet AccessTracker::writes() const {
    std::lock_guard lock(writes_lock_);
    return writes_;
}

}  // namespace zelvo::snes::mmio::access
