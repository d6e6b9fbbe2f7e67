#pragma once
// The command line of zelvo_launcher: ROM paths and four long options.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvo::launcher::main {

struct Cli {
    std::vector<std::filesystem::path> roms;
    std::optional<std::filesystem::path> settings;
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    bool mute = false;
    friend bool operator==(const Cli&, const Cli&) = default;
};

// The parse ends the process instead: help (status 0, text for standard output) or a usage error
// (status 2, text for standard error).
struct CliExit {
    int status = 0;
    std::string text;
};

// `args` without the program name.
std::variant<Cli, CliExit> parse_cli(std::span<const std::string_view> args);
// Parses argv and exits the process on help or a usage error.
Cli parse_cli_or_exit(int argc, char** argv);

// "Window size must be between 320x240 and 7680x4320" when either side is out of range.
std::optional<std::string> check_window_size(std::uint32_t width, std::uint32_t height);

}  // namespace zelvo::launcher::main
