// Savestates handed to a loaded game.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "save/files.hpp"
#include "save/keys.hpp"
#include "save/tasks.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::debugger::app {

namespace {
// Passes savestate bytes to the core and follows the result: success goes on to on_state_loaded,
// failure to the status line and the log.
const log::Target actions_log("zelvo_debugger::app::actions");
}  // namespace

void Debugger::load_state_file(std::span<const std::uint8_t> bytes, std::string_view name, Cx& cx) {
    if (auto loaded = core->load_state(bytes); loaded) {
        on_state_loaded(name, cx);
    } else {
        // The status stays short here; the core's own error message goes to the log.
        set_status("load state failed");
        ZELVO_LOG(actions_log, log::Level::error, "loading state: {}", loaded.error().message());
    }
    cx.notify();
}

}  // namespace zelvo::debugger::app
