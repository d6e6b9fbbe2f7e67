// Frame pacing of a running game: the whole launcher (start-up, window loop, ticks, redraws) on a
// private Xvfb with the SNES demo playing, measured over a few seconds of wall time. Two variants:
// the game's own frames (picture and interface), and every redraw drawing the full library frame
// (21 printed boxes and the cartridge, the heaviest frame the launcher draws) while the game runs,
// each in a 1280 × 720 and in a 480 × 360 window.
// Reported: core frames per second against the core's own rate, redraws per second, the time a
// redraw takes, and how often the tick had to catch up (two or three core frames in one tick).

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string_view>

#include "main/cli.hpp"
#include "main/dispatch.hpp"
#include "main/launcher_main.hpp"
#include "platform/testing/test_display.hpp"
#include "ui/compose.hpp"
#include "ui/scene.hpp"
#include "zelvo/common/png.hpp"

namespace zelvo::launcher::main {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto measured = std::chrono::seconds(6);

// The library the second variant draws: 40 SNES games around the 20th, each with a 512 × 512 front
// and back scan resident, so every box prints its artwork.
struct LibraryView {
    std::unique_ptr<app::Launcher> view;
    std::vector<std::vector<std::uint8_t>> art;
    std::vector<renderer::MipLevelView> levels;

    explicit LibraryView(renderer::Renderer& r) {
        Settings settings;
        settings.quality = Quality::High;  // 10 boxes on each side
        view = std::make_unique<app::Launcher>(settings, "/nonexistent/settings.toml", Clock::now());
        view->app.cues.disabled = true;
        view->app.profiles = models::build_profiles().value();
        worker::LibraryScanResult result;
        for (int i = 0; i < 40; ++i) {
            app::GameEntry g;
            g.title = fmt::format("Super Adventure Title {:02}", i);
            g.sha1 = fmt::format("{:040x}", i + 1);
            g.region = 1;
            g.video_standard = 0;
            result.games.push_back(g);
        }
        view->apply_scan_result(std::move(result), Clock::now());
        view->app.selected_game = 20;
        view->motion.reset(20, ViewMode::Row, false);
        view->app.library_loaded = true;
        for (std::uint32_t s = 512;; s /= 2) {
            art.emplace_back(static_cast<std::size_t>(s) * s * 4, static_cast<std::uint8_t>(40 + s % 200));
            if (s == 1) {
                break;
            }
        }
        for (std::size_t i = 1; i < art.size(); ++i) {
            const auto s = static_cast<std::uint32_t>(512 >> i);
            levels.push_back({s, s, art[i]});
        }
        for (std::size_t i = 10; i <= 30; ++i) {
            const renderer::ArtworkImageView scan{512, 512, art[0], levels, std::array<float, 3>{0.3F, 0.2F, 0.1F}};
            (void)r.upload_artwork_bundle(app::gpu_artwork_key(view->artwork_key(i)),
                                          {scan, scan, std::nullopt, std::nullopt, std::nullopt});
        }
        view->rebuild_shown_artwork(&r);
    }

    std::expected<void, Error> draw(renderer::Renderer& r, float dt, float scale) {
        view->motion.update(dt);  // the idle spin keeps the frame changing
        view->sync_view();
        const auto frame = ui::compose(view->app, r.width, r.height, scale);
        return r.render(ui::compose_scene(*view, r.width, r.height, scale, false), frame);
    }
};

// Starts the demo as soon as the library lists it, then measures the running game.
class PacingRun final : public platform::Application {
public:
    PacingRun(Dispatch& dispatch, app::Launcher& launcher, bool library_frames)
        : d_(dispatch), l_(launcher), library_frames_(library_frames) {}

