/*
 * Carries log records from the logging threads to the panel's lists. CaptureLayer converts the
 * level and reads the folding flag, then LogBuffer interns the target and writes the ring under
 * its mutex. The view sees nothing new until refresh_log walks the ring, filters copies of the
 * entries and compares them with what it held. Repeats are folded at two points: against the
 * newest entry on the way in, and between visible neighbours on the way out.
 */
#include "logging/log_capture.hpp"

#include <algorithm>

#include "zelvo/common/text.hpp"

namespace zelvo::debugger::logging {
namespace {

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `haystack`, lower-cased, contains the already lower-cased `needle`; no copy is made.
bool contains_lowered(std::string_view haystack, std::string_view needle) noexcept {
    // This return also guards the read of needle[0] below, and the size check after it keeps the
    // unsigned subtraction from wrapping.
    if (needle.empty()) return true;
    if (haystack.size() < needle.size()) return false;
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (ascii_lower(haystack[i]) != needle[0]) continue;
        std::size_t j = 1;
        while (j < needle.size() && ascii_lower(haystack[i + j]) == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

}  // namespace

std::uint8_t panel_level(log::Level level) noexcept {
    const auto rank = static_cast<std::uint8_t>(level);  // trace 0 … error 4
    // Without the check a rank of 5 would wrap to 255, the value of all_levels. In range, error
    // (4) becomes 0 and trace (0) becomes 4.
    return rank > 4 ? level_error : static_cast<std::uint8_t>(4 - rank);
}

void LogBuffer::push(LogEntry entry, bool deduplicate) {
    std::lock_guard lock(mutex_);
    push_locked(std::move(entry), deduplicate);
}

// The pointer into targets_ stays valid because the lock is held and nothing is added before
// push_locked receives its copy. clear() leaves targets_ alone, so interned names last as long as
// the buffer.
void LogBuffer::record(std::string_view target, SharedString message, std::uint8_t level, bool deduplicate) {
    std::lock_guard lock(mutex_);
    const SharedString* interned = nullptr;
    for (const SharedString& t : targets_) {
        if (t.view() == target) {
            interned = &t;
            break;
        }
    }
    // A new target is rare (one per module that logs), so its one allocation may sit under the lock.
    if (interned == nullptr) interned = &targets_.emplace_back(target);
    push_locked({*interned, std::move(message), level}, deduplicate);
}

void LogBuffer::push_locked(LogEntry entry, bool deduplicate) {
    if (deduplicate && !ring_.empty()) {
        // While the ring fills, the newest entry is the last one; once full it sits just before
        // head_. Adding capacity first avoids going below zero: head_ 0 gives 1999, head_ 3 gives
        // 2.
        const std::size_t newest = ring_.size() < capacity ? ring_.size() - 1 : (head_ + capacity - 1) % capacity;
        if (ring_[newest].same_as(entry)) return;
    }
    if (ring_.size() < capacity) {
        ring_.push_back(std::move(entry));
        return;
    }
    // The ring is full, so head_ names the oldest entry; it is overwritten and the next oldest
    // becomes the head.
    ring_[head_] = std::move(entry);
    head_ = (head_ + 1) % capacity;
}

void LogBuffer::clear() {
    std::lock_guard lock(mutex_);
    ring_.clear();  // keeps the storage
    // for_each starts at head_ even while the ring is filling. A leftover head_ of 500 with three
    // new entries would start the walk at 500 % 3 = 2, out of order.
    head_ = 0;
}

std::size_t LogBuffer::size() const {
    std::lock_guard lock(mutex_);
    return ring_.size();
}

void CaptureLayer::record(std::string_view target, log::Level level, std::string_view message) {
    // Relaxed order is enough, as the flag only selects a behaviour and publishes no other data. A
    // null flag means no folding.
    buffer_->record(target, SharedString(message), panel_level(level),
                    deduplicate_ && deduplicate_->load(std::memory_order_relaxed));
}

bool LogTargetFilter::passes(std::string_view t) const noexcept {
    switch (kind) {
        case Kind::All: return true;
        case Kind::Target: return t == target.view();
        case Kind::Cores: {
            const std::string_view first = t.substr(0, t.find("::"));
            return first == "snes" || first == "gba";
        }
    }
    return false;
}

LogViewState LogViewState::make(std::shared_ptr<LogBuffer> buffer, DedupFlag deduplicate) {
    LogViewState view;
    view.buffer = std::move(buffer);
    view.deduplicate = std::move(deduplicate);
    refresh_log(view);
    return view;
}

std::string prepare_text_filter(std::string_view text) {
    std::string out(text::trim_white_space(text));
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool refresh_log(LogViewState& view) {
    const std::string needle = prepare_text_filter(view.filter_text);
    const bool by_level = view.level_filter <= level_trace;
    std::vector<LogEntry> entries;
    std::vector<SharedString> targets;
    if (view.buffer) {
        // Sizing from the previous lists keeps most growth out of the walk below, which holds the
        // buffer's lock and so blocks logging threads.
        entries.reserve(view.entries.size());
        targets.reserve(view.targets.size() + 8);
        view.buffer->for_each([&](const LogEntry& e) {
            // Targets are interned, so equal neighbours are one pointer compare away.
            if (targets.empty() || !(targets.back() == e.target)) targets.push_back(e.target);
            if (!view.target_filter.passes(e.target.view())) return;
            if (by_level && e.level > view.level_filter) return;
            if (!contains_lowered(e.message.view(), needle)) return;
            entries.push_back(e);
        });
    }
    if (view.deduplicate && view.deduplicate->load(std::memory_order_relaxed) && entries.size() >= 2) {
        // This must follow the filtering: two equal warnings split by a hidden info line become
        // neighbours only now.
        auto last = std::unique(entries.begin(), entries.end(),
                                [](const LogEntry& a, const LogEntry& b) { return a.same_as(b); });
        entries.erase(last, entries.end());
    }
    std::sort(targets.begin(), targets.end(),
              [](const SharedString& a, const SharedString& b) { return a.view() < b.view(); });
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    // Compared before the moves below, which replace the old lists.
    const bool changed =
        targets != view.targets ||
        !std::ranges::equal(entries, view.entries, [](const LogEntry& a, const LogEntry& b) { return a.same_as(b); });
    view.entries = std::move(entries);
    view.targets = std::move(targets);
    return changed;
}

// Another thread may log between the two steps, so the view can already hold new entries
// afterwards.
void clear_log(LogViewState& view) {
    if (view.buffer) view.buffer->clear();
    refresh_log(view);
}

}  // namespace zelvo::debugger::logging
