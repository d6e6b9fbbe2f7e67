#pragma once
// The root view of the debugger's window: the ROM landing while no game is loaded, the Debugger's own view once
// one is. A file dropped anywhere on the window, or chosen after a click on the landing, goes to open_file.

#include <filesystem>
#include <memory>
#include <optional>

#include "app/debugger.hpp"
#include "cover/cover_request.hpp"
#include "logging/log_capture.hpp"
#include "root/load_rom.hpp"
#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::debugger::root {

inline constexpr std::string_view landing_prompt = "Drop a ROM file here or click to browse";

struct Root {
    using Cx = ui::Context<Root>;

    std::optional<SharedString> landing_message;  // the last failure, shown only on the landing
    std::shared_ptr<logging::LogBuffer> log_buffer;
    logging::DedupFlag log_options;
    std::optional<ui::Entity<app::Debugger>> debugger;

    ui::Element render(ui::Window& window, Cx& cx);

    // The one entry for a file the user hands to the window: a script goes to the Debugger's editor, a savestate
    // into its core, anything else is loaded as a ROM and replaces the Debugger. Feedback goes to the landing
    // message and, with a game loaded, to its status line (and console for scripts).
    void open_file(std::filesystem::path path, Cx& cx);
    // The landing's open dialog; the chosen file goes to open_file.
    void browse_for_file(Cx& cx);
    // A loaded game, from the command line or opened later, in a new Debugger that replaces the current one.
    void start_game(LoadedGame game, Cx& cx);
    // Attaches a Debugger built for a freshly loaded game: its per-game data restore and cover download start,
    // and the previous Debugger is released.
    void attach(ui::Entity<app::Debugger> next, const cover::CoverRequest& cover, Cx& cx);
    // Starts the per-game data restore; the task keeps the Debugger alive until it has run.
    static void spawn_game_data_load(ui::Entity<app::Debugger> debugger, ui::App& app);

private:
    void report(std::string text, bool script_matter, Cx& cx);
};

}  // namespace zelvo::debugger::root
