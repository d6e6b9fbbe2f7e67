/*
 * Draws the window and routes the files handed to it. A drop or the open dialog ends in open_file,
 * which sorts the file into script, savestate or ROM and passes it to the current Debugger, or
 * builds a new one through load_rom, start_game and attach. Failures go through report, while the
 * paths that end normally clear the landing message. Whether `debugger` is set decides both the
 * view drawn and whether scripts and savestates are accepted.
 */
#include "root/root.hpp"

#include <fmt/format.h>

#include "app/game_data.hpp"
#include "root/load_rom.hpp"
#include "save/files.hpp"
#include "save/tasks.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/common/text.hpp"

#include "zelvo/torvel/components/window.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::root {

ui::Element Root::render(ui::Window& window, Cx& cx) {
    // The handle is held for the whole call because `theme` refers into it.
    std::shared_ptr<const torvel::Theme> theme_handle = torvel::GlobalTheme::get(cx.app());
    const torvel::Theme& theme = *theme_handle;
    ui::Element outer =
        ui::div()
            .id("root")
            .size_full()
            .flex_col()
            .bg(theme.background)
            .on_drop([weak = cx.weak_entity()](const ui::FileDropEvent& drop, ui::Window&, ui::App& app) {
                // Only the first path of a drop is opened. The event is const, so the path is
                // copied out of it.
                if (drop.paths.empty()) return;
                std::filesystem::path first(drop.paths.front());
                weak.update(app, [&](Root& self, Cx& c) { self.open_file(std::move(first), c); });
            });
    if (debugger) {
        // The Debugger's view goes inside `outer`, so the drop handler stays in place while a game
        // is loaded.
        ui::Element view =
            debugger->update(cx.app(), [&](app::Debugger& d, app::Debugger::Cx& dcx) { return d.render(window, dcx); });
        return std::move(outer).child(std::move(view));
    }
    ui::Element content = ui::div()
                              .flex_col()
                              .items_center()
                              .gap(ui::rems(0.75f))
                              .child(ui::div()
                                         .id("landing-prompt")
                                         .text_colour(theme.text_muted)
                                         .child(ui::text(SharedString(landing_prompt))));
    if (landing_message) {
        content.child(ui::div().id("landing-message").text_colour(theme.error).child(ui::text(*landing_message)));
    }
    ui::Element landing = ui::div()
                              .id("rom-landing")
                              .flex_grow()
                              .flex_col()
                              .items_center()
                              .justify_center()
                              .on_click(ui::bind(cx.weak_entity(), &Root::browse_for_file))
                              .child(std::move(content));
    return std::move(outer).child(ui::div()
                                      .size_full()
                                      .flex_col()
                                      .bg(theme.background)
                                      .font_family(theme.ui_font)
                                      .text_colour(theme.text)
                                      .child(torvel::window::window_chrome(theme, ui::div(), ui::div()))
                                      .child(std::move(landing)));
}

namespace {
const log::Target root_log("zelvo_debugger::root");
}  // namespace

void Root::report(std::string text, bool script_matter, Cx& cx) {
    // With a game loaded the landing is hidden, so the Debugger says it too.
    if (debugger) {
        debugger->update(cx.app(), [&](app::Debugger& d, app::Debugger::Cx& dcx) {
            d.set_status(text);
            if (script_matter) d.append_host_line(text);
            dcx.notify();
        });
    }
    // Moved last, since the Debugger's status and console above still read `text`. It is stored
    // with a game loaded too, although only the landing draws it.
    landing_message = SharedString(std::move(text));
    cx.notify();
}

