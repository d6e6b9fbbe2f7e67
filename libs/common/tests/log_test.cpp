#include "zelvo/common/log.hpp"

#include <gtest/gtest.h>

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
    for (int i = 0; i < 100; ++i) ZELVO_LOG_LIMITED(mmio, limit, Level::error, "open bus {}", i);
    EXPECT_EQ(seen.size(), 32u);
    EXPECT_EQ(limit.dropped_total(), 68u);
}

TEST_F(LogTest, UnknownLevelWordsAreIgnored) {
    zelvo::log::set_filter("audio=loud,error");
    EXPECT_EQ(zelvo::log::level_for("audio"), Level::error);
    Level level{};
    EXPECT_TRUE(zelvo::log::parse_level("WARN", level));
    EXPECT_EQ(level, Level::warn);
}

}  // namespace
