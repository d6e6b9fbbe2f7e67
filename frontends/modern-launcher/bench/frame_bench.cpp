// One full library frame at 1280×720: the contour background, 21 printed boxes in the multisampled
// scene pass, the resolve, 40 interface rectangles and a dozen text runs, and the present pass,
// finished on the GPU each iteration. Also counts the C++ allocations a frame makes once warm.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "app/app.hpp"
#include "platform/event_loop.hpp"
#include "platform/testing/test_display.hpp"
#include "renderer/renderer.hpp"
#include "renderer/ui_renderer.hpp"
#include "ui/compose.hpp"
#include "ui/frame.hpp"
#include "zelvo/test-support/allocations.hpp"

namespace zelvo::launcher::renderer {
namespace {

Mat4f perspective(float fov_y, float aspect, float near, float far) {
    const float f = 1.0f / std::tan(fov_y / 2);
    return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0, 2 * far * near / (near - far),
            0};
}

struct Scene {
    std::unique_ptr<platform::EventLoop> loop;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<Renderer> renderer;
    std::vector<ModelInstance> instances;
    std::vector<UiRectInstance> rects;
    std::vector<TextBuffer> texts;
    std::vector<TextArea> areas;
    std::vector<std::vector<std::uint8_t>> art;
    std::vector<MipLevelView> levels;
    // The background's drift phase; advanced every frame while the library spins.
    float phase = 0.2f;
    bool drifting = false;

    bool open() {
        if (!test_support::ensure_test_display()) return false;
        auto l = platform::EventLoop::create();
        if (!l) return false;
        loop = std::move(*l);
        auto w = loop->create_window({"frame bench", 1280, 720, 0, 0, true});
        if (!w) return false;
        window = *w;
        auto r = Renderer::create(window, 1280, 720, artwork_budget_medium);
        if (!r) return false;
        renderer = std::move(*r);
        // One 512 × 512 front scan with its pyramid, shared by every box.
        for (std::uint32_t s = 512;; s /= 2) {
            art.emplace_back(static_cast<std::size_t>(s) * s * 4, static_cast<std::uint8_t>(40 + s % 200));
            if (s == 1) break;
        }
        for (std::size_t i = 1; i < art.size(); ++i) {
            const auto s = static_cast<std::uint32_t>(512 >> i);
            levels.push_back({s, s, art[i]});
        }
        for (int i = 0; i < 21; ++i) {
            ArtworkKey key{"snes/bench" + std::to_string(i), 1024, 0, 1};
            ArtworkImageView front{512, 512, art[0], levels, std::array<float, 3>{0.3f, 0.2f, 0.1f}};
            (void)renderer->upload_artwork_bundle(key, {front, front, std::nullopt, std::nullopt, std::nullopt});
            ModelInstance box;
            box.artwork_key = key;
            box.kind = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 2);
            box.system = static_cast<std::uint8_t>(i % 2);
            const float x = -0.9f + 0.09f * static_cast<float>(i);
            const float a = 0.35f;
            box.transform = {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0,     0,
                             std::sin(a), 0, std::cos(a),  0, x, 0, -0.2f, 1};
            instances.push_back(box);
        }
        for (int i = 0; i < 40; ++i)
            rects.push_back(
                {{10.0f + 30 * static_cast<float>(i), 600, 26, 80}, {0.1f, 0.1f, 0.12f, 0.7f}, {8, 0, 0, 0}});
        auto& fonts = renderer->ui->fonts();
        texts.reserve(12);
        for (int i = 0; i < 12; ++i)
            texts.emplace_back(
                fonts, "Super Adventure Title " + std::to_string(i),
                TextAttributes{"sans-serif", static_cast<std::uint16_t>(i % 3 ? 400 : 600), FontStyle::normal, 18, 24});
        for (int i = 0; i < 12; ++i)
            areas.push_back({&texts[i], 40, 40 + 36.0f * static_cast<float>(i), 1, {1, 1, 1, 1}, {0, 0, 1280, 720}});
        return true;
    }