    void resumed(platform::EventLoop& loop) override { d_.resumed(loop); }
    void window_event(platform::EventLoop& loop, const platform::WindowEvent& event) override {
        const bool redraw = std::holds_alternative<platform::RedrawRequested>(event);
        const auto start = Clock::now();
        if (redraw && measuring_ && library_) {
            l_.dirty = false;
            const float dt = session::seconds_between(last_library_draw_, start);
            last_library_draw_ = start;
            if (auto drawn = library_->draw(*d_.renderer(), dt, static_cast<float>(d_.window()->scale_factor()));
                !drawn) {
                error = drawn.error().text();
                loop.exit();
            }
            // ZELVO_PACING_SHOT names a PNG file for the first library frame measured.
            if (const char* shot = std::getenv("ZELVO_PACING_SHOT"); shot && !shot_taken_) {
                auto& r = *d_.renderer();
                png::write_rgba(shot, renderer::gpu::read_pixels(r.targets.compositor_pass.id(), r.width, r.height),
                                r.width, r.height);
                shot_taken_ = true;
            }
            l_.next_redraw = start + session::REDRAW_INTERVAL;  // as the launcher paces its redraws
        } else {
            d_.window_event(loop, event);
        }
        if (redraw && measuring_) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            redraw_ms.push_back(ms);
        }
    }
    void about_to_wait(platform::EventLoop& loop) override {
        const std::uint64_t before = l_.session ? l_.session->frame_counter : 0;
        d_.about_to_wait(loop);
        const auto now = Clock::now();
        if (d_.fatal_error || ++iterations_ > 200000) {
            error = d_.fatal_error ? d_.fatal_error->text() : "the game never started";
            loop.exit();
            return;
        }
        if (!l_.session) {
            if (l_.app.library_loaded && !l_.app.games.empty() && l_.motion.transition == session::Transition::Idle) {
                l_.launch(now);
            }
            return;
        }
        if (!measuring_) {
            // The library and its artwork are set up, and its first frames drawn (which has the
            // software rasteriser compile its programs), a second before the measured seconds begin.
            if (library_frames_ && !library_ && d_.renderer() && l_.session->frame_counter > 1) {
                library_ = std::make_unique<LibraryView>(*d_.renderer());
                for (int i = 0; i < 3; ++i) {
                    if (auto drawn = library_->draw(*d_.renderer(), 1.0F / 60, 1); !drawn) {
                        error = drawn.error().text();
                        loop.exit();
                        return;
                    }
                }
            }
            if (l_.session->frame_counter > 60) {
                measuring_ = true;
                started_at = now;
                first_frame = l_.session->frame_counter;
                last_library_draw_ = now;
            }
            return;
        }
        const auto ran = l_.session->frame_counter - before;
        if (ran >= 2) {
            ++catch_up_ticks;
        }
        ++ticks;
        if (now - started_at >= measured) {
            ended_at = now;
            last_frame = l_.session->frame_counter;
            loop.exit();
        }
    }
    void exiting(platform::EventLoop& loop) override { d_.exiting(loop); }

    std::string error;
    std::vector<double> redraw_ms;
    Clock::time_point started_at, ended_at;
    std::uint64_t first_frame = 0, last_frame = 0, ticks = 0, catch_up_ticks = 0;

private:
    Dispatch& d_;
    app::Launcher& l_;
    bool library_frames_;
    bool measuring_ = false;
    std::uint64_t iterations_ = 0;
    Clock::time_point last_library_draw_;
    std::unique_ptr<LibraryView> library_;
    bool shot_taken_ = false;
};

