/*
 * Checks the command line's rules without starting the launcher. Parsing yields either a Cli or a
 * CliExit holding a status and a text, and the tests look at both outcomes. The window's size
 * limits are tested apart, because the parser accepts sizes that check_window_size refuses.
 */
#include "main/cli.hpp"

#include <gtest/gtest.h>

namespace zelvo::launcher::main {
namespace {

// The span views the list's array, which lasts only until the end of the calling expression, so
// the result must not point into it.
std::variant<Cli, CliExit> parse(std::initializer_list<std::string_view> args) {
    return parse_cli(std::span<const std::string_view>(args.begin(), args.size()));
}

TEST(Cli, DefaultsAndValues) {
    EXPECT_EQ(std::get<Cli>(parse({})), Cli{});
    // Options may stand between ROMs, with their value after a space or an equals sign. Height
    // 4294967295 is the largest 32-bit value, and width 0 parses too.
    const auto cli = std::get<Cli>(
        parse({"a.sfc", "--width", "0", "b.gba", "--height=4294967295", "--settings", "s.toml", "roms/", "--mute"}));
    EXPECT_EQ(cli.roms, (std::vector<std::filesystem::path>{"a.sfc", "b.gba", "roms/"}));
    EXPECT_EQ(cli.width, 0U);
    EXPECT_EQ(cli.height, 4294967295U);
    EXPECT_EQ(cli.settings, std::filesystem::path("s.toml"));
    EXPECT_TRUE(cli.mute);
    // A ROM named twice is kept twice.
    EXPECT_EQ(std::get<Cli>(parse({"x.sfc", "x.sfc"})).roms.size(), 2U);
}

TEST(Cli, UsageErrorsExitWithStatus2) {
    // 4294967296 is one past the 32-bit range. The rest cover malformed, missing or unwanted
    // values, repeated options, unknown flags and an empty argument.
    const std::vector<std::vector<std::string_view>> cases = {
        {"--width", "-1"},
        {"--width", "4294967296"},
        {"--width", "12px"},
        {"--width"},
        {"--mute=yes"},
        {"--mute", "--mute"},
        {"--width", "1", "--width", "2"},
        {"--settings="},
        {"--settings", ""},
        {"--bogus"},
        {"-w", "5"},
        {"--settings", "a", "--settings", "b"},
        {""},
    };
    for (const auto& args : cases) {
        const auto result = parse_cli(args);
        ASSERT_TRUE(std::holds_alternative<CliExit>(result)) << args.front();
        EXPECT_EQ(std::get<CliExit>(result).status, 2) << args.front();
        EXPECT_NE(std::get<CliExit>(result).text.find("Usage: modern-launcher"), std::string::npos);
    }
}

TEST(Cli, HelpExitsWithStatus0) {
    for (const auto* flag : {"--help", "-h"}) {
        // Help wins although an unknown flag follows, which alone would give status 2.
        const auto result = parse({"a.sfc", flag, "--bogus"});
        ASSERT_TRUE(std::holds_alternative<CliExit>(result));
        const auto& exit = std::get<CliExit>(result);
        EXPECT_EQ(exit.status, 0);
        EXPECT_NE(exit.text.find("Zelvo Launcher, a modern take on emulation frontends"), std::string::npos);
        EXPECT_NE(exit.text.find("ROM files or directories. Overrides saved library roots"), std::string::npos);
        EXPECT_NE(exit.text.find("[default: 1280]"), std::string::npos);
    }
}

TEST(Cli, WindowSizeBoundsAreInclusive) {
    EXPECT_FALSE(check_window_size(320, 240));
    EXPECT_FALSE(check_window_size(7680, 4320));
    // Each pair breaks one limit, mostly by a single pixel, while the other side stays in range.
    for (const auto& [w, h] : {std::pair{319U, 240U}, {7681U, 240U}, {0U, 720U}, {1280U, 239U}, {1280U, 4321U}}) {
        EXPECT_EQ(check_window_size(w, h), "Window size must be between 320x240 and 7680x4320") << w << "x" << h;
    }
}

}  // namespace
}  // namespace zelvo::launcher::main