    void frame() {
        auto& r = *renderer;
        ++r.artwork_frame_counter;
        Globals g;
        const Mat4f view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1.2f, 1};
        g.view_projection = multiply(perspective(0.7f, 1280.0f / 720.0f, 0.05f, 10.0f), view);
        g.viewport = {1280, 720, 1, 0};
        if (drifting) phase += 0.01f;
        g.effects = {1, 1, std::sin(phase), std::cos(phase)};
        g.theme_tint = {0.25f, 0.35f, 0.6f, 1};
        r.scene_buffer.write(0, {reinterpret_cast<const std::uint8_t*>(&g), sizeof(g)});
        r.prepare_model_draws(instances, true);
        r.record_scene(g, true);
        auto& ui = *r.ui;
        ui.set_viewport(r.width, r.height, 1);
        ui.set_rectangles(rects);
        (void)ui.prepare_text(areas, {});
        gpu::begin_pass(r.targets.compositor_pass.id(), r.width, r.height, true);
        ui.draw();
        ui.text().trim();
        r.record_present();
        glFinish();
    }
};

void LibraryFrame1280x720(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no display or renderer");
        return;
    }
    for (int i = 0; i < 5; ++i) scene.frame();
    const std::uint64_t before = zelvo::test_support::allocation_count();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        scene.frame();
        ++frames;
    }
    state.counters["allocations_per_frame"] = static_cast<double>(zelvo::test_support::allocation_count() - before) /
                                              static_cast<double>(std::max<std::uint64_t>(frames, 1));
    state.counters["draws"] = static_cast<double>(scene.renderer->model_draws.size());
}
BENCHMARK(LibraryFrame1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same frame while the library spins: the background drifts, so it is drawn every frame.
void LibraryFrameDrifting1280x720(benchmark::State& state) {
    Scene scene;
    scene.drifting = true;
    if (!scene.open()) {
        state.SkipWithError("no display or renderer");
        return;
    }
    for (int i = 0; i < 5; ++i) scene.frame();
    for (auto _ : state) scene.frame();
}
BENCHMARK(LibraryFrameDrifting1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same scene through the launcher's own path: the library screen composed from an application
// state and drawn with Renderer::render (interface layout with reused shaping, prompt glyphs, present).
void ComposedLibraryFrame1280x720(benchmark::State& state) {
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("no display or renderer");
        return;
    }
    app::App app;
    app.library_loaded = true;
    app.accent = {0.35f, 0.5f, 0.8f};
    for (int i = 0; i < 21; ++i) {
        app::GameEntry game;
        game.title = "Super Adventure Title " + std::to_string(i);
        game.sha1 = std::string(40, 'a');
        game.region = 1;
        game.video_standard = 0;
        app.games.push_back(std::move(game));
    }
    app.title_letters = {"S"};
    SceneFrame frame;
    const Mat4f view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1.2f, 1};
    frame.view_projection = multiply(perspective(0.7f, 1280.0f / 720.0f, 0.05f, 10.0f), view);
    frame.instances = scene.instances;
    frame.theme_tint = {0.25f, 0.35f, 0.6f};
    frame.drift_phase = 0.2f;
    const auto draw = [&] {
        const auto ui = ui::compose(app, 1280, 720, 1);
        if (!scene.renderer->render(frame, ui)) state.SkipWithError("frame failed");
        glFinish();
    };
    for (int i = 0; i < 5; ++i) draw();
    const std::uint64_t before = zelvo::test_support::allocation_count();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        draw();
        ++frames;
    }
    state.counters["allocations_per_frame"] = static_cast<double>(zelvo::test_support::allocation_count() - before) /
                                              static_cast<double>(std::max<std::uint64_t>(frames, 1));
}
BENCHMARK(ComposedLibraryFrame1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

[[gnu::noinline]] void measured_frame(Scene& scene) { scene.frame(); }

// A fixed number of hand-assembled frames and nothing else, for instruction counting under a
// profiler (callgrind with --toggle-collect on measured_frame; --drifting for the spinning library); the first frames,
// which compile the shaders and fill the caches, are not counted.
int profile_frames(int count, bool drifting) {
    Scene scene;
    scene.drifting = drifting;
    if (!scene.open()) return 1;
    for (int i = 0; i < 4; ++i) scene.frame();
    for (int i = 0; i < count; ++i) measured_frame(scene);
    return 0;
}

}  // namespace
}  // namespace zelvo::launcher::renderer

int main(int argc, char** argv) {
    constexpr std::string_view option = "--profile-frames=";
    bool drifting = false;
    for (int i = 1; i < argc; ++i) drifting = drifting || std::string_view(argv[i]) == "--drifting";
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg = argv[i]; arg.starts_with(option))
            return zelvo::launcher::renderer::profile_frames(std::atoi(arg.substr(option.size()).data()), drifting);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
