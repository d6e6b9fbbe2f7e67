// The whole launcher in its window under a private X server: the library, a console switch by
// keyboard, the SNES demo opened and played, a quick save, the return to the library and the exit.
// Each step's frame is kept as a PNG beside the test binary.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "main/cli.hpp"
#include "main/dispatch.hpp"
#include "main/launcher_main.hpp"
#include "platform/testing/test_display.hpp"
#include "zelvo/common/png.hpp"

namespace zelvo::launcher::main {
namespace {

namespace fs = std::filesystem;

void push_key(platform::Window& window, SDL_Scancode code, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = SDL_GetWindowID(window.sdl_window());
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    SDL_PushEvent(&event);
}

// Runs the launcher's handler and, after each loop iteration, the current step of a script: a step
// waits for its condition, then acts; the last step ends the loop.
class Script final : public platform::Application {
public:
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void(platform::EventLoop&)> act;
    };

    Script(Dispatch& dispatch, std::vector<Step> steps) : d_(dispatch), steps_(std::move(steps)) {}
    std::size_t done = 0;
    int iterations = 0;

    void resumed(platform::EventLoop& loop) override { d_.resumed(loop); }
    void window_event(platform::EventLoop& loop, const platform::WindowEvent& event) override {
        d_.window_event(loop, event);
    }
    void about_to_wait(platform::EventLoop& loop) override {
        d_.about_to_wait(loop);
        ++iterations;
        if (std::getenv("ZELVO_E2E_TRACE") && iterations % 100 == 0) {
            std::fprintf(stderr, "iteration %d step %zu\n", iterations, done);
        }
        if (iterations > 3000 || d_.fatal_error) {
            loop.exit();  // a step never became ready: the checks below say which
            return;
        }
        if (done < steps_.size() && steps_[done].ready()) {
            steps_[done].act(loop);
            ++done;
        }
    }
    void exiting(platform::EventLoop& loop) override { d_.exiting(loop); }

private:
    Dispatch& d_;
    std::vector<Step> steps_;
};

// A new temporary folder named after `name` with both demo ROMs in roms/ and a settings file of the
// launcher's keys after its data folder, and the command line that starts the launcher on them in a
// window of w × h (the folder is its settings file's). The artwork workers run, but only ever reach
// a closed port on this machine.
Cli launcher_folder(std::string_view name, std::string_view settings_keys, std::uint32_t w, std::uint32_t h) {
    std::random_device device;
    const auto dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(device()));
    fs::create_directories(dir / "roms");
    fs::copy_file(ZELVO_DEMO_SNES, dir / "roms" / "demo.sfc");
    fs::copy_file(ZELVO_DEMO_GBA, dir / "roms" / "demo.gba");
    {
        std::ofstream settings(dir / "settings.toml");
        settings << "[frontends.launcher]\ndata_directory = \"" << (dir / "data").string() << "\"\n" << settings_keys;
    }
    ::setenv("ZELVO_ARTWORK_BASE", "https://127.0.0.1:9", 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    Cli cli;
    cli.roms = {dir / "roms"};
    cli.settings = dir / "settings.toml";
    cli.width = w;
    cli.height = h;
    return cli;
}

TEST(EndToEnd, LibraryGameAndBackUnderXvfb) {
    if (!test_support::ensure_test_display()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    const auto cli = launcher_folder("zelvo-e2e", "reduced_motion = true\nvolume = 0.5\n", 640, 400);
    const auto dir = cli.settings->parent_path();
    const fs::path out_dir = ZELVO_E2E_OUTPUT_DIR;
    fs::create_directories(out_dir);

    auto started = start_up(cli);
    ASSERT_TRUE(started) << started.error().text();
    auto& l = *started->launcher;
    l.audio_opener = nullptr;  // the game runs silent here
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error().text();
    Dispatch dispatch(l, cli.width, cli.height, std::move(started->pads));

    std::string shot;
    std::vector<std::string> shots;
    std::map<std::string, std::size_t> model_draws;  // model parts drawn in each kept frame
    dispatch.after_draw = [&] {
        if (shot.empty()) {
            return;
        }
        auto& r = *l.app.renderer;
        model_draws[shot] = r.model_draws.size();
        const auto rgba = renderer::gpu::read_pixels(r.targets.compositor_pass.id(), r.width, r.height);
        png::write_rgba(out_dir / (shot + ".png"), rgba, r.width, r.height);
        shots.push_back(shot);
        shot.clear();
    };
    int wait = 0;
    const auto after = [&](int ticks) { return [&wait, ticks] { return ++wait >= ticks ? (wait = 0, true) : false; }; };
    const auto take = [&](std::string name) {
        return [&shot, &l, name](platform::EventLoop&) {
            shot = name;
            l.dirty = true;  // a still library with reduced motion draws nothing new by itself
        };
    };
    const auto key = [&](SDL_Scancode code, bool down) {
        return [&dispatch, code, down](platform::EventLoop&) { push_key(*dispatch.window(), code, down); };
    };
    const auto drawn = [&] { return shot.empty(); };
    std::optional<std::uint64_t> frames_before_button;
    Script script(
        dispatch,
        {
            {"library loaded", [&] { return l.app.library_loaded && !l.app.games.empty(); }, take("1-library")},
            {"shot", drawn, key(SDL_SCANCODE_PAGEDOWN, true)},
            {"gba shown", [&] { return l.app.games.front().system == System::Gba; }, key(SDL_SCANCODE_PAGEDOWN, false)},
            {"shot", after(3), take("2-gba-console")},
            {"shot", drawn, key(SDL_SCANCODE_PAGEUP, true)},
            {"snes shown", [&] { return l.app.games.front().system == System::Snes; }, key(SDL_SCANCODE_PAGEUP, false)},
            {"launch", after(3), key(SDL_SCANCODE_RETURN, true)},
            {"release", after(1), key(SDL_SCANCODE_RETURN, false)},
            {"playing", [&] { return l.session && l.session->frame_counter > 20; }, take("3-game")},
            {"press", drawn,
             [&](platform::EventLoop& lp) {
                 frames_before_button = l.session->frame_counter;
                 key(SDL_SCANCODE_X, true)(lp);
             }},
            {"hold", after(5), key(SDL_SCANCODE_X, false)},
            {"quick save", after(2), key(SDL_SCANCODE_F5, true)},
            {"quick save up", after(2), key(SDL_SCANCODE_F5, false)},
            {"shot", after(5), take("4-button")},
            {"leave", drawn, key(SDL_SCANCODE_ESCAPE, true)},
            {"leave up", after(1), key(SDL_SCANCODE_ESCAPE, false)},
            {"back in the library", [&] { return !l.session && l.motion.transition == session::Transition::Idle; },
             take("5-library")},
            {"quit", drawn, [](platform::EventLoop& lp) { lp.exit(); }},
        });
    (*loop)->run(script);
    ASSERT_FALSE(dispatch.fatal_error) << dispatch.fatal_error->text();
    EXPECT_EQ(script.done, 18U) << "stopped before a step became ready";
    EXPECT_EQ(shots, (std::vector<std::string>{"1-library", "2-gba-console", "3-game", "4-button", "5-library"}));
    ASSERT_TRUE(frames_before_button);
    // The library frames show the selected game's box and cartridge; the game's frames only its picture.
    EXPECT_GT(model_draws["1-library"], 0U);
    EXPECT_GT(model_draws["2-gba-console"], 0U);
    EXPECT_EQ(model_draws["3-game"], 0U);
    EXPECT_GT(model_draws["5-library"], 0U);

    // The quick state of the SNES demo was written; it keeps no battery save RAM, so no sram.bin.
    const GameKey snes{l.app.games.front().sha1, System::Snes};
    EXPECT_TRUE(fs::exists(
        dir / "data" / storage::GameFile::relative_path(snes, storage::GameFile::state(storage::SaveSlot::quick()))));
    EXPECT_FALSE(fs::exists(dir / "data" / storage::GameFile::relative_path(snes, storage::GameFile::save_ram())));
    // The exit saved the settings: the file's own values kept, the command-line folder not written.
    std::ifstream in(dir / "settings.toml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("reduced_motion = true"), std::string::npos) << text;
    EXPECT_EQ(text.find("roms"), std::string::npos) << text;

    loop->reset();
    started->launcher.reset();
    fs::remove_all(dir);
}

// Drawing every redraw slowly (30 ms, longer than the redraw interval) while the library keeps
// changing: each redraw sets the next one due an interval after it began, not after it ended.
class SlowRedraws final : public platform::Application {
public:
    SlowRedraws(Dispatch& dispatch, app::Launcher& launcher) : d_(dispatch), l_(launcher) {
        d_.after_draw = [this] {
            if (!l_.app.library_loaded) return;
            drawing_ = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        };
    }
    struct Redraw {
        Clock::time_point handled, drawing, due;
    };
    std::vector<Redraw> redraws;

    void resumed(platform::EventLoop& loop) override { d_.resumed(loop); }
    void window_event(platform::EventLoop& loop, const platform::WindowEvent& event) override {
        const auto handled = Clock::now();
        drawing_.reset();
        d_.window_event(loop, event);
        if (std::holds_alternative<platform::RedrawRequested>(event) && drawing_) {
            redraws.push_back({handled, *drawing_, l_.next_redraw});
        }
    }
    void about_to_wait(platform::EventLoop& loop) override {
        if (l_.app.library_loaded) l_.dirty = true;
        d_.about_to_wait(loop);
        if (redraws.size() >= 3 || ++iterations_ > 2000 || d_.fatal_error) loop.exit();
    }
    void exiting(platform::EventLoop& loop) override { d_.exiting(loop); }

private:
    using Clock = std::chrono::steady_clock;
    Dispatch& d_;
    app::Launcher& l_;
    std::optional<Clock::time_point> drawing_;
    int iterations_ = 0;
};

TEST(EndToEnd, ARedrawIsDueOneIntervalAfterTheLastOneBegan) {
    if (!test_support::ensure_test_display()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    const auto cli = launcher_folder("zelvo-e2e-pace", "", 480, 360);
    const auto dir = cli.settings->parent_path();
    auto started = start_up(cli);
    ASSERT_TRUE(started) << started.error().text();
    auto& l = *started->launcher;
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error().text();
    Dispatch dispatch(l, cli.width, cli.height, std::move(started->pads));
    SlowRedraws run(dispatch, l);
    (*loop)->run(run);
    ASSERT_FALSE(dispatch.fatal_error) << dispatch.fatal_error->text();
    ASSERT_EQ(run.redraws.size(), 3U);
    for (const auto& redraw : run.redraws) {
        EXPECT_GE(redraw.due, redraw.handled + session::REDRAW_INTERVAL);
        EXPECT_LE(redraw.due, redraw.drawing + session::REDRAW_INTERVAL);
    }
    loop->reset();
    started->launcher.reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zelvo::launcher::main
