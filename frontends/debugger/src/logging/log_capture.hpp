#pragma once
// The debugger's own log records for its log panel: a bounded ring filled by a capture in the logger
// on whatever thread logs, and the panel's view of it (three filters and the repeat folding) rebuilt
// on the UI thread. One lock guards the ring; it is held for one push or one walk only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/common/log.hpp"
#include "zelvo/common/shared_string.hpp"

namespace zelvo::debugger::logging {

// Levels as the panel counts them: 0 error, 1 warning, 2 info, 3 debug, 4 trace.
inline constexpr std::uint8_t level_error = 0;
inline constexpr std::uint8_t level_warn = 1;
inline constexpr std::uint8_t level_info = 2;
inline constexpr std::uint8_t level_trace = 4;
inline constexpr std::uint8_t all_levels = 255;
// The logger's level as a panel level: 4 minus its rank (error ranks highest).
std::uint8_t panel_level(log::Level level) noexcept;

struct LogEntry {
    SharedString target;
    SharedString message;
    std::uint8_t level = level_info;
    bool same_as(const LogEntry& o) const noexcept {
        return level == o.level && target == o.target && message == o.message;
    }
};

class LogBuffer {
public:
    static constexpr std::size_t capacity = 2000;

    LogBuffer() { ring_.reserve(capacity); }  // the only allocation of the ring

    // Drops the entry when `deduplicate` is set and it repeats the newest one; else pushes the
    // oldest out once the ring is full.
    void push(LogEntry entry, bool deduplicate);
    // As push, with the target interned (one copy per distinct target) under the same lock.
    void record(std::string_view target, SharedString message, std::uint8_t level, bool deduplicate);
    void clear();
    std::size_t size() const;
    // The entries oldest first, under the lock: f(const LogEntry&). f must not log.
    template <class F>
    void for_each(F&& f) const {
        std::lock_guard lock(mutex_);
        const std::size_t n = ring_.size();
        for (std::size_t i = 0; i < n; ++i) f(ring_[(head_ + i) % n]);
    }

private:
    void push_locked(LogEntry entry, bool deduplicate);

    mutable std::mutex mutex_;
    std::vector<LogEntry> ring_;
    std::size_t head_ = 0;  // the oldest entry once the ring is full
    std::vector<SharedString> targets_;
};

using DedupFlag = std::shared_ptr<std::atomic<bool>>;

// The logger's capture filling the buffer.
class CaptureLayer final : public log::Capture {
public:
    CaptureLayer(std::shared_ptr<LogBuffer> buffer, DedupFlag deduplicate)
        : buffer_(std::move(buffer)), deduplicate_(std::move(deduplicate)) {}
    void record(std::string_view target, log::Level level, std::string_view message) override;

private:
    std::shared_ptr<LogBuffer> buffer_;
    DedupFlag deduplicate_;
};

struct LogTargetFilter {
    enum class Kind : std::uint8_t { All, Cores, Target };
    Kind kind = Kind::Cores;
    SharedString target;  // Kind::Target

    static LogTargetFilter all() { return {Kind::All, {}}; }
    static LogTargetFilter cores() { return {Kind::Cores, {}}; }
    static LogTargetFilter only(SharedString target) { return {Kind::Target, std::move(target)}; }
    // Cores: the first "::" segment (the whole target without one) is "snes" or "gba".
    bool passes(std::string_view target) const noexcept;
};

struct LogViewState {
    std::string filter_text;
    std::vector<LogEntry> entries;      // passing the filters, oldest first, repeats folded
    std::vector<SharedString> targets;  // every target in the buffer, byte order, once
    LogTargetFilter target_filter = LogTargetFilter::cores();
    std::shared_ptr<LogBuffer> buffer;
    DedupFlag deduplicate;
    std::uint8_t level_filter = level_warn;  // 0..4: that level and the more severe; 255 all

    static LogViewState make(std::shared_ptr<LogBuffer> buffer, DedupFlag deduplicate);
};

// Rebuilds entries and targets from the buffer; true when either differs from what the view held.
bool refresh_log(LogViewState& view);
// Empties the buffer, then refreshes.
void clear_log(LogViewState& view);

// The text filter as compared: trimmed of white space and lower-cased (ASCII letters).
std::string prepare_text_filter(std::string_view text);

}  // namespace zelvo::debugger::logging
