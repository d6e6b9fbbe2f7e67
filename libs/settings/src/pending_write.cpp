// The coalescing of a program's wanted settings writes and their attempts.

#include "zelvo/settings/pending_write.hpp"

#include <algorithm>
#include <utility>

namespace zelvo::settings {

// Replaces a wish not yet written. True tells the caller to schedule an attempt; false means one
// is already owed.
bool PendingWrite::want(Attempt attempt) {
    const std::lock_guard guard(mutex_);
    wish_ = std::move(attempt);
    ++generation_;
    return !std::exchange(under_way_, true);
}

PendingWrite::Outcome PendingWrite::attempt(LockWait wait) {
    // Held for the whole run, so attempt and finish never write at the same time, while want needs
    // only mutex_ and does not wait for the file.
    const std::lock_guard attempting(attempting_);
    Attempt run;
    std::uint64_t generation = 0;
    {
        const std::lock_guard guard(mutex_);
        if (!wish_) {
            under_way_ = false;
            return {};
        }
        // Copied, not moved, so the wish is still there to retry after a failure.
        run = *wish_;
        generation = generation_;
    }
    Outcome outcome{run(wait), false};
    const std::lock_guard guard(mutex_);
    // If generation 4 was copied and a want made it 5 during the run, the wish and under_way_ both
    // stay, and the caller must attempt again.
    outcome.newer = generation != generation_;
    if (outcome.newer) return outcome;
    if (outcome.result) wish_.reset();
    // A failure other than the lock would fail again at once: the wish waits for a newer one or the close.
    if (outcome.result || !outcome.result.error().lock_busy) under_way_ = false;
    return outcome;
}

bool PendingWrite::pending() const {
    const std::lock_guard guard(mutex_);
    return wish_.has_value();
}

bool PendingWrite::under_way() const {
    const std::lock_guard guard(mutex_);
    return under_way_;
}

std::optional<std::string> PendingWrite::finish(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    const std::lock_guard attempting(attempting_);
    for (;;) {
        Attempt run;
        std::uint64_t generation = 0;
        {
            const std::lock_guard guard(mutex_);
            if (!wish_) return std::nullopt;
            run = *wish_;
            generation = generation_;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The time is checked only after a run, so even a bound of zero gives the wish one try.
        WriteResult result = run(std::max(left, std::chrono::milliseconds::zero()));
        const std::lock_guard guard(mutex_);
        // A newer wish gets its own run even when the bound has passed.
        if (generation != generation_) continue;
        if (result) {
            wish_.reset();
            return std::nullopt;
        }
        if (!result.error().lock_busy || std::chrono::steady_clock::now() >= end) return std::move(result.error().text);
    }
}

}  // namespace zelvo::settings
