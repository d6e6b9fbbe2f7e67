/*
 * Builds the launcher's state and workers, runs the window loop on them and turns the outcome into
 * an exit status. run calls launcher_main, which installs the signal pipe, parses the arguments
 * and calls start_up before it creates the loop. Failures travel upward as Error values, and only
 * run prints them. Gamepad trouble is the exception: it is kept as text in the launcher's input
 * state and start-up goes on.
 */
#include "main/launcher_main.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "main/cli.hpp"
#include "main/dispatch.hpp"
#include "zelvo/common/termination.hpp"
#include "zelvo/gamepad/gamepad.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::launcher::main {

namespace fs = std::filesystem;

std::expected<Started, Error> start_up(const Cli& cli) {
    if (auto bad = check_window_size(cli.width, cli.height)) {
        return std::unexpected(Error(*bad));
    }
    auto record = read_startup_settings(cli.settings);
    if (!record) {
        // With an empty context the cause becomes the message itself; otherwise the context leads
        // and the cause is listed under it.
        if (record.error().context.empty()) {
            return std::unexpected(Error(record.error().cause));
        }
        return std::unexpected(Error(record.error().context, record.error().cause));
    }
    SessionOverrides overrides;
    // An empty list leaves the override unset, so that giving no ROMs isn't taken as a choice of
    // no folders.
    if (!cli.roms.empty()) {
        overrides.rom_directories = cli.roms;
    }
    overrides.mute = cli.mute;
    const fs::path settings_path = cli.settings ? *cli.settings : settings::settings_path();
    Started started;
    started.launcher = std::make_unique<app::Launcher>(std::move(*record), settings_path, Clock::now());
    // This refers to the heap object, so it and the slot handed to the core loader keep their
    // address when Started is moved out.
    auto& launcher = *started.launcher;
    launcher.overrides = overrides;
    auto profiles = models::build_profiles();
    if (!profiles) {
        return std::unexpected(Error(profiles.error()));
    }
    launcher.app.profiles = std::move(*profiles);

    auto scan = worker::spawn_library_scan(launcher.app.settings.effective_rom_directories(overrides));
    if (!scan) {
        return std::unexpected(Error(scan.error()));
    }
    launcher.library_scan = std::move(*scan);

    // Either failure leaves pads null, which Dispatch is then given; the launcher still starts.
    if (auto subsystem = gamepad::start_subsystem(); !subsystem) {
        launcher.input.gamepad_error = fmt::format("Gamepad input unavailable: {}", subsystem.error());
    } else if (auto opened = gamepad::Gamepads::start(); !opened) {
        launcher.input.gamepad_error = fmt::format("Gamepad input unavailable: {}", opened.error());
    } else {
        started.pads = std::move(*opened);
        launcher.input.set_gamepad_count(started.pads->count());
    }

    if (auto key = settings::api_key(); !key) {
        return std::unexpected(Error(key.error()));
    } else {
        launcher.app.artwork_key = *key;
    }
    if (auto art = artwork_cache::start_workers(launcher.app.artwork_pool); !art) {
        return std::unexpected(Error(art.error()));
    }
    if (auto loader = worker::spawn_core_loader(launcher.core_load.slot); !loader) {
        return std::unexpected(Error(loader.error()));
    }
    launcher.audio_opener = session::device_audio_opener();
    return started;
}

std::expected<void, Error> launcher_main(int argc, char** argv) {
    // Before any thread or library starts: a signal that comes during start-up waits in the pipe for the loop.
    const auto termination_pipe = termination::install();
    log::init("zelvo_launcher", "off,modern_launcher=info,renderer=warn");
    const auto cli = parse_cli_or_exit(argc, argv);
    auto started = start_up(cli);
    if (!started) {
        return std::unexpected(std::move(started.error()));
    }
    auto loop = platform::EventLoop::create();
    if (!loop) {
        return std::unexpected(loop.error());
    }
    // Handlers without the watch would swallow the signals.
    if (!termination_pipe) {
        // A failed install is reported only here, so an error from start_up or from creating the
        // loop comes first.
        return std::unexpected(Error("Cannot watch for termination signals", termination_pipe.error()));
    }
    if (auto watched = (*loop)->watch_termination(*termination_pipe); !watched) {
        return std::unexpected(std::move(watched.error()));
    }
    // Dispatch is given the launcher by reference and takes over the pads. Declared after started
    // and loop, it is destroyed before both.
    Dispatch dispatch(*started->launcher, cli.width, cli.height, std::move(started->pads));
    (*loop)->run(dispatch);
    // An error met inside the loop is left in the handler, so it has to be picked up after run
    // returns.
    if (dispatch.fatal_error) {
        return std::unexpected(std::move(*dispatch.fatal_error));
    }
    return {};
}

int run(int argc, char** argv) {
    auto result = launcher_main(argc, argv);
    if (result) {
        return 0;
    }
    const auto& error = result.error();
    std::string text = "Error: " + error.message + "\n";
    if (!error.causes.empty()) {
        text += "\nCaused by:\n";
        for (std::size_t i = 0; i < error.causes.size(); ++i) {
            // Causes are numbered from 0 only when there are at least two: a lone cause prints as
            // "    x", two as "    0: x" and "    1: y".
            text += error.causes.size() >= 2 ? fmt::format("    {}: {}\n", i, error.causes[i])
                                             : fmt::format("    {}\n", error.causes[i]);
        }
    }
    std::fputs(text.c_str(), stderr);
    return 1;
}

}  // namespace zelvo::launcher::main
