// The worker thread of a program's settings writes.

#include "zelvo/settings/background_writer.hpp"

#include <algorithm>
#include <optional>

namespace zelvo::settings {

BackgroundWriter::BackgroundWriter(std::size_t kinds, std::function<void()> wake, Timing timing)
    : wake_(std::move(wake)), timing_(timing), kinds_(kinds) {
    // The thread starts in the body, after the initializer list has set the members that serve
    // reads at once.
    worker_ = std::thread([this] { serve(); });
}

BackgroundWriter::~BackgroundWriter() { stop(); }

// Can be called again: the second call finds the worker no longer joinable. An attempt under way
// runs to its end before the join returns, and wishes not yet attempted stay in their kinds for
// finish.
void BackgroundWriter::stop() {
    {
        // serve holds this mutex from its check of the flag until it waits, so the notification
        // cannot fall between the two and be lost.
        const std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void BackgroundWriter::want(std::size_t kind, PendingWrite::Attempt attempt) {
    Kind& k = kinds_.at(kind);
    if (!k.pending.want(std::move(attempt))) return;  // the attempt under way, or its retry, takes the new wish
    {
        const std::lock_guard guard(mutex_);
        k.due = true;
        k.at = Clock::now();
    }
    changed_.notify_all();
}

std::vector<BackgroundWriter::Report> BackgroundWriter::take_reports() {
    const std::lock_guard guard(mutex_);
    return std::exchange(reports_, {});
}

bool BackgroundWriter::busy() const {
    const std::lock_guard guard(mutex_);
    if (running_ || !reports_.empty()) return true;
    // A wish just made is under way before it is due.
    return std::ranges::any_of(kinds_, [](const Kind& k) { return k.due || k.pending.under_way(); });
}

void BackgroundWriter::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::optional<std::size_t> next;
        std::optional<Clock::time_point> soonest;
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < kinds_.size(); ++i) {
            if (!kinds_[i].due) continue;
            if (kinds_[i].at <= now) {
                next = i;
                break;
            }
            soonest = soonest ? std::min(*soonest, kinds_[i].at) : kinds_[i].at;
        }
        if (stopping_) return;
        if (!next) {
            if (soonest) {
                changed_.wait_until(lock, *soonest);
            } else {
                changed_.wait(lock);
            }
            continue;
        }
        Kind& kind = kinds_[*next];
        // Cleared before the attempt, not after it: once the attempt has ended the wish, a new
        // want may set due before this thread has the mutex again, and that must survive.
        kind.due = false;
        running_ = true;
        lock.unlock();
        PendingWrite::Outcome outcome = kind.pending.attempt(timing_.attempt_wait);
        lock.lock();
        running_ = false;
        // The want that brought the newer wish returned early without making the kind due, so it
        // is done here. The outdated result is not reported.
        if (outcome.newer) {
            kind.due = true;
            kind.at = Clock::now();
            continue;
        }
        // The wish is still under way, so a new one does not shorten the pause: with a retry_pause
        // of 200 ms, a failure at 1000 and a wish at 1100 lead to one attempt at 1200.
        if (!outcome.result && outcome.result.error().lock_busy) {
            kind.due = true;
            kind.at = Clock::now() + timing_.retry_pause;
        }
        reports_.push_back({*next, std::move(outcome.result)});
        // Released so that wake_ may call take_reports or busy, which lock the same mutex.
        lock.unlock();
        if (wake_) wake_();
        lock.lock();
    }
}

std::vector<std::pair<std::size_t, std::string>> BackgroundWriter::finish(std::chrono::milliseconds bound) {
    // One bound for the join and all kinds together: of 2000 ms, a join of 300 and a first kind of
    // 1500 leave 200 for the second.
    const Clock::time_point end = Clock::now() + bound;
    stop();
    std::vector<std::pair<std::size_t, std::string>> left;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (auto why = kinds_[i].pending.finish(std::max(remaining, std::chrono::milliseconds::zero())))
            left.emplace_back(i, std::move(*why));
    }
    return left;
}

}  // namespace zelvo::settings
