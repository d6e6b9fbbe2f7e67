#pragma once
// A set of inclusive 32-bit address ranges asked "is this address (or this span) in any of them?"
// in logarithmic time: the ranges are sorted and merged once, when the set is built, so a debugger
// run with thousands of breakpoints tests a program counter or an access with one bounds check
// and, only near a range, a binary search. It answers whether something may match, never which
// breakpoint: the caller keeps its own list for that and consults it only after a yes.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace zelvo {

class RangeIndex {
public:
    // Starts over; the storage is kept for the next build.
    void clear() noexcept {
        ranges_.clear();
        low_ = 1;
        high_ = 0;
    }
    // A range with first > last is empty and adds nothing. Call build() after the last add.
    void add(std::uint32_t first, std::uint32_t last) {
        if (first <= last) ranges_.push_back({first, last});
    }
    // Sorts the ranges by their start and merges those that overlap or touch, so that both their
    // starts and their ends ascend.
    void build() {
        std::ranges::sort(ranges_, {}, &Range::first);
        std::size_t kept = 0;
        for (const Range& r : ranges_) {
            if (kept != 0 && std::uint64_t{r.first} <= std::uint64_t{ranges_[kept - 1].last} + 1) {
                ranges_[kept - 1].last = std::max(ranges_[kept - 1].last, r.last);
                continue;
            }
            ranges_[kept++] = r;
        }
        ranges_.resize(kept);
        if (ranges_.empty()) {
            low_ = 1;
            high_ = 0;
        } else {
            low_ = ranges_.front().first;
            high_ = ranges_.back().last;
        }
    }

    bool empty() const noexcept { return ranges_.empty(); }
    // The merged ranges, in ascending order.
    std::size_t size() const noexcept { return ranges_.size(); }

    bool covers(std::uint32_t address) const noexcept {
        if (address < low_ || address > high_) [[likely]]
            return false;
        // The last range starting at or before the address is the only one that can hold it.
        const auto after = std::ranges::upper_bound(ranges_, address, {}, &Range::first);
        return after != ranges_.begin() && address <= std::prev(after)->last;
    }
    // Whether any range shares a byte with first..last (first <= last).
    bool touches(std::uint32_t first, std::uint32_t last) const noexcept {
        if (last < low_ || first > high_) [[likely]]
            return false;
        // The first range ending at or after `first` is the only candidate: every earlier one
        // ends before it, every later one starts after this one's start.
        const auto at = std::ranges::lower_bound(ranges_, first, {}, &Range::last);
        return at != ranges_.end() && at->first <= last;
    }

private:
    struct Range {
        std::uint32_t first;
        std::uint32_t last;
    };
    std::vector<Range> ranges_;
    // Bounds of every range; empty (low > high) while there is none.
    std::uint32_t low_ = 1;
    std::uint32_t high_ = 0;
};

}  // namespace zelvo
