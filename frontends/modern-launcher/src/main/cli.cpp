/*
 * Turns the command line into launcher options, or into a text and an exit status. parse_cli
 * neither prints nor exits, it only returns one of the two results; parse_cli_or_exit acts on
 * them. Parsing is one pass from left to right that ends at the first help request or error, so a
 * mistake before --help wins over it. Sizes are only read as numbers there; their range is the
 * separate check_window_size.
 */
#include "main/cli.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace zelvo::launcher::main {

namespace {

constexpr std::string_view usage = "Usage: modern-launcher [OPTIONS] [ROMS]...";

CliExit usage_error(const std::string& message) {
    return {2, fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage)};
}

std::string help_text() {
    return fmt::format(
        "Zelvo Launcher, a modern take on emulation frontends\n\n"
        "{}\n\n"
        "Arguments:\n"
        "  [ROMS]...  ROM files or directories. Overrides saved library roots\n\n"
        "Options:\n"
        "      --settings <SETTINGS>\n"
        "      --width <WIDTH>        [default: 1280]\n"
        "      --height <HEIGHT>      [default: 720]\n"
        "      --mute\n"
        "  -h, --help                 Print help\n",
        usage);
}

// The whole text has to be digits: from_chars stops at the first other character, so "12px" leaves
// end short and gives none, as does 4294967296, which overflows. Zero is accepted.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    std::uint32_t value = 0;
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::variant<Cli, CliExit> parse_cli(std::span<const std::string_view> args) {
    Cli cli;
    bool seen_settings = false, seen_width = false, seen_height = false, seen_mute = false;
    bool positional_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto arg = args[i];
        // A lone "-" counts as a path, and after "--" everything does: "-- --mute" adds a ROM path
        // named --mute.
        if (positional_only || !arg.starts_with("-") || arg == "-") {
            if (arg.empty()) {
                return usage_error("a value is required for '[ROMS]...' but none was supplied");
            }
            cli.roms.emplace_back(std::string(arg));
            continue;
        }
        if (arg == "--") {
            positional_only = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            return CliExit{0, help_text()};
        }
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        // Only long options are split, and at the first '=': "--settings=a=b" gives the value
        // "a=b", while "-x=1" stays whole and is reported as unexpected.
        if (const auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        if (name == "--mute") {
            if (inline_value) {
                return usage_error(
                    fmt::format("unexpected value '{}' for '--mute' found; no more were expected", *inline_value));
            }
            if (seen_mute) {
                return usage_error("the argument '--mute' cannot be used multiple times");
            }
            seen_mute = true;
            cli.mute = true;
            continue;
        }
        const bool is_settings = name == "--settings";
        const bool is_width = name == "--width";
        const bool is_height = name == "--height";
        if (!is_settings && !is_width && !is_height) {
            return usage_error(fmt::format("unexpected argument '{}' found", arg));
        }
        const auto display = is_settings ? "--settings <SETTINGS>" : is_width ? "--width <WIDTH>" : "--height <HEIGHT>";
        // A reference to the flag of the option at hand, so one check and one assignment serve all
        // three options.
        bool& seen = is_settings ? seen_settings : is_width ? seen_width : seen_height;
        if (seen) {
            return usage_error(fmt::format("the argument '{}' cannot be used multiple times", display));
        }
        seen = true;
        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like: "--width --mute" fails with
            // "--mute" as an invalid number. Advancing i keeps the loop from reading the value
            // again as an argument.
            value = args[++i];
        } else {
            return usage_error(fmt::format("a value is required for '{}' but none was supplied", display));
        }
        if (is_settings) {
            // Reached by "--settings=" and by an empty next argument. An empty width or height
            // goes on to parse_u32 instead and is reported as an invalid value.
            if (value.empty()) {
                return usage_error(fmt::format("a value is required for '{}' but none was supplied", display));
            }
            cli.settings = std::filesystem::path(std::string(value));
            continue;
        }
        const auto number = parse_u32(value);
        if (!number) {
            return usage_error(
                fmt::format("invalid value '{}' for '{}': not a number from 0 to 4294967295", value, display));
        }
        (is_width ? cli.width : cli.height) = *number;
    }
    return cli;
}

Cli parse_cli_or_exit(int argc, char** argv) {
    // The views point into argv, so nothing is copied until parse_cli stores a path.
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    auto parsed = parse_cli(args);
    if (auto* cli = std::get_if<Cli>(&parsed)) {
        return std::move(*cli);
    }
    const auto& exit = std::get<CliExit>(parsed);
    std::fputs(exit.text.c_str(), exit.status == 0 ? stdout : stderr);
    std::fflush(nullptr);
    std::exit(exit.status);
}

std::optional<std::string> check_window_size(std::uint32_t width, std::uint32_t height) {
    // Each side is checked on its own and the limits themselves are allowed: 320x240 passes,
    // 319x4320 does not.
    if (width < 320 || width > 7680 || height < 240 || height > 4320) {
        return std::string("Window size must be between 320x240 and 7680x4320");
    }
    return std::nullopt;
}

}  // namespace zelvo::launcher::main
