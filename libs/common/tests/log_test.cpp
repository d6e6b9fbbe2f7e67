/*
 * Checks how filter texts such as "audio=debug,warn" decide which records are written, and how
 * sinks, the rate limiter and init behave around them. The targets are shared by the tests, and
 * capture() appends what it is handed to the global list seen, where a test counts or reads it.
 * Filter and sink outlive a single test, so the fixture installs the sink on an empty list
 * beforehand, then removes it and sets the filter to "warn" afterwards.
 */
#include "zelvo/common/log.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using zelvo::log::Level;

struct Seen {
    std::string target;
    Level level;
    std::string message;
};
std::vector<Seen> seen;

// Both views are copied into owned strings, because a view does not keep its text alive once the
// call has returned.
void capture(std::string_view target, Level level, std::string_view message) {
    seen.push_back({std::string(target), level, std::string(message)});
}

constinit zelvo::log::Target mmio{"snes::mmio"};
constinit zelvo::log::Target dma{"snes::mmio::dma"};
constinit zelvo::log::Target audio{"audio"};

class LogTest : public testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        zelvo::log::set_test_sink(&capture);
    }
    void TearDown() override {
        zelvo::log::set_test_sink(nullptr);
        zelvo::log::set_filter("warn");
    }
};

TEST_F(LogTest, PerTargetLevelsWithLongestPrefix) {
    // The bare "info" is the default for targets that no prefix matches. dma matches both
    // snes::mmio entries and takes the longer one, so debug passes and trace does not, while mmio
    // itself is off even for errors.
    zelvo::log::set_filter("snes::mmio=off,info,snes::mmio::dma=debug");
    EXPECT_FALSE(mmio.enabled(Level::error));
    EXPECT_TRUE(dma.enabled(Level::debug));
    EXPECT_FALSE(dma.enabled(Level::trace));
    EXPECT_TRUE(audio.enabled(Level::info));
    EXPECT_FALSE(audio.enabled(Level::debug));
    EXPECT_EQ(zelvo::log::level_for("snes::mmiox"), Level::info);  // a prefix counts only at "::"
}

TEST_F(LogTest, FilteredRecordIsNeverFormatted) {
    zelvo::log::set_filter("error");
    int formatted = 0;
    // The counter moves only when the macro evaluates its arguments, so a count of 0 after the
    // info record shows that the level is checked first.
    auto count = [&] { return ++formatted; };
    ZELVO_INFO(audio, "value {}", count());
    EXPECT_EQ(formatted, 0);
    ZELVO_ERROR(audio, "value {}", count());
    EXPECT_EQ(formatted, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "audio");
    EXPECT_EQ(seen[0].message, "value 1");
}

TEST_F(LogTest, RateLimitAdmitsThirtyTwoThenCountsTheRest) {
    zelvo::log::set_filter("info");
    zelvo::log::RateLimit limit;
    // All 100 calls share one limiter: 32 records reach the sink and the other 68 are counted as
    // dropped.
    for (int i = 0; i < 100; ++i) ZELVO_LOG_LIMITED(mmio, limit, Level::error, "open bus {}", i);
    EXPECT_EQ(seen.size(), 32u);
    EXPECT_EQ(limit.dropped_total(), 68u);
}

TEST_F(LogTest, UnknownLevelWordsAreIgnored) {
    // Only the entry with the unknown word is skipped. The "error" after it still becomes the
    // default, and audio falls back to it.
    zelvo::log::set_filter("audio=loud,error");
    EXPECT_EQ(zelvo::log::level_for("audio"), Level::error);
    Level level{};
    EXPECT_TRUE(zelvo::log::parse_level("WARN", level));
    EXPECT_EQ(level, Level::warn);
}

}  // namespace

