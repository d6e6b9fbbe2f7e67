#pragma once
// A worker thread that writes a program's wanted settings changes off its UI thread, for a program without a
// background executor of its own: one PendingWrite per kind of change, an attempt as soon as a wish is made and
// another after a pause while another program holds the lock. The outcomes wait for the UI thread to take them;
// `wake`, called on the worker, tells it there are some.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zelvo/settings/pending_write.hpp"

namespace zelvo::settings {

class BackgroundWriter {
public:
    struct Timing {
        std::chrono::milliseconds attempt_wait{500};  // one attempt's wait for the lock
        std::chrono::milliseconds retry_pause{1000};  // between two attempts on a locked file
    };
    // One attempt's outcome; a failure with `lock_busy` is tried again.
    struct Report {
        std::size_t kind = 0;
        WriteResult result;
    };

    BackgroundWriter(std::size_t kinds, std::function<void()> wake, Timing timing);
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    // Ends the worker after its current attempt; what is held stays unwritten (finish writes it).
    ~BackgroundWriter();

    // Records the wish of the kind in place of one not yet written.
    void want(std::size_t kind, PendingWrite::Attempt attempt);
    // The outcomes since the last call, oldest first.
    std::vector<Report> take_reports();
    // A wish is being written or waits for its retry after a locked file, or an outcome waits for take_reports.
    bool busy() const;
    // Ends the worker after its current attempt, then writes what is held, all kinds within `bound` together.
    // For each kind left unwritten, why.
    std::vector<std::pair<std::size_t, std::string>> finish(std::chrono::milliseconds bound);

private:
    using Clock = std::chrono::steady_clock;
    struct Kind {
        PendingWrite pending;
        bool due = false;  // an attempt is to run at `at`
        Clock::time_point at;
    };

    void serve();
    void stop();

    std::function<void()> wake_;
    Timing timing_;
    std::vector<Kind> kinds_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
    bool stopping_ = false;
    bool running_ = false;  // an attempt runs on the worker
    std::thread worker_;
};

}  // namespace zelvo::settings
