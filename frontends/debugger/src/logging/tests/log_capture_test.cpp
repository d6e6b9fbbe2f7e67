// The log ring, the capture in the logger and the panel's filters.

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "logging/log_capture.hpp"

namespace zelvo::debugger::logging {
namespace {

// The default level is the highest number that the view's default level filter lets through.
LogEntry entry(std::string_view target, std::string_view message, std::uint8_t level = level_warn) {
    return {SharedString(target), SharedString(message), level};
}

std::vector<std::string> messages(const std::vector<LogEntry>& entries) {
    std::vector<std::string> out;
    for (const LogEntry& e : entries) out.push_back(e.message.str());
    return out;
}

// Members are initialised in declaration order, so buffer and dedup must come before view, which
// shares both. A push or a flag change made through the fixture therefore shows at the next
// refresh.
struct Fixture {
    std::shared_ptr<LogBuffer> buffer = std::make_shared<LogBuffer>();
    DedupFlag dedup = std::make_shared<std::atomic<bool>>(false);
    LogViewState view = LogViewState::make(buffer, dedup);
};

// The 2500 pushes overwrite entries 0 to 499 and leave head_ at 500, so the walk must begin with
// "500". The final value of expected proves that exactly 2000 entries were visited.
TEST(LogBuffer, KeepsTheNewestTwoThousandInOrder) {
    LogBuffer buffer;
    for (int i = 0; i < 2500; ++i) buffer.push(entry("snes", fmt::format("{}", i)), false);
    EXPECT_EQ(buffer.size(), 2000u);
    int expected = 500;
    bool in_order = true;
    buffer.for_each(
        [&](const LogEntry& e) { in_order = in_order && e.message.view() == fmt::format("{}", expected++); });
    EXPECT_TRUE(in_order);
    EXPECT_EQ(expected, 2500);
}

TEST(LogBuffer, DeduplicationDropsOnlyARepeatOfTheNewest) {
    Fixture f;
    f.dedup->store(true);
    // push takes its folding choice as an argument and does not read the shared flag, which here
    // only affects refresh_log.
    for (int i = 0; i < 3; ++i) f.buffer->push(entry("snes::ppu", "odd write"), true);
    EXPECT_EQ(f.buffer->size(), 1u);
    f.buffer->clear();
    // Alternating lines never repeat the newest entry, so all six are stored although folding is
    // on.
    for (int i = 0; i < 3; ++i) {
        f.buffer->push(entry("snes::ppu", "odd write"), true);
        f.buffer->push(entry("snes::ppu", "between", level_info), true);
    }
    EXPECT_EQ(f.buffer->size(), 6u);
    f.view.level_filter = all_levels;
    refresh_log(f.view);  // "between" passes: the warnings are no neighbours
    EXPECT_EQ(messages(f.view.entries),
              (std::vector<std::string>{"odd write", "between", "odd write", "between", "odd write", "between"}));
    f.view.level_filter = level_warn;
    refresh_log(f.view);  // hidden, so the warnings become neighbours and fold
    EXPECT_EQ(messages(f.view.entries), (std::vector<std::string>{"odd write"}));
}

TEST(LogBuffer, TurningDeduplicationOnLaterFoldsAtTheNextRefreshOnly) {
    Fixture f;
    // The flag is still false when each push reads it, so all three copies enter the ring. Later
    // folding shortens only the view, and the buffer keeps its three.
    for (int i = 0; i < 3; ++i) f.buffer->push(entry("gba::ppu", "same"), f.dedup->load());
    refresh_log(f.view);
    EXPECT_EQ(f.view.entries.size(), 3u);
    f.dedup->store(true);
    EXPECT_EQ(f.view.entries.size(), 3u);  // the view follows the buffer only when refreshed
    refresh_log(f.view);
    EXPECT_EQ(f.view.entries.size(), 1u);
    EXPECT_EQ(f.buffer->size(), 3u);
}

TEST(LogView, FiltersByTargetLevelAndText) {
    Fixture f;
    f.buffer->push(entry("snes::sa1", "sa1 a"), false);
    f.buffer->push(entry("snes", "bare snes"), false);
    f.buffer->push(entry("gba::ppu", "gba ppu"), false);
    f.buffer->push(entry("gba", "bare gba"), false);
    // This target and "gbax" merely begin with a core's name; they show that the whole first
    // segment is compared, not a prefix.
    f.buffer->push(entry("snesx::y", "snesx"), false);
    f.buffer->push(entry("gbax", "gbax"), false);
    f.buffer->push(entry("zelvo_debugger::save", "Writing SAVE RAM", level_error), false);
    f.buffer->push(entry("zelvo_debugger::save", "info line", level_info), false);
    f.buffer->push(entry("audio", "trace line", level_trace), false);

    refresh_log(f.view);  // Cores, warnings and errors
    EXPECT_EQ(messages(f.view.entries), (std::vector<std::string>{"sa1 a", "bare snes", "gba ppu", "bare gba"}));
    // Targets of hidden entries are listed too, and the one logged twice appears once. Byte order
    // puts "snes::sa1" before "snesx::y" because ':' sorts below 'x'.
    EXPECT_EQ(f.view.targets, (std::vector<SharedString>{"audio", "gba", "gba::ppu", "gbax", "snes", "snes::sa1",
                                                         "snesx::y", "zelvo_debugger::save"}));

    // The level filter is still level_warn (1), so the info line (2) from the same target stays
    // hidden until all_levels is set.
    f.view.target_filter = LogTargetFilter::only("zelvo_debugger::save");
    refresh_log(f.view);
    EXPECT_EQ(messages(f.view.entries), (std::vector<std::string>{"Writing SAVE RAM"}));
    f.view.level_filter = all_levels;
    refresh_log(f.view);
    EXPECT_EQ(messages(f.view.entries), (std::vector<std::string>{"Writing SAVE RAM", "info line"}));

    f.view.target_filter = LogTargetFilter::all();
    // Trimming and lower-casing turn this into "save", which matches "SAVE" in the message. "info
    // line" drops out although its target contains the word.
    f.view.filter_text = " \tSave  ";
    refresh_log(f.view);
    EXPECT_EQ(messages(f.view.entries), (std::vector<std::string>{"Writing SAVE RAM"}));
    f.view.filter_text = "zelvo_debugger";  // the target is not searched
    refresh_log(f.view);
    EXPECT_TRUE(f.view.entries.empty());
    f.view.filter_text.clear();
    // With every target and no text, only level 0 passes, which leaves the single error.
    f.view.level_filter = level_error;
    refresh_log(f.view);
    EXPECT_EQ(messages(f.view.entries), (std::vector<std::string>{"Writing SAVE RAM"}));

    clear_log(f.view);
    EXPECT_EQ(f.buffer->size(), 0u);
    EXPECT_TRUE(f.view.entries.empty());
    EXPECT_TRUE(f.view.targets.empty());
}

// constinit makes the build fail if this object would need initialisation at run time.
constinit log::Target cpu_target{"snes::cpu"};

TEST(CaptureLayer, RecordsEveryPassingRecordWithItsPanelLevel) {
    Fixture f;
    // Opened to the lowest level so that debug and trace records reach the capture; the later
    // "warn" shows that a record the logger filters out never gets there.
    log::set_filter("trace");
    log::set_capture(std::make_shared<CaptureLayer>(f.buffer, f.dedup));
    ZELVO_ERROR(cpu_target, "e {}", 1);
    ZELVO_WARN(cpu_target, "w");
    ZELVO_INFO(cpu_target, "i");
    ZELVO_DEBUG(cpu_target, "d");
    ZELVO_TRACE(cpu_target, "t");
    log::set_filter("warn");
    ZELVO_INFO(cpu_target, "filtered out");
    // Detached before the walk: for_each holds a mutex that is not recursive, so a record captured
    // from inside the callback would lock it again.
    log::set_capture(nullptr);
    std::vector<std::pair<std::string, int>> seen;
    f.buffer->for_each([&](const LogEntry& e) {
        EXPECT_EQ(e.target, "snes::cpu");
        seen.emplace_back(e.message.str(), e.level);
    });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"e 1", 0}, {"w", 1}, {"i", 2}, {"d", 3}, {"t", 4}}));
}