void Root::open_file(std::filesystem::path path, Cx& cx) {
    // Scripts found by extension are read as text and handed over with their path. The read comes
    // before the check for a Debugger, so an unreadable script reports the read error even with no
    // game loaded.
    if (save::has_lua_extension(path)) {
        auto text = save::read_text(path);
        if (!text) return report(fmt::format("Couldn't read {}: {}", save::display_path(path), text.error()), true, cx);
        if (!debugger) return report("Load a ROM before loading a script", true, cx);
        debugger->update(cx.app(), [&](app::Debugger& d, app::Debugger::Cx& dcx) {
            d.open_script(std::move(path), std::move(*text), dcx);
        });
        landing_message.reset();
        return cx.notify();
    }
    auto bytes = save::read_bytes(path);
    if (!bytes) return report(fmt::format("Couldn't read {}: {}", save::display_path(path), bytes.error()), false, cx);
    std::string name = save::file_name_text(path);
    switch (save::classify(name, *bytes)) {
        // Reached by a file named just ".lua": has_lua_extension sees no extension there, but
        // classify matches the last four characters. Such a script is passed on by name, without
        // its path, and bytes that are not UTF-8 are replaced instead of refused.
        case save::OpenKind::Script: {
            if (!debugger) return report("Load a ROM before loading a script", true, cx);
            std::string text = text::decode_utf8_lossy(std::span<const std::uint8_t>(*bytes));
            debugger->update(cx.app(), [&](app::Debugger& d, app::Debugger::Cx& dcx) {
                d.load_script_text(SharedString(name), std::move(text), dcx);
            });
            break;
        }
        case save::OpenKind::Savestate:
            if (!debugger) return report("Load a ROM before loading a savestate", false, cx);
            debugger->update(cx.app(),
                             [&](app::Debugger& d, app::Debugger::Cx& dcx) { d.load_state_file(*bytes, name, dcx); });
            break;
        case save::OpenKind::Rom: {
            // The bytes are moved away here, so nothing after this may read them. `name` is
            // copied.
            auto game = load_rom(std::move(*bytes), name);
            if (!game) {
                // load_rom itself logs nothing, so the failure is logged here before it is shown.
                ZELVO_LOG(root_log, log::Level::error, "failed to load ROM: {}", game.error());
                return report(fmt::format("Couldn't load ROM: {}", game.error()), false, cx);
            }
            start_game(std::move(*game), cx);
            break;
        }
    }
    landing_message.reset();
    cx.notify();
}

void Root::start_game(LoadedGame game, Cx& cx) {
    // Only the core is moved out of `game`; its key and cover request remain usable, and attach
    // needs the cover below.
    ui::Entity<app::Debugger> next = cx.app().make<app::Debugger>([&](app::Debugger::Cx& dcx) {
        return app::Debugger::make(std::move(game.core), game.game_key, log_buffer, log_options, dcx);
    });
    attach(std::move(next), game.cover, cx);
}

void Root::attach(ui::Entity<app::Debugger> next, const cover::CoverRequest& request, Cx& cx) {
    // The task takes its own copy of the handle, so `next` can still be moved into the member
    // further down.
    spawn_game_data_load(next, cx.app());
    next.update(cx.app(), [&](app::Debugger& d, app::Debugger::Cx& dcx) {
        // The callback finds the core and the cover state through the Debugger it is given, so no
        // pointers into it are captured here.
        cover::fetch_cover(dcx, d.cartridge.cover, request, [](app::Debugger& self) {
            return std::pair<DebugCore*, cover::CoverState*>(self.core.get(), &self.cartridge.cover);
        });
    });
    // Must be asked before the assignment below, after which `debugger` is always set. Focus is
    // claimed only when one Debugger replaces another, not for the first game.
    if (debugger) {
        next.update(cx.app(), [](app::Debugger& d, app::Debugger::Cx&) { d.claim_focus = true; });
    }
    // The previous Debugger goes once its own restore (if still queued) has run; its teardown writes save RAM.
    debugger = std::move(next);
    landing_message.reset();
    cx.notify();
}

void Root::spawn_game_data_load(ui::Entity<app::Debugger> strong, ui::App& app) {
    // Detached because Root keeps no handle to the task.
    app.spawn([strong](ui::App& a) {
           strong.update(a, [](app::Debugger& d, app::Debugger::Cx& dcx) { app::load_game_data(d, dcx); });
       })
        .detach();
}

void Root::browse_for_file(Cx& cx) {
    // The dialog's callback holds Root weakly, so a pending dialog does not keep it alive.
    save::spawn_open(cx.app(), [weak = cx.weak_entity()](std::filesystem::path path, ui::App& app) {
        weak.update(app, [&](Root& self, Cx& c) { self.open_file(std::move(path), c); });
    });
}

}  // namespace zelvo::debugger::root