void run_game(benchmark::State& state, bool library_frames) {
    if (!test_support::ensure_test_display()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    std::random_device device;
    const auto dir = fs::temp_directory_path() / ("zelvo-pacing-" + std::to_string(device()));
    fs::create_directories(dir / "roms");
    fs::copy_file(ZELVO_DEMO_SNES, dir / "roms" / "demo.sfc");
    {
        std::ofstream settings(dir / "settings.toml");
        settings << "[frontends.launcher]\ndata_directory = \"" << (dir / "data").string()
                 << "\"\nreduced_motion = true\n";
    }
    ::setenv("ZELVO_ARTWORK_BASE", "https://127.0.0.1:9", 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    Cli cli;
    cli.roms = {dir / "roms"};
    cli.settings = dir / "settings.toml";
    cli.width = static_cast<std::uint32_t>(state.range(0));
    cli.height = static_cast<std::uint32_t>(state.range(1));
    for (auto _ : state) {
        auto started = start_up(cli);
        if (!started) {
            state.SkipWithError(started.error().text().c_str());
            break;
        }
        auto& l = *started->launcher;
        l.audio_opener = nullptr;  // no sound device under the benchmark
        auto loop = platform::EventLoop::create();
        if (!loop) {
            state.SkipWithError(loop.error().text().c_str());
            break;
        }
        Dispatch dispatch(l, cli.width, cli.height, std::move(started->pads));
        PacingRun run(dispatch, l, library_frames);
        (*loop)->run(run);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        const double seconds = std::chrono::duration<double>(run.ended_at - run.started_at).count();
        state.SetIterationTime(seconds);
        const double interval = l.session ? static_cast<double>(l.session->frame_interval.count()) / 1e9 : 1.0 / 60;
        const auto frames = static_cast<double>(run.last_frame - run.first_frame);
        auto ms = run.redraw_ms;
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) { return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
        double total = 0;
        for (const double v : ms) {
            total += v;
        }
        state.counters["core_fps"] = frames / seconds;
        state.counters["core_rate"] = 1 / interval;
        state.counters["core_frames_lost"] = std::max(seconds / interval - frames, 0.0);
        state.counters["redraw_hz"] = static_cast<double>(ms.size()) / seconds;
        state.counters["redraw_ms_mean"] = ms.empty() ? 0 : total / static_cast<double>(ms.size());
        state.counters["redraw_ms_p50"] = at(0.5);
        state.counters["redraw_ms_p95"] = at(0.95);
        state.counters["catch_up_ticks"] = static_cast<double>(run.catch_up_ticks);
        state.counters["ticks"] = static_cast<double>(run.ticks);
        loop->reset();
    }
    fs::remove_all(dir);
}

void RunningGameWithGameFrames(benchmark::State& state) { run_game(state, false); }
void RunningGameWithLibraryFrames(benchmark::State& state) { run_game(state, true); }
// Window sizes: the default 1280 × 720 and the smallest the launcher allows a window to have.
BENCHMARK(RunningGameWithGameFrames)
    ->Args({1280, 720})
    ->Args({480, 360})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(RunningGameWithLibraryFrames)
    ->Args({1280, 720})
    ->Args({480, 360})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

[[gnu::noinline]] bool measured_library_frame(LibraryView& library, renderer::Renderer& r) {
    const bool drawn = library.draw(r, 1.0F / 60, 1).has_value();
    glFinish();
    return drawn;
}

// The library frame alone, as the launcher composes it (the carousel of 21 printed boxes, the
// cartridge, the interface), drawn and finished on the GPU each iteration, at both window sizes.
void LibraryFrame(benchmark::State& state) {
    if (!test_support::ensure_test_display()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    auto loop = platform::EventLoop::create();
    if (!loop) {
        state.SkipWithError(loop.error().text().c_str());
        return;
    }
    auto window = (*loop)->create_window({"pacing bench", w, h, 0, 0, true});
    if (!window) {
        state.SkipWithError(window.error().text().c_str());
        return;
    }
    auto r = renderer::Renderer::create(*window, w, h, renderer::artwork_budget_medium);
    if (!r) {
        state.SkipWithError(r.error().text().c_str());
        return;
    }
    LibraryView library(**r);
    for (int i = 0; i < 4; ++i) {
        if (!measured_library_frame(library, **r)) {
            state.SkipWithError("frame failed");
            return;
        }
    }
    for (auto _ : state) {
        if (!measured_library_frame(library, **r)) {
            state.SkipWithError("frame failed");
            break;
        }
    }
}
BENCHMARK(LibraryFrame)
    ->Args({1280, 720})
    ->Args({480, 360})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// A fixed number of library frames at 1280 × 720 and nothing else, for instruction counting under a
// profiler (callgrind with --toggle-collect on measured_library_frame); the first frames, which
// compile the shaders and fill the caches, are not counted.
int profile_library_frames(int count) {
    if (!test_support::ensure_test_display()) return 1;
    auto loop = platform::EventLoop::create();
    if (!loop) return 1;
    auto window = (*loop)->create_window({"pacing bench", 1280, 720, 0, 0, true});
    if (!window) return 1;
    auto r = renderer::Renderer::create(*window, 1280, 720, renderer::artwork_budget_medium);
    if (!r) return 1;
    LibraryView library(**r);
    for (int i = 0; i < 4; ++i)
        if (!measured_library_frame(library, **r)) return 1;
    for (int i = 0; i < count; ++i)
        if (!measured_library_frame(library, **r)) return 1;
    return 0;
}

}  // namespace
}  // namespace zelvo::launcher::main

int main(int argc, char** argv) {
    constexpr std::string_view option = "--profile-library-frames=";
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg = argv[i]; arg.starts_with(option))
            return zelvo::launcher::main::profile_library_frames(std::atoi(arg.substr(option.size()).data()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
