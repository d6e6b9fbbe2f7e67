// The settings page's toggles and accent, the title bar's theme switch and the artwork key's controls. Each
// preference command changes the Debugger first, so the next frame shows it, then asks for every preference to be
// saved in the background; the status line says when a save waits for the file or fails.

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "disasm/cpu_view.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/core-api/metadata.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/theme/theme.hpp"

namespace zelvo::debugger::app {

namespace {
const log::Target settings_log("zelvo_debugger::app::actions");
}  // namespace

void Debugger::persist_preferences(Cx& cx) {
    std::optional<std::pair<bool, bool>> first;
    if (!processors.views.empty())
        first = std::pair{processors.views.front().follow_pc, processors.views.front().show_bytes};
    preferences::persist_preferences(
        cx, preferences::snapshot(cx.app(), prefs, first, log.view.deduplicate->load()),
        [](Debugger& d, const preferences::WriteStatus& status, Cx& c) {
            using State = preferences::WriteStatus::State;
            switch (status.state) {
                case State::saved:
                    // Plain saves say nothing; one after a problem clears its word.
                    if (!status.recovered) return;
                    d.set_status("preferences saved");
                    break;
                case State::waiting: d.set_status(fmt::format("preferences not saved yet: {}", status.text)); break;
                case State::failed: d.set_status(fmt::format("preferences not saved: {}", status.text)); break;
            }
            c.notify();
        });
    cx.notify();
}

void Debugger::toggle_follow_pc(Cx& cx) {
    // The row shows whether the first view follows; a view a graph jump suspended is not following, so one click
    // resumes it rather than turning the preference off.
    const bool follow = processors.views.empty() || !disasm::following(processors.views.front());
    for (CpuView& view : processors.views) disasm::set_follow_pc(view, *core, follow);
    persist_preferences(cx);
}

void Debugger::toggle_show_bytes(Cx& cx) {
    for (CpuView& view : processors.views) disasm::toggle_show_bytes(view);
    persist_preferences(cx);
}

void Debugger::toggle_preference(Preference which, Cx& cx) {
    switch (which) {
        case Preference::LiveRefresh: prefs.live_refresh = !prefs.live_refresh; break;
        case Preference::GridInlineDetails: prefs.grid_inline_details = !prefs.grid_inline_details; break;
        case Preference::GridHoverDetails: prefs.grid_hover_details = !prefs.grid_hover_details; break;
        case Preference::GridPinPopup:
            prefs.grid_pin_popup = !prefs.grid_pin_popup;
            if (!prefs.grid_pin_popup) {
                for (GridSelection* s : {&graphics.grids.palette, &graphics.grids.bitmap, &graphics.grids.tileset,
                                         &graphics.grids.tilemap, &graphics.grids.sprites})
                    s->pinned = false;
            }
            break;
        case Preference::ShowLog: prefs.show_log = !prefs.show_log; break;
        case Preference::DeduplicateLogs: {
            // The capture reads the flag on other threads: one atomic flip, never a rewrite of a stale value.
            bool seen = log.view.deduplicate->load();
            while (!log.view.deduplicate->compare_exchange_weak(seen, !seen)) {}
        }
            refresh_log();
            break;
    }
    persist_preferences(cx);
}

void Debugger::install_theme(bool light, Cx& cx) {
    torvel::theme::install(cx.app(), torvel::theme::build(light, prefs.accent));
    persist_preferences(cx);
}

void Debugger::toggle_theme(Cx& cx) { install_theme(!torvel::GlobalTheme::get(cx.app())->light, cx); }

void Debugger::select_accent(std::uint8_t index, Cx& cx) {
    prefs.accent = std::min(index, torvel::theme::max_accent_index);
    install_theme(torvel::GlobalTheme::get(cx.app())->light, cx);
}

void Debugger::open_settings(ui::Point at, Cx& cx) {
    if (auto key = settings::api_key(); key) {
        fields.api_key_input.update(
            cx.app(), [&](torvel::TextInput& input, torvel::TextInput::Cx& c) { input.set_text(*key, c); });
    } else {
        ZELVO_LOG(settings_log, log::Level::error, "{}", key.error());
    }
    settings_position = at;
    cx.notify();
}

void Debugger::click_settings(const ui::ClickEvent& event, Cx& cx) { open_settings(event.up.position, cx); }

void Debugger::close_settings(Cx& cx) {
    settings_position.reset();
    // The keys go back to this view, also from the artwork key field, which keeps its focus while not drawn.
    claim_focus = true;
    cx.notify();
}

void Debugger::save_api_key_field(Cx& cx) {
    std::string key(fields.api_key_input.read().text().view());
    std::string submitted = key;
    preferences::save_api_key(
        cx, std::move(key),
        [](Debugger& d) {
            return std::pair<DebugCore*, cover::CoverState*>{d.core.get(), &d.cartridge.cover};
        },
        [submitted = std::move(submitted)](Debugger& d, const std::expected<void, std::string>& done, Cx& c) {
            // The field shows what was stored: the submitted text, with the cursor at its end.
            if (done) {
                d.fields.api_key_input.update(c.app(), [&](torvel::TextInput& input, torvel::TextInput::Cx& ic) {
                    input.set_text(submitted, ic);
                });
            }
            d.set_status(done ? std::string("artwork key saved")
                              : fmt::format("artwork key not saved: {}", done.error()));
            c.notify();
        },
        [](Debugger& d, const std::string& text, Cx& c) {
            d.set_status(fmt::format("artwork key not saved yet: {}", text));
            c.notify();
        });
}

void Debugger::clear_api_key_field(Cx& cx) {
    fields.api_key_input.update(cx.app(),
                                [](torvel::TextInput& input, torvel::TextInput::Cx& c) { input.set_text("", c); });
}

void Debugger::toggle_api_key_mask(Cx& cx) {
    fields.api_key_input.update(
        cx.app(), [](torvel::TextInput& input, torvel::TextInput::Cx& c) { input.set_masked(!input.masked(), c); });
}

void Debugger::open_account_page(Cx& cx) {
    const std::string url = fmt::format("{}/account", metadata::artwork_base_url());
    // The base comes from the environment: only the service's own https host is handed to the browser.
    if (!metadata::is_artwork_service_url(url)) {
        set_status(fmt::format("account page unavailable for {}", url));
        cx.notify();
        return;
    }
    if (auto opened = cx.app().platform().open_url(url); !opened) {
        set_status(fmt::format("account page unavailable for {}", url));
        cx.notify();
    }
}

}  // namespace zelvo::debugger::app
