// The background executor: a few worker threads take jobs in the order they were started; a finished
// job is handed back through a list the UI thread empties in its frame loop, after the worker woke it
// through the Qt event loop (a queued call is the one thing Qt lets another thread ask of it).

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include "zelvo/common/fatal.hpp"
#include "zelvo/ui/app.hpp"

namespace zelvo::ui::detail {

class BackgroundPool {
public:
    using Waker = std::function<void()>;

    BackgroundPool(unsigned threads, Waker waker) : waker_(std::move(waker)) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { serve(); });
    }
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;
    // Jobs not started are dropped; running ones are waited for.
    ~BackgroundPool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            queue_.clear();
        }
        work_ready_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void submit(std::shared_ptr<BackgroundState> state, std::move_only_function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({std::move(state), std::move(work)});
            ++unfinished_;
        }
        work_ready_.notify_one();
    }

    std::vector<std::shared_ptr<BackgroundState>> take_finished() {
        std::lock_guard lock(mutex_);
        return std::exchange(finished_, {});
    }
    bool has_finished() {
        std::lock_guard lock(mutex_);
        return !finished_.empty();
    }
    bool wait_idle(Duration timeout) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, timeout, [this] { return unfinished_ == 0; });
    }

private:
    struct Job {
        std::shared_ptr<BackgroundState> state;
        std::move_only_function<void()> work;
    };

    void serve() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!job.state->cancelled.load(std::memory_order_acquire)) job.work();
            job.work = nullptr;  // the work's captures die here, off the UI thread, as they were made for it
            {
                std::lock_guard lock(mutex_);
                finished_.push_back(std::move(job.state));
                --unfinished_;
            }
            idle_.notify_all();
            waker_();
        }
    }

    Waker waker_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    std::vector<std::shared_ptr<BackgroundState>> finished_;
    std::size_t unfinished_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

void PoolDeleter::operator()(BackgroundPool* pool) const noexcept { delete pool; }
bool pool_has_finished(BackgroundPool* pool) { return pool != nullptr && pool->has_finished(); }

}  // namespace zelvo::ui::detail

namespace zelvo::ui {

BackgroundTask App::spawn_background_job(std::move_only_function<void()> work,
                                         std::move_only_function<void(App*)> deliver) {
    if (!pool_) {
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 2U);
        std::weak_ptr<App*> weak = self_;
        pool_.reset(new detail::BackgroundPool(threads, [weak] {
            QCoreApplication* qt = QCoreApplication::instance();
            if (qt == nullptr) return;  // no event loop: the owner waits and runs the frame loop itself
            QMetaObject::invokeMethod(
                qt,
                [weak] {
                    if (auto app = weak.lock()) (*app)->wake();
                },
                Qt::QueuedConnection);
        }));
    }
    auto state = std::make_shared<detail::BackgroundState>();
    state->deliver = std::move(deliver);
    background_.push_back(state);
    pool_->submit(state, std::move(work));
    return BackgroundTask(std::move(state));
}

bool App::wait_for_background(Duration timeout) { return !pool_ || pool_->wait_idle(timeout); }

bool App::deliver_background() {
    if (!pool_) return false;
    std::vector<std::shared_ptr<detail::BackgroundState>> finished = pool_->take_finished();
    for (const auto& state : finished) {
        std::erase(background_, state);
        if (state->cancelled.load(std::memory_order_acquire) || !state->deliver) continue;
        auto deliver = std::exchange(state->deliver, nullptr);
        update([&](App& a) { deliver(&a); });
    }
    return !finished.empty();
}

}  // namespace zelvo::ui