// A refresh says whether the panel has something new to draw: the entries passing the filters or the targets.
TEST(LogView, ARefreshReportsAChangeOnlyWhenTheEntriesOrTargetsDiffer) {
    Fixture f;
    // One action on the shared fixture and what the following refresh must report. The actions
    // capture nothing, which lets the lambdas convert to plain function pointers.
    struct Step {
        const char* what;
        void (*act)(Fixture&);
        bool changed;
    };
    // The steps build on each other, so their order matters. Level 3 is above the default filter
    // of 1 and is hidden, so only a new target makes such a line count as a change. The repeated
    // warning counts because folding is off, giving two equal entries; "ODD" then matches both,
    // while "none" removes both.
    const Step steps[] = {
        {"a first warning", [](Fixture& x) { x.buffer->push(entry("snes::ppu", "odd write"), false); }, true},
        {"nothing new", [](Fixture&) {}, false},
        {"a line the level hides, from a known target",
         [](Fixture& x) { x.buffer->push(entry("snes::ppu", "detail", 3), false); }, false},
        {"a line the level hides, from a new target",
         [](Fixture& x) { x.buffer->push(entry("snes::apu", "detail", 3), false); }, true},
        {"the same line again", [](Fixture& x) { x.buffer->push(entry("snes::ppu", "odd write"), false); }, true},
        {"a filter that keeps every entry", [](Fixture& x) { x.view.filter_text = "ODD"; }, false},
        {"a filter that drops them", [](Fixture& x) { x.view.filter_text = "none"; }, true},
        {"the filter cleared", [](Fixture& x) { x.view.filter_text.clear(); }, true},
        {"the buffer cleared", [](Fixture& x) { x.buffer->clear(); }, true},
        {"still empty", [](Fixture&) {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(f);
        EXPECT_EQ(refresh_log(f.view), step.changed);
    }
}

// Four threads write 1000 records each, twice the capacity, so the ring must end full at 2000
// whatever the interleaving.
TEST(CaptureLayer, ThreadsLogWhileTheViewRefreshes) {
    Fixture f;
    CaptureLayer layer(f.buffer, f.dedup);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&layer, t] {
            // Thread and index make each message distinct, so equal entries cannot affect the
            // final counts.
            for (int i = 0; i < 1000; ++i) layer.record("snes::apu", log::Level::warn, fmt::format("{} {}", t, i));
        });
    }
    // These refreshes race with the writers on purpose, and their results are not checked because
    // they depend on timing.
    for (int i = 0; i < 50; ++i) refresh_log(f.view);
    // Joining first makes the last refresh see a buffer that no longer changes, and it ends the
    // threads before the layer they reference is destroyed.
    for (auto& th : threads) th.join();
    refresh_log(f.view);
    EXPECT_EQ(f.buffer->size(), 2000u);
    EXPECT_EQ(f.view.entries.size(), 2000u);
}

}  // namespace
}  // namespace zelvo::debugger::logging
