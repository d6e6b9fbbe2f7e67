// The benchmark scenes and the demo, frame by frame, against the pictures, sound and savestates
// that the renderer, the sound unit and the coprocessors gave before they were made faster: every
// frame's picture, the samples queued during it and a savestate taken after it must be the same
// bytes. The kept
// digests come from that earlier build; a run with ZELVO_WRITE_SCENE_DIGESTS=<file> also writes
// what this build gives, in the same form, so that a deliberate change of output can be kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelvo/common/digest.hpp"
#include "zelvo/snes/core/core.hpp"
#include "zelvo/test-support/files.hpp"

namespace {

using namespace zelvo;

constexpr int frames_per_scene = 120;

struct Scene {
    const char* name;
    const char* file;
    // The buttons held on pad 1 during a frame; none for the scenes that take no input.
    std::vector<Button> (*held)(int frame) = nullptr;
};

#ifdef ZELVO_DEMO_SNES
// The demo's sound driver runs on the SPC700 and keys its voice on each new press of A, and the
// ball object moves with the pad: A pressed anew every 16 frames, the ball moved right and then
// left, so that both the sound program and the objects change over the run.
std::vector<Button> demo_buttons(int frame) {
    std::vector<Button> held;
    if (frame % 16 < 4) held.push_back(Button::A);
    if (frame >= 20 && frame < 60) held.push_back(Button::Right);
    if (frame >= 70 && frame < 100) held.push_back(Button::Left);
    return held;
}
#endif

const Scene scenes[] = {
    {"mode7", ZELVO_SCENE_DIR "/scene-mode7.sfc"},
    {"superfx_fill", ZELVO_SCENE_DIR "/scene-superfx-fill.sfc"},
    {"sa1_arith", ZELVO_SCENE_DIR "/scene-sa1-arith.sfc"},
#ifdef ZELVO_DEMO_SNES
    {"demo", ZELVO_DEMO_SNES, demo_buttons},
#endif
};

// One line per frame: scene, frame number, then the SHA-1 of the picture, of the samples and of
// the savestate.
std::vector<std::string> run_scene(const Scene& scene) {
    std::vector<std::string> lines;
    const std::string name = std::filesystem::path(scene.file).filename().string();
    auto core = snes::SnesCore::create(test_support::read_file(scene.file), name);
    EXPECT_TRUE(core) << (core ? "" : core.error().message());
    if (!core) return lines;
    std::vector<std::int16_t> samples;
    for (int frame = 1; frame <= frames_per_scene; ++frame) {
        if (scene.held != nullptr) {
            const std::vector<Button> held = scene.held(frame);
            for (std::size_t b = 0; b < button_count; ++b) {
                const auto button = static_cast<Button>(b);
                (*core)->set_button(0, button, std::ranges::find(held, button) != held.end());
            }
        }
        (*core)->run_frame();
        samples.clear();
        (*core)->drain_audio(samples);
        const auto state = (*core)->save_state();
        EXPECT_TRUE(state) << (state ? "" : state.error().message());
        if (!state) return lines;
        const std::span<const std::uint8_t> sound(reinterpret_cast<const std::uint8_t*>(samples.data()),
                                                  samples.size() * sizeof(std::int16_t));
        lines.push_back(std::string(scene.name) + " " + std::to_string(frame) + " " +
                        digest::sha1_hex((*core)->frame().bytes()) + " " + digest::sha1_hex(sound) + " " +
                        digest::sha1_hex(*state));
    }
    return lines;
}

std::vector<std::string> kept_lines(const std::string& scene) {
    std::ifstream in(ZELVO_SCENE_DIGESTS);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(scene + " ")) lines.push_back(line);
    }
    return lines;
}

TEST(SnesScenes, EveryFrameMatchesTheKeptPicturesSoundAndStates) {
    std::vector<std::vector<std::string>> runs;
    for (const Scene& scene : scenes) runs.push_back(run_scene(scene));
    if (const char* out = std::getenv("ZELVO_WRITE_SCENE_DIGESTS")) {
        std::ofstream file(out);
        for (const auto& lines : runs)
            for (const auto& line : lines) file << line << '\n';
    }
    for (std::size_t s = 0; s < std::size(scenes); ++s) {
        SCOPED_TRACE(scenes[s].name);
        const auto kept = kept_lines(scenes[s].name);
        ASSERT_EQ(kept.size(), static_cast<std::size_t>(frames_per_scene)) << "digests kept in " << ZELVO_SCENE_DIGESTS;
        ASSERT_EQ(runs[s].size(), kept.size());
        // The first frame that differs says most; the later ones follow from it.
        for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(runs[s][i], kept[i]) << "picture, samples, state";
    }
}

}  // namespace
