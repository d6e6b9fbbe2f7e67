#pragma once
// The debugger's record of bus accesses: one tracker on the S-CPU bus and one in the sound unit,
// counting in one shared sequence. With tracking off a recording call is one comparison.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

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

// SipHash-1-3 over the region (as 64 bits) and the offset (32 bits), with the set's own keys.
struct LocationHash {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
    std::size_t operator()(const Location& l) const noexcept;
};

using LocationSet = std::unordered_set<Location, LocationHash>;
// A new empty set with fresh keys: the thread's random pair, first key one higher than last time.
LocationSet new_location_set();

struct AccessSet {
    std::vector<AccessEvent> accesses;
    LastAccess last;
    LocationSet reads = new_location_set();
    LocationSet writes = new_location_set();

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
        record_slow(region, offset, address, write, value, forced);
    }
    // Accesses that fall in one of `ranges` are kept apart, whatever the mode, until taken; an
    // empty list stops the watch. The ranges are copied.
    void watch(std::span<const WatchRange> ranges);
    bool watched_any() const noexcept { return !watched_.empty(); }
    // The watched accesses since the last call, in sequence order.
    std::vector<AccessEvent> take_watched() { return std::exchange(watched_, {}); }
    AccessSet collect();

    TrackingMode mode() const noexcept { return mode_; }
    // Changes the mode and keeps what was recorded (tracking off after a run, before collect).
    void set_mode(TrackingMode mode) noexcept {
        mode_ = mode;
        active_ = mode_ != TrackingMode::Off || !watch_.empty();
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

    std::shared_ptr<std::atomic<std::uint64_t>> sequence_;
    mutable std::mutex accesses_lock_;
    std::vector<AccessEvent> accesses_;
    mutable std::mutex reads_lock_;
    LocationSet reads_;
    mutable std::mutex writes_lock_;
    LocationSet writes_;
    mutable std::mutex last_lock_;
    LastAccess last_;
    std::uint32_t pc_ = 0;
    TrackingMode mode_ = TrackingMode::Off;
    bool active_ = false;
    bool in_instruction_ = false;
    std::vector<WatchRange> watch_;
    std::vector<AccessEvent> watched_;
};

}  // namespace zelvo::snes::mmio::access
