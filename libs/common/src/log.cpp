/*
 * Decides which records are wanted and delivers them. A filter text is parsed into directives held
 * in one process-wide State, and level_for picks the most specific one for a target. Each Target
 * caches that answer with the filter generation, which set_filter advances to outdate it. write()
 * does no filtering itself: it passes a record to the test sink, the capture and the spdlog
 * logger, in that order. Logging works before init(), with warn as the default level and a stderr
 * logger made on first use.
 */
#include "zelvo/common/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace zelvo::log {

namespace detail {
// Forms the upper bits of the values Target::refresh caches, so a value cached under an earlier
// filter no longer matches.
std::atomic<std::uint32_t> filter_generation{1};
}

namespace {

struct Directive {
    std::string target;  // empty for the default level
    Level level;
};

// The mutex guards directives, logger and capture; sink is atomic and is read without it. The
// first directive is the default level and has an empty target, so directives is never empty and
// level_for can start from front().
struct State {
    std::shared_mutex mutex;
    std::vector<Directive> directives{{"", Level::warn}};
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<Capture> capture;
    std::atomic<Sink> sink{nullptr};
};

// Built on first use, so records written during static initialisation find it ready.
State& state() {
    static State s;
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Lenient: bad items are skipped and the rest still applies. "info,net=debug,gfx" gives a default
// of info, net at debug and gfx at trace. A later default level overwrites an earlier one.
std::vector<Directive> parse_filter(std::string_view filter) {
    std::vector<Directive> out{{"", Level::warn}};
    while (!filter.empty()) {
        const auto comma = filter.find(',');
        const std::string_view item = trim(filter.substr(0, comma));
        filter = comma == std::string_view::npos ? std::string_view() : filter.substr(comma + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        Level level = Level::trace;
        if (eq == std::string_view::npos) {
            if (parse_level(item, level)) {
                out.front().level = level;
            } else {
                out.push_back({std::string(item), Level::trace});  // a bare target shows everything
            }
            continue;
        }
        const std::string_view target = trim(item.substr(0, eq));
        if (!parse_level(trim(item.substr(eq + 1)), level)) continue;  // an unknown level word is ignored
        if (target.empty()) {
            out.front().level = level;
        } else {
            out.push_back({std::string(target), level});
        }
    }
    return out;
}

// "a::b" passes; "a:b", "a::", "::a" and "a:::b" do not.
bool is_target_name(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (std::isalnum(c) != 0 || c == '_' || c == '-') continue;
        // "::" separates segments; a lone ':' or an empty segment is no name
        if (c == ':' && i + 2 < name.size() && name[i + 1] == ':' && name[i + 2] != ':' && i > 0) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// A directive covers its own target and the segments below it: "a::b" covers "a::b" and "a::b::c",
// but not "a::bc".
bool covers(std::string_view directive, std::string_view target) {
    if (target.size() < directive.size() || target.compare(0, directive.size(), directive) != 0) return false;
    return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::trace: return spdlog::level::trace;
        case Level::debug: return spdlog::level::debug;
        case Level::info: return spdlog::level::info;
        case Level::warn: return spdlog::level::warn;
        case Level::error: return spdlog::level::err;
        case Level::off: break;
    }
    return spdlog::level::off;
}

// Any non-empty NO_COLOR turns colour off; otherwise spdlog decides by the terminal. Records at
// error level are flushed at once.
std::shared_ptr<spdlog::logger> make_logger(std::string_view program, Output output = Output::standard_error) {
    const char* no_colour = std::getenv("NO_COLOR");
    const bool colour = no_colour == nullptr || *no_colour == '\0';
    const spdlog::color_mode mode = colour ? spdlog::color_mode::automatic : spdlog::color_mode::never;
    spdlog::sink_ptr sink;
    if (output == Output::standard_output) {
        sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
    } else {
        sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    }
    auto logger = std::make_shared<spdlog::logger>(std::string(program), std::move(sink));
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%-5l%$ %v");
    logger->set_level(spdlog::level::trace);  // filtering happens per target, before formatting
    logger->flush_on(spdlog::level::err);
    return logger;
}

}  // namespace

// Ignores case and leaves out untouched when no word matches.
bool parse_level(std::string_view word, Level& out) noexcept {
    static constexpr std::pair<std::string_view, Level> words[] = {
        {"trace", Level::trace},  {"debug", Level::debug}, {"info", Level::info}, {"warn", Level::warn},
        {"warning", Level::warn}, {"error", Level::error}, {"off", Level::off},
    };
    for (const auto& [w, level] : words) {
        if (iequals(w, word)) {
            out = level;
            return true;
        }
    }
    return false;
}

// Stricter than parse_filter: one bad item rejects the whole text, as in "info,net=loud", and so
// does a text with no items, such as "" or ",,".
bool filter_parses(std::string_view filter) {
    bool any = false;
    while (!filter.empty()) {
        const auto comma = filter.find(',');
        const std::string_view item = trim(filter.substr(0, comma));
        filter = comma == std::string_view::npos ? std::string_view() : filter.substr(comma + 1);
        if (item.empty()) continue;
        any = true;
        Level level = Level::trace;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (!parse_level(item, level) && !is_target_name(item)) return false;
            continue;
        }
        const std::string_view target = trim(item.substr(0, eq));
        if (!parse_level(trim(item.substr(eq + 1)), level)) return false;
        if (!target.empty() && !is_target_name(target)) return false;
    }
    return any;
}

// A ZELVO_LOG that parses completely replaces default_filter rather than adding to it; the result
// tells whether it did.
bool init(std::string_view program, std::string_view default_filter, Output output) {
    const char* env = std::getenv("ZELVO_LOG");
    const bool use_env = env != nullptr && filter_parses(env);
    auto logger = make_logger(program, output);
    {
        // Released before set_filter, which locks the same non-recursive mutex.
        std::unique_lock lock(state().mutex);
        state().logger = std::move(logger);
    }
    set_filter(use_env ? std::string_view(env) : default_filter);
    return use_env;
}

void set_filter(std::string_view filter) {
    auto directives = parse_filter(filter);
    std::unique_lock lock(state().mutex);
    state().directives = std::move(directives);
    // Advanced while the lock is still held: a thread that sees the new generation and then calls
    // level_for has to wait for the new directives.
    detail::filter_generation.fetch_add(1, std::memory_order_relaxed);
}

Level level_for(std::string_view target) {
    std::shared_lock lock(state().mutex);
    const Directive* best = &state().directives.front();
    for (const auto& d : state().directives) {
        // The longest covering target wins, whatever the order: with "a=warn,a::b=trace",
        // "a::b::c" gets trace. For a repeated target the first directive stays, since an equal
        // length does not replace it.
        if (!d.target.empty() && covers(d.target, target) && d.target.size() > best->target.size()) best = &d;
    }
    return best->level;
}

void set_test_sink(Sink sink) { state().sink.store(sink); }

// A null capture ends capturing. A write() already under way holds its own reference, so the old
// capture lives until that record is done.
void set_capture(std::shared_ptr<Capture> capture) {
    std::unique_lock lock(state().mutex);
    state().capture = std::move(capture);
}

std::uint32_t Target::refresh() const noexcept {
    // Read before the level. If the filter changes in between, the new level is stored under the
    // old generation and merely looked up again; the opposite order could keep an old level under
    // the new generation.
    const std::uint32_t generation = detail::filter_generation.load(std::memory_order_relaxed);
    // The level takes the low byte: generation 3 with a level of value 2 gives 0x302.
    const std::uint32_t value = (generation << 8) | static_cast<std::uint8_t>(level_for(name_));
    cached_.store(value, std::memory_order_relaxed);
    return value;
}

void write(const Target& target, Level level, std::string_view message) {
    if (Sink sink = state().sink.load()) sink(target.name(), level, message);
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<Capture> capture;
    {
        // Only the pointers are copied under the lock, so slow output or a capture that logs does
        // not run while it is held.
        std::shared_lock lock(state().mutex);
        logger = state().logger;
        capture = state().capture;
    }
    if (capture) capture->record(target.name(), level, message);
    if (!logger) {
        std::unique_lock lock(state().mutex);
        // Checked again because another thread may have made the logger between the two locks.
        if (!state().logger) state().logger = make_logger("zelvo");
        logger = state().logger;
    }
    logger->log(to_spdlog(level), "{}: {}", target.name(), message);
}

void flush() {
    std::shared_lock lock(state().mutex);
    if (state().logger) state().logger->flush();
}

// Admits up to per_second_ records per window. A window starts with the first call at least one
// second after the previous start, not on a fixed tick. With a limit of 10, 25 calls in one window
// admit 10 and drop 15; the call that opens the next window reports the 15. Without a further
// call, the drops go unreported.
bool RateLimit::admit(const Target& target, Level level) {
    std::uint64_t report = 0;
    bool admitted = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now - window_start_ >= std::chrono::seconds(1)) {
            report = dropped_in_window_;
            window_start_ = now;
            in_window_ = 0;
            dropped_in_window_ = 0;
        }
        if (in_window_ < per_second_) {
            ++in_window_;
            admitted = true;
        } else {
            ++dropped_in_window_;
            dropped_total_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Written after mutex_ is released, so other threads calling admit() do not wait for the
    // output.
    if (report != 0) {
        write_fmt(target, level, "{} similar records dropped in the last second", report);
    }
    return admitted;
}

}  // namespace zelvo::log
