// The time side of the step budget. Some instructions do work in proportion to their operands
// (comparing or hashing long strings, `next` over the empty slots of a table, passing a long list
// of values on), so a slice of them may take seconds where a slice of ordinary ones takes
// microseconds. A watcher thread per host samples the executor thread's CPU time (never wall
// time: a thread the machine does not run is charged nothing) and publishes it, so the count hook
// and the host read it with one load; when one slice has run too long it brings the count hook
// forward, by a signal to the executor thread whose handler sets the running thread's hook to
// fire on its next instruction (the one thing the virtual machine allows from a signal handler).

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "internal.hpp"

namespace zelvo::scripting::detail {

namespace {

using namespace std::chrono_literals;

// How often the watcher samples the executor's clock, the least CPU time one slice may take before
// its hook is brought forward (at least what its steps account for), and how long the host may
// stay without a run before the watcher sleeps until the next.
constexpr auto tick = std::chrono::nanoseconds(watch_tick_ns);
constexpr std::uint64_t slow_slice_ns = 8'000'000;
constexpr int idle_ticks = 1000;
constexpr auto park_look = 100ms;
// SIGURG is ignored when nothing handles it, and the kernel sends it only to a socket's owner.
constexpr int interrupt_signal = SIGURG;

std::uint64_t thread_cpu_ns(clockid_t clock) noexcept {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The watch whose running thread the signal handler is to stop; one at a time, however many
// hosts the process has.
std::atomic<RunWatch*> pending_interrupt{nullptr};
std::mutex interrupt_mutex;

void on_interrupt(int) {
    RunWatch* watch = pending_interrupt.exchange(nullptr);
    // A signal that came late to another host's thread does nothing: its watcher asks again.
    if (watch != nullptr) watch->bring_hook_forward();
}

void install_handler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return ::sigaction(interrupt_signal, &action, nullptr) == 0;
    }();
    (void)installed;
}

// Counts the steps of the calibration loop and ends it after `calibration_slices` slices.
constexpr int calibration_slice = 16384;
constexpr int calibration_slices = 16;
int calibration_left = 0;

void calibration_hook(lua_State* lua, lua_Debug*) {
    if (--calibration_left <= 0) luaL_error(lua, "calibrated");
}

// The CPU time of a step of the endless loop, with the count hook on as it is for scripts: the
// fastest of a few short runs, so a run slowed by the machine counts for nothing.
double loop_step_ns() {
    lua_State* lua = luaL_newstate();
    if (lua == nullptr) return 5.0;
    double best = 0;
    const clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    for (int round = 0; round < 5; ++round) {
        luaL_loadstring(lua, "while true do end");
        lua_sethook(lua, calibration_hook, LUA_MASKCOUNT, calibration_slice);
        calibration_left = calibration_slices;
        const std::uint64_t start = thread_cpu_ns(clock);
        lua_pcall(lua, 0, 0, 0);
        const std::uint64_t spent = thread_cpu_ns(clock) - start;
        lua_settop(lua, 0);
        const double per_step =
            static_cast<double>(spent) / (static_cast<double>(calibration_slice) * calibration_slices);
        if (round == 0 || per_step < best) best = per_step;
    }
    lua_close(lua);
    // A clock that did not move (or a machine faster than any measured) still gives sane rates.
    return best > 0.5 ? best : 0.5;
}

// The library's own native functions and the allocator are instrumented in a sanitizer build and
// the virtual machine is not, so there an ordinary step may take several times longer against the
// loop measured.
#if defined(__SANITIZE_ADDRESS__)
constexpr double instrumented = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double instrumented = 8;
#else
constexpr double instrumented = 1;
#endif
#else
constexpr double instrumented = 1;
#endif

}  // namespace

const TimeRates& time_rates() {
    static const TimeRates rates = [] {
        const double loop = loop_step_ns();
        return TimeRates{loop, loop * 200 * instrumented, loop * 40 * instrumented, 20e6 * instrumented};
    }();
    return rates;
}

RunWatch::RunWatch() {
    install_handler();
    thread_ = std::thread([this] { watch(); });
}

RunWatch::~RunWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        parked_.store(false);
    }
    wake_.notify_one();
    thread_.join();
}

