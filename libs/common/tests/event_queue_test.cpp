#include "zelvo/common/event_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zelvo::event_queue {
namespace {

struct Timed {
    std::uint64_t due = 0;
    std::uint64_t sequence = 0;
    std::uint64_t period = 0;
    friend bool operator==(const Timed&, const Timed&) = default;
};

struct Sooner {
    bool operator()(const Timed& a, const Timed& b) const noexcept {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    }
};

// Periodic events re-armed in place and one-shot events popped must come out in the same order
// as from a plainly sorted list, ties on due time by sequence, whatever the heap's layout.
TEST(EventQueue, RearmFrontKeepsTheOrderOfASortedList) {
    std::mt19937 random(7);
    EventQueue<Timed, Sooner> queue;
    std::vector<Timed> reference;
    std::uint64_t sequence = 0;
    auto add = [&](std::uint64_t due, std::uint64_t period) {
        const Timed t{due, sequence++, period};
        queue.push(t);
        reference.push_back(t);
    };
    // Small periods and dues on a coarse grid, so equal due times are common.
    for (int i = 0; i < 12; ++i) add(random() % 8 * 4, (random() % 3 + 1) * 4);
    for (int step = 0; step < 5000; ++step) {
        const auto first = std::ranges::min_element(reference, Sooner{});
        ASSERT_EQ(queue.front(), *first) << step;
        if (first->period != 0) {
            const Timed popped = queue.rearm_front([](Timed& t) { t.due += t.period; });
            EXPECT_EQ(popped, *first);
            first->due += first->period;
        } else {
            EXPECT_EQ(queue.pop(), *first);
            reference.erase(first);
        }
        if (step % 7 == 0) add(queue.front().due + random() % 3 * 4, 0);
    }
    EXPECT_EQ(queue.size(), reference.size());
}

}  // namespace
}  // namespace zelvo::event_queue