namespace {

struct Recorder final : zelvo::log::Capture {
    std::vector<Seen> records;
    void record(std::string_view target, Level level, std::string_view message) override {
        records.push_back({std::string(target), level, std::string(message)});
    }
};

TEST_F(LogTest, CaptureSeesEveryRecordThatPassesTheFilterBesideTheTestSink) {
    auto recorder = std::make_shared<Recorder>();
    // The test keeps its own reference to the recorder, so the records can still be read after the
    // capture is removed.
    zelvo::log::set_capture(recorder);
    zelvo::log::set_filter("audio=debug,warn");
    ZELVO_DEBUG(audio, "queued {}", 3);
    ZELVO_INFO(mmio, "hidden");  // below the default level
    ZELVO_WARN(mmio, "open bus");
    zelvo::log::set_capture(nullptr);
    // With the capture gone, this record reaches only the test sink, hence 2 records in the
    // recorder and 3 in seen.
    ZELVO_ERROR(audio, "after");
    ASSERT_EQ(recorder->records.size(), 2u);
    EXPECT_EQ(recorder->records[0].target, "audio");
    EXPECT_EQ(recorder->records[0].level, Level::debug);
    EXPECT_EQ(recorder->records[0].message, "queued 3");
    EXPECT_EQ(recorder->records[1].target, "snes::mmio");
    EXPECT_EQ(recorder->records[1].message, "open bus");
    EXPECT_EQ(seen.size(), 3u);  // the test sink still sees all three written records
}

TEST(LogFilterText, WellFormedAndMalformedFilters) {
    struct Case {
        const char* text;
        bool parses;
    };
    // Blanks around entries, names and levels are accepted. One bad entry fails the whole text, as
    // in "info,%%%", although set_filter would still use the good entries beside an unknown level.
    const Case cases[] = {
        {"warn", true},
        {"snes::mmio=off,info", true},
        {" debug , audio = trace ", true},
        {"zelvo_debugger::app", true},  // a bare target
        {"=info", true},
        {"", false},
        {" , ", false},
        {"audio=loud", false},
        {"snes:mmio=info", false},
        {"snes::=info", false},
        {"a b=info", false},
        {"info,%%%", false},
    };
    for (const Case& c : cases) EXPECT_EQ(zelvo::log::filter_parses(c.text), c.parses) << c.text;
}

TEST_F(LogTest, InitFallsBackWhenTheVariableDoesNotParse) {
    ::setenv("ZELVO_LOG", "audio=loud", 1);
    // The result tells whether the variable supplied the filter. "audio=loud" does not parse, so
    // the fallback "error" applies; an unset variable, further down, is treated the same way.
    EXPECT_FALSE(zelvo::log::init("test", "error"));
    EXPECT_FALSE(audio.enabled(Level::warn));
    EXPECT_TRUE(audio.enabled(Level::error));
    ::setenv("ZELVO_LOG", "audio=debug", 1);
    EXPECT_TRUE(zelvo::log::init("test", "error"));
    EXPECT_TRUE(audio.enabled(Level::debug));
    EXPECT_TRUE(mmio.enabled(Level::warn));  // the filter's own default level
    EXPECT_FALSE(mmio.enabled(Level::info));
    ::unsetenv("ZELVO_LOG");
    EXPECT_FALSE(zelvo::log::init("test", "info"));
    EXPECT_TRUE(audio.enabled(Level::info));
    EXPECT_FALSE(audio.enabled(Level::debug));
}

TEST_F(LogTest, InitCanWriteToStandardOutput) {
    zelvo::log::set_test_sink(nullptr);
    // Text already buffered in stdout has to leave before descriptor 1 is redirected, or it would
    // end up in the pipe.
    std::fflush(stdout);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // This duplicate is the only way back to the real standard output once descriptor 1 points at
    // the pipe.
    const int saved = ::dup(1);
    ::dup2(pipe_fds[1], 1);
    ::unsetenv("ZELVO_LOG");
    zelvo::log::init("test", "warn", zelvo::log::Output::standard_output);
    ZELVO_LOG(audio, Level::warn, "to the console {}", 7);
    // Both flushes must run while descriptor 1 is still the pipe; text left in a buffer would
    // otherwise miss it.
    zelvo::log::flush();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(pipe_fds[1]);
    std::string text;
    char buf[512];
    // The loop ends when read returns 0, which happens only after every write end is closed. That
    // is why descriptor 1 is restored and pipe_fds[1] closed first; otherwise this would block
    // forever.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    EXPECT_NE(text.find("to the console 7"), std::string::npos) << text;
    zelvo::log::init("test", "warn");
}

}  // namespace
