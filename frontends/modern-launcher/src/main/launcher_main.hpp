#pragma once
// The program entry of zelvo_launcher: start-up, the window loop's handler and the exit status.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/launcher.hpp"
#include "base/error.hpp"
#include "zelvo/gamepad/gamepad.hpp"

namespace zelvo::launcher::main {

struct Cli;

// What start-up builds before the window loop runs: the application state with its workers
// started, and the gamepads when the library started.
struct Started {
    std::unique_ptr<app::Launcher> launcher;
    std::unique_ptr<gamepad::Gamepads> pads;
};
std::expected<Started, Error> start_up(const Cli& cli);

// Runs the launcher with the process's arguments; the error that ended it, if any.
std::expected<void, Error> launcher_main(int argc, char** argv);
// The process wrapper: the exit status, with the error written to standard error.
int run(int argc, char** argv);

}  // namespace zelvo::launcher::main
