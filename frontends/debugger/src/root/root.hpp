#pragma once
// The root view of the debugger's window: the ROM landing while no game is loaded, the Debugger's own view once
// one is. A file dropped anywhere on the window, or chosen after a click on the landing, goes to open_file.

#include <filesystem>
#include <memory>
#include <optional>

#include "app/debugger.hpp"
#include "logging/log_capture.hpp"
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

    // The open-file dispatcher and the landing's open dialog. Their bodies (ROM, script or savestate by the
    // file's content, and the platform dialog) are not written yet: both leave the Root unchanged.
    void open_file(std::filesystem::path path, Cx& cx);
    void browse_for_file(Cx& cx);
};

}  // namespace zelvo::debugger::root
