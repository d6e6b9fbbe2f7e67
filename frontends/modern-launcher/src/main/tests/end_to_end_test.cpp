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

#include "app/menu_rows.hpp"
#include "main/cli.hpp"
#include "main/dispatch.hpp"
#include "main/launcher_main.hpp"
#include "platform/testing/test_display.hpp"
#include "zelvo/common/png.hpp"
#include "zelvo/test-support/wait.hpp"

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
        if (std::chrono::steady_clock::now() > give_up_ || d_.fatal_error) {
            // A step never became ready: the checks below say which.
            std::fprintf(stderr, "gave up waiting for step %zu (%s)\n", done,
                         done < steps_.size() ? steps_[done].name.c_str() : "none");
            loop.exit();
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
    std::chrono::steady_clock::time_point give_up_ = std::chrono::steady_clock::now() + zelvo::test_support::wait_bound;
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
    dispatch.after_draw = [&](const ui::UiFrame&) {
        if (shot.empty()) {
            return;
        }
        auto& r = *dispatch.renderer();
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

// The pages over a running game, as a player reaches them: P pauses and draws the pause menu over
// the frozen picture, Escape resumes, F2 opens the Settings page, Escape twice goes back through
// the pause menu into the game; a quick load without a state shows its notice over the picture.
TEST(EndToEnd, PagesOverTheGameUnderXvfb) {
    if (!test_support::ensure_test_display()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    const auto cli = launcher_folder("zelvo-e2e-pages", "reduced_motion = true\nvolume = 0\n", 640, 400);
    const auto dir = cli.settings->parent_path();
    const fs::path out_dir = ZELVO_E2E_OUTPUT_DIR;
    fs::create_directories(out_dir);

    auto started = start_up(cli);
    ASSERT_TRUE(started) << started.error().text();
    auto& l = *started->launcher;
    l.audio_opener = nullptr;
    auto loop = platform::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error().text();
    Dispatch dispatch(l, cli.width, cli.height, std::move(started->pads));

    struct Shot {
        std::vector<std::uint8_t> pixels;
        std::vector<std::string> texts;
        std::uint64_t game_frames = 0;
    };
    std::string shot;
    std::map<std::string, Shot> shots;
    dispatch.after_draw = [&](const ui::UiFrame& frame) {
        if (shot.empty()) return;
        auto& r = *dispatch.renderer();
        Shot kept;
        kept.pixels = renderer::gpu::read_pixels(r.targets.compositor_pass.id(), r.width, r.height);
        png::write_rgba(out_dir / ("pages-" + shot + ".png"), kept.pixels, r.width, r.height);
        for (const auto& text : frame.texts) kept.texts.push_back(text.text);
        kept.game_frames = l.session ? l.session->frame_counter : 0;
        shots[shot] = std::move(kept);
        shot.clear();
    };
    int wait = 0;
    const auto after = [&](int ticks) { return [&wait, ticks] { return ++wait >= ticks ? (wait = 0, true) : false; }; };
    const auto take = [&](std::string name) {
        return [&shot, &l, name](platform::EventLoop&) {
            shot = name;
            l.dirty = true;
        };
    };
    const auto key = [&](SDL_Scancode code, bool down) {
        return [&dispatch, code, down](platform::EventLoop&) { push_key(*dispatch.window(), code, down); };
    };
    const auto drawn = [&] { return shot.empty(); };
    const auto playing = [&](std::uint64_t beyond) {
        return [&l, beyond] { return l.session && !l.session->paused && l.session->frame_counter > beyond; };
    };
    const auto on = [&](app::Screen screen) { return [&l, screen] { return l.app.screen == screen; }; };
    std::uint64_t frames_at_pause = 0;
    std::vector<Script::Step> steps = {
        {"library loaded", [&] { return l.app.library_loaded && !l.app.games.empty(); },
         key(SDL_SCANCODE_RETURN, true)},
        {"release", after(1), key(SDL_SCANCODE_RETURN, false)},
        {"playing", playing(30), take("game")},
        {"pause", drawn, key(SDL_SCANCODE_P, true)},
        {"pause up", after(1), key(SDL_SCANCODE_P, false)},
        {"paused", on(app::Screen::Paused), [&](platform::EventLoop&) { frames_at_pause = l.session->frame_counter; }},
        {"shot", after(10), take("paused")},
        {"resume", drawn, key(SDL_SCANCODE_ESCAPE, true)},
        {"resume up", after(1), key(SDL_SCANCODE_ESCAPE, false)},
        {"resumed", playing(0), [&](platform::EventLoop& lp) { key(SDL_SCANCODE_F8, true)(lp); }},
        {"quick load up", after(1), key(SDL_SCANCODE_F8, false)},
        {"shot", after(3), take("notice")},
        {"settings", drawn, key(SDL_SCANCODE_F2, true)},
        {"settings up", after(1), key(SDL_SCANCODE_F2, false)},
        {"shot", on(app::Screen::Settings), take("settings")},
        {"back", drawn, key(SDL_SCANCODE_ESCAPE, true)},
        {"back up", after(1), key(SDL_SCANCODE_ESCAPE, false)},
        {"shot", on(app::Screen::Paused), take("paused-again")},
        {"back", drawn, key(SDL_SCANCODE_ESCAPE, true)},
        {"back up", after(1), key(SDL_SCANCODE_ESCAPE, false)},
        {"shot", [&] { return on(app::Screen::Library)() && playing(shots["paused-again"].game_frames + 10)(); },
         take("game-again")},
        // Back in the library, started with the ROM folder on the command line: Settings, down to
        // "Rescan library", Enter; the library keeps its games.
        {"leave", drawn, key(SDL_SCANCODE_ESCAPE, true)},
        {"leave up", after(1), key(SDL_SCANCODE_ESCAPE, false)},
        {"library", [&] { return !l.session && l.motion.transition == session::Transition::Idle; },
         key(SDL_SCANCODE_F2, true)},
        {"settings up", after(1), key(SDL_SCANCODE_F2, false)},
    };
    for (int i = 0; i < 9; ++i) {
        steps.push_back({"down", after(1), key(SDL_SCANCODE_DOWN, true)});
        steps.push_back({"down up", after(1), key(SDL_SCANCODE_DOWN, false)});
    }
    const std::vector<Script::Step> rescan = {
        {"rescan", [&] { return l.app.selected_row == 9; }, key(SDL_SCANCODE_RETURN, true)},
        {"rescan up", after(1), key(SDL_SCANCODE_RETURN, false)},
        {"shot", [&] { return l.library_scan && l.library_scan->finished; }, take("rescanned")},
        {"quit", drawn, [](platform::EventLoop& lp) { lp.exit(); }},
    };
    steps.insert(steps.end(), rescan.begin(), rescan.end());
    const std::size_t step_count = steps.size();
    Script script(dispatch, std::move(steps));
    (*loop)->run(script);
    ASSERT_FALSE(dispatch.fatal_error) << dispatch.fatal_error->text();
    ASSERT_EQ(script.done, step_count) << "stopped before a step became ready";

    const auto has = [](const Shot& s, std::string_view text) {
        return std::find(s.texts.begin(), s.texts.end(), text) != s.texts.end();
    };
    EXPECT_TRUE(shots["game"].texts.empty());
    // Paused: the game stood still while the menu came up over it.
    const Shot& paused = shots["paused"];
    EXPECT_TRUE(has(paused, "Paused"));
    EXPECT_TRUE(has(paused, "Resume")) << "the menu's rows";
    EXPECT_NE(paused.pixels, shots["game"].pixels);
    EXPECT_EQ(paused.game_frames, frames_at_pause);
    EXPECT_TRUE(has(shots["notice"], "No quick state saved yet"));
    EXPECT_TRUE(has(shots["settings"], "Settings"));
    EXPECT_NE(shots["settings"].pixels, paused.pixels);
    EXPECT_TRUE(has(shots["paused-again"], "Paused"));
    const Shot& again = shots["game-again"];
    EXPECT_GT(again.game_frames, shots["paused-again"].game_frames);
    for (const auto& text : again.texts)
        EXPECT_EQ(text, "No quick state saved yet") << "only the picture and its notice";
    // The rescan of the command line's folder found both demos again.
    std::size_t games = 0;
    for (const auto& [system, count] : app::console_counts(l.app)) games += count;
    EXPECT_EQ(games, 2U);
    EXPECT_TRUE(has(shots["rescanned"], "1 configured"));

    loop->reset();
    started->launcher.reset();
    fs::remove_all(dir);
}

// Drawing every redraw slowly (30 ms, longer than the redraw interval) while the library keeps
// changing: each redraw sets the next one due an interval after it began, not after it ended.
class SlowRedraws final : public platform::Application {
public:
    SlowRedraws(Dispatch& dispatch, app::Launcher& launcher) : d_(dispatch), l_(launcher) {
        d_.after_draw = [this](const ui::UiFrame&) {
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
        if (redraws.size() >= 3 || Clock::now() > give_up_ || d_.fatal_error) loop.exit();
    }
    void exiting(platform::EventLoop& loop) override { d_.exiting(loop); }

private:
    using Clock = std::chrono::steady_clock;
    Dispatch& d_;
    app::Launcher& l_;
    std::optional<Clock::time_point> drawing_;
    Clock::time_point give_up_ = Clock::now() + zelvo::test_support::wait_bound;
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
