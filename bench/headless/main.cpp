// Runs a ROM through the core contract without a window: for tests, benchmarks and a quick look.
//
//   zelvo_headless <rom> [--frames N] [--png FILE] [--wav FILE] [--press F[-G]:BUTTON,...]...
//
// Prints the frames run and the frames per second; exits non-zero with the error text when the
// ROM cannot be loaded.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "wav.hpp"
#include "zelvo/common/png.hpp"
#include "zelvo/core-api/cores.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace {

using namespace zelvo;

// The range includes both ends and counts from 0, as the run loop does, so the first emulated
// frame is frame 0.
struct Press {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::vector<Button> buttons;
};

// Accepts only text that is a number from end to end: "12x" stops short of the end, and empty,
// signed or overflowing text gives an error code. After "12x" `out` already holds 12, so callers
// must not use it when this returns false.
bool parse_number(std::string_view s, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

std::optional<Button> parse_button(std::string_view name) {
    for (std::size_t id = 0; id < button_count; ++id) {
        const auto b = static_cast<Button>(id);
        const auto known = button_name(b);
        // The size test comes first because std::equal reads as many characters from `name` as
        // `known` has. The casts keep negative char values away from std::tolower, where they are
        // undefined.
        if (known.size() == name.size() && std::equal(known.begin(), known.end(), name.begin(), [](char a, char c) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(c));
            })) {
            return b;
        }
    }
    return std::nullopt;
}

// "120:A,Start" holds A and Start during frame 120; "120-180:Right" during frames 120 to 180.
std::optional<Press> parse_press(std::string_view spec) {
    const auto colon = spec.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    Press press;
    const std::string_view frames = spec.substr(0, colon);
    const auto dash = frames.find('-');
    // Without a dash, substr takes the whole text, so "120" gives first = last = 120, while
    // "120-180" is cut into 120 and 180. A reversed range such as "180-120" parses but matches no
    // frame.
    if (!parse_number(frames.substr(0, dash), press.first)) return std::nullopt;
    press.last = press.first;
    if (dash != std::string_view::npos && !parse_number(frames.substr(dash + 1), press.last)) return std::nullopt;
    std::string_view names = spec.substr(colon + 1);
    // One unknown name rejects the whole spec. Nothing after the colon gives a press without
    // buttons, and a trailing comma as in "120:A," is accepted because the remainder is then
    // empty.
    while (!names.empty()) {
        const auto comma = names.find(',');
        const auto button = parse_button(names.substr(0, comma));
        if (!button) return std::nullopt;
        press.buttons.push_back(*button);
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    return press;
}

int usage() {
    std::fprintf(stderr,
                 "usage: zelvo_headless <rom> [--frames N] [--png FILE] [--wav FILE] [--press F[-G]:BUTTON,...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rom_path;
    std::uint64_t frames = 60;
    std::string png_path;
    std::string wav_path;
    std::vector<Press> presses;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last without its value fails the tests below and, as it starts with
        // "--", ends in usage(), as does a second ROM path.
        const bool has_value = i + 1 < argc;
        if (arg == "--frames" && has_value) {
            if (!parse_number(argv[++i], frames)) return usage();
        } else if (arg == "--png" && has_value) {
            png_path = argv[++i];
        } else if (arg == "--wav" && has_value) {
            wav_path = argv[++i];
        } else if (arg == "--press" && has_value) {
            auto press = parse_press(argv[++i]);
            if (!press) {
                std::fprintf(stderr, "zelvo_headless: cannot read --press %s\n", argv[i]);
                return 2;
            }
            presses.push_back(std::move(*press));
        } else if (!arg.starts_with("--") && rom_path.empty()) {
            rom_path = arg;
        } else {
            return usage();
        }
    }
    if (rom_path.empty()) return usage();

    // From here on failures return 1, while a bad command line returns 2, so scripts can tell them
    // apart.
    const auto system = cores::detect_system(rom_path);
    if (!system) {
        std::fprintf(stderr, "%s\n", system.error().message().c_str());
        return 1;
    }
    auto bytes = core_factory::read_rom_limited(rom_path);
    if (!bytes) {
        std::fprintf(stderr, "%s: %s\n", rom_path.c_str(), bytes.error().c_str());
        return 1;
    }
    auto core = core_factory::new_core(*system, std::move(*bytes), std::filesystem::path(rom_path).filename().string());
    if (!core) {
        std::fprintf(stderr, "%s\n", core.error().message().c_str());
        return 1;
    }
    if (!(*core)->cartridge_info()) {
        std::fprintf(stderr, "%s\n", std::string(cores::missing_cartridge_info).c_str());
        return 1;
    }

    std::vector<std::int16_t> audio;
    std::vector<Button> held;
    // The clock starts after loading and stops before the files are written, so the rate covers
    // emulation, button changes and audio draining.
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        std::vector<Button> wanted;
        for (const auto& press : presses) {
            if (frame >= press.first && frame <= press.last)
                wanted.insert(wanted.end(), press.buttons.begin(), press.buttons.end());
        }
        // Releasing before pressing lets overlapping presses share a button. With A in 10-20 and
        // 15-30, frame 21 releases A and presses it again before the frame runs, so the core still
        // sees it held.
        for (const Button b : held) (*core)->set_button(0, b, false);
        for (const Button b : wanted) (*core)->set_button(0, b, true);
        held = std::move(wanted);
        (*core)->run_frame();
        // `audio` is handed over uncleared each frame, so the WAV covers the whole run only as
        // long as drain_audio appends. Without a WAV the samples are still drained, into a vector
        // dropped after each frame, and memory here does not grow with the run.
        if (!wav_path.empty())
            (*core)->drain_audio(audio);
        else {
            std::vector<std::int16_t> discard;
            (*core)->drain_audio(discard);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu frames in %.3f s: %.1f frames per second\n", static_cast<unsigned long long>(frames), seconds,
                seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);

    // Taken after the loop, so the picture is the one left by the last frame run.
    if (!png_path.empty()) {
        const FrameView view = (*core)->frame();
        if (!png::write_rgba(png_path, view.bytes(), view.width, view.height)) {
            std::fprintf(stderr, "cannot write %s\n", png_path.c_str());
            return 1;
        }
    }
    if (!wav_path.empty()) {
        const auto spec = (*core)->audio_spec();
        // A core that reports no audio format gets a header for 32000 Hz stereo.
        if (!headless::write_wav(wav_path, audio, spec ? spec->sample_rate : 32000, spec ? spec->channels : 2)) {
            std::fprintf(stderr, "cannot write %s\n", wav_path.c_str());
            return 1;
        }
    }
    return 0;
}
