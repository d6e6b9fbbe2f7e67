#pragma once
// The program's one structured logger. Every record has a level and a target (the module path it
// comes from, such as "snes::mmio" or "audio"). The filter is read from ZELVO_LOG, a comma-separated
// list of "target=level" items and at most one bare "level" default, for example
// "snes::mmio=off,info". A target item covers its sub-targets ("snes::mmio" covers
// "snes::mmio::dma"); the longest matching item wins. Colour is off when NO_COLOR is set.
//
// The level is checked before anything is formatted: ZELVO_LOG(target, level, ...) costs one
// atomic load and a compare when the record is filtered out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zelvo::log {

enum class Level : std::uint8_t { trace, debug, info, warn, error, off };

// Parses a level word ("trace", "debug", "info", "warn", "error", "off"), ASCII case ignored.
bool parse_level(std::string_view word, Level& out) noexcept;

// Where the console lines go.
enum class Output : std::uint8_t { standard_error, standard_output };

// Installs the program's logger, writing to standard error (or the given output). The filter is
// ZELVO_LOG when that is set and parses (filter_parses), else default_filter; true when ZELVO_LOG
// was used. May be called again (tests do) to replace both.
bool init(std::string_view program, std::string_view default_filter = "info", Output output = Output::standard_error);

// Whether a filter text is well formed: at least one item; every item a level word, a target, or
// "target=level" with a known level word; targets made of letters, digits, '_', '-' and "::".
// set_filter itself skips the items that are not.
bool filter_parses(std::string_view filter);

// Replaces the filter; the targets pick the new levels up on their next check.
void set_filter(std::string_view filter);

// Level that the current filter gives a target name.
Level level_for(std::string_view target);

// Records pass through this hook when one is installed (tests use it to see what was written).
using Sink = void (*)(std::string_view target, Level level, std::string_view message);
void set_test_sink(Sink sink);

// A program's own copy of its records (the debugger's log panel): called for every record that
// passes the filter, beside the console output, on the thread that logs. It must not log itself.
class Capture {
public:
    virtual ~Capture() = default;
    virtual void record(std::string_view target, Level level, std::string_view message) = 0;
};
// Replaces the capture (none with a null pointer). A record being written keeps the capture it saw.
void set_capture(std::shared_ptr<Capture> capture);

void flush();

namespace detail {
extern std::atomic<std::uint32_t> filter_generation;
}

// A log target. Keep one per module, as a namespace-scope object: its level is cached and looked
// up again only when the filter changes.
class Target {
public:
    constexpr explicit Target(const char* name) noexcept : name_(name) {}
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    const char* name() const noexcept { return name_; }

    bool enabled(Level level) const noexcept {
        std::uint32_t cached = cached_.load(std::memory_order_relaxed);
        if ((cached >> 8) != detail::filter_generation.load(std::memory_order_relaxed)) cached = refresh();
        return level != Level::off && static_cast<std::uint8_t>(level) >= (cached & 0xFF);
    }

private:
    std::uint32_t refresh() const noexcept;

    const char* name_;
    mutable std::atomic<std::uint32_t> cached_{0};
};

void write(const Target& target, Level level, std::string_view message);

template <typename... Args>
void write_fmt(const Target& target, Level level, fmt::format_string<Args...> format, Args&&... args) {
    fmt::memory_buffer buffer;
    fmt::format_to(std::back_inserter(buffer), format, std::forward<Args>(args)...);
    write(target, level, std::string_view(buffer.data(), buffer.size()));
}

// Admits at most `per_second` records per wall-clock second for records a guest program can cause
// at will (open-bus reads, unmapped writes). When a new second starts after records were dropped,
// one line with the count of dropped records is written first.
class RateLimit {
public:
    explicit RateLimit(std::uint32_t per_second = 32) noexcept : per_second_(per_second) {}
    bool admit(const Target& target, Level level);
    std::uint64_t dropped_total() const noexcept { return dropped_total_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::uint32_t per_second_;
    std::uint32_t in_window_ = 0;
    std::uint64_t dropped_in_window_ = 0;
    std::chrono::steady_clock::time_point window_start_{};
    std::atomic<std::uint64_t> dropped_total_{0};
};

}  // namespace zelvo::log

#define ZELVO_LOG(target, level, ...)                                \
    do {                                                             \
        if ((target).enabled(level)) {                               \
            ::zelvo::log::write_fmt((target), (level), __VA_ARGS__); \
        }                                                            \
    } while (0)

// As ZELVO_LOG, for records a guest program can cause at will: the limit is checked after the level
// and before formatting.
#define ZELVO_LOG_LIMITED(target, limit, level, ...)                       \
    do {                                                                   \
        if ((target).enabled(level) && (limit).admit((target), (level))) { \
            ::zelvo::log::write_fmt((target), (level), __VA_ARGS__);       \
        }                                                                  \
    } while (0)

#define ZELVO_TRACE(target, ...) ZELVO_LOG(target, ::zelvo::log::Level::trace, __VA_ARGS__)
#define ZELVO_DEBUG(target, ...) ZELVO_LOG(target, ::zelvo::log::Level::debug, __VA_ARGS__)
#define ZELVO_INFO(target, ...) ZELVO_LOG(target, ::zelvo::log::Level::info, __VA_ARGS__)
#define ZELVO_WARN(target, ...) ZELVO_LOG(target, ::zelvo::log::Level::warn, __VA_ARGS__)
#define ZELVO_ERROR(target, ...) ZELVO_LOG(target, ::zelvo::log::Level::error, __VA_ARGS__)