void RunWatch::begin(lua_State* running, std::uint64_t slice_ns) noexcept {
    const pthread_t self = pthread_self();
    if (!has_thread_ || !pthread_equal(self, thread_id_)) {
        clockid_t clock;
        if (pthread_getcpuclockid(self, &clock) == 0) {
            thread_id_ = self;
            has_thread_ = true;
            std::lock_guard lock(mutex_);
            target_ = self;
            executor_.store(self, std::memory_order_relaxed);
            clock_.store(clock);
            has_clock_.store(true);
        }
    }
    running_.store(running, std::memory_order_relaxed);
    slice_ns_.store(std::max(slice_ns, slow_slice_ns), std::memory_order_relaxed);
    in_run_.store(true, std::memory_order_relaxed);
    serial_.store(serial_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // A watcher that sleeps after a quiet while is woken; one that goes to sleep just as this
    // run starts sees it at its next look, a tenth of a second later at most.
    if (parked_.load(std::memory_order_relaxed)) {
        {
            std::lock_guard lock(mutex_);
            parked_.store(false, std::memory_order_relaxed);
        }
        wake_.notify_one();
    }
}

void RunWatch::end() noexcept {
    in_run_.store(false, std::memory_order_relaxed);
    running_.store(nullptr, std::memory_order_relaxed);
    boundary();
}

void RunWatch::bring_hook_forward() noexcept {
    if (!pthread_equal(pthread_self(), executor_.load(std::memory_order_relaxed))) return;
    lua_State* running = running_.load(std::memory_order_relaxed);
    if (running != nullptr && lua_gethook(running) == count_hook_function())
        lua_sethook(running, count_hook_function(), LUA_MASKCOUNT, 1);
}

void RunWatch::interrupt() {
    std::lock_guard lock(interrupt_mutex);
    pending_interrupt.store(this);
    pthread_t target;
    {
        std::lock_guard own(mutex_);
        target = target_;
    }
    if (pthread_kill(target, interrupt_signal) == 0) {
        // The executor is running (that is why it is stopped), so the handler runs at once; one
        // the machine does not run is tried again on a later tick.
        const auto until = std::chrono::steady_clock::now() + 20ms;
        while (pending_interrupt.load() == this && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50us);
    }
    RunWatch* expected = this;
    pending_interrupt.compare_exchange_strong(expected, nullptr);
}

void RunWatch::watch() {
    std::unique_lock lock(mutex_);
    std::uint64_t last_serial = ~std::uint64_t{0};
    std::uint64_t previous_cpu = 0;
    std::uint64_t stuck_ns = 0;
    int quiet = 0;
    while (!stop_) {
        wake_.wait_for(lock, tick, [&] { return stop_; });
        if (stop_) break;
        const bool known = has_clock_.load();
        const clockid_t clock = clock_.load();
        lock.unlock();
        const std::uint64_t cpu = known ? thread_cpu_ns(clock) : 0;
        cpu_.store(cpu, std::memory_order_relaxed);
        samples_.store(samples_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        const std::uint64_t serial = serial_.load(std::memory_order_relaxed);
        const bool in_run = in_run_.load(std::memory_order_relaxed);
        if (in_run && serial == last_serial && cpu != 0 && previous_cpu != 0 && cpu > previous_cpu) {
            stuck_ns += cpu - previous_cpu;
            if (stuck_ns >= slice_ns_.load(std::memory_order_relaxed)) {
                interrupt();
                stuck_ns = 0;
            }
        } else if (serial != last_serial) {
            stuck_ns = 0;
        }
        quiet = (!in_run && serial == last_serial) ? quiet + 1 : 0;
        last_serial = serial;
        previous_cpu = cpu;
        lock.lock();
        if (quiet < idle_ticks || stop_) continue;
        // Nothing ran for a while: sleep until the next run, whose first readings then count
        // nothing (a zero clock) instead of the time in between.
        parked_.store(true, std::memory_order_relaxed);
        cpu_.store(0, std::memory_order_relaxed);
        while (!stop_ && parked_.load(std::memory_order_relaxed)) {
            wake_.wait_for(lock, park_look);
            if (serial_.load(std::memory_order_relaxed) != last_serial || in_run_.load(std::memory_order_relaxed))
                parked_.store(false, std::memory_order_relaxed);
        }
        quiet = 0;
        previous_cpu = 0;
        stuck_ns = 0;
        last_serial = ~std::uint64_t{0};
    }
}

}  // namespace zelvo::scripting::detail
