/*
 * Connects the script panel to the file dialogs and background writes. Opening reads the chosen
 * file and hands its text to the Debugger. Both ways of saving share one completion handler, which
 * makes the written file the current script or prints the failure in the console.
 */
#include "app/script_files.hpp"

#include <fmt/format.h>

#include "save/files.hpp"
#include "save/tasks.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::debugger::app {

namespace {
const log::Target actions_log("zelvo_debugger::app::actions");
}  // namespace

void spawn_open_script(ui::WeakEntity<Debugger> debugger, ui::App& app) {
    // No dialog is opened for a Debugger that is already gone.
    if (!debugger.upgrade()) return;
    save::spawn_open(app, [debugger](std::filesystem::path path, ui::App& a) {
        debugger.update(a, [&](Debugger& d, Debugger::Cx& cx) {
            // The path is moved only after the read has succeeded, since the error message still
            // needs it.
            auto text = save::read_text(path);
            if (!text) {
                ZELVO_LOG(actions_log, log::Level::error, "reading {}: {}", save::display_path(path), text.error());
                return;
            }
            d.open_script(std::move(path), std::move(*text), cx);
        });
    });
}

namespace {
// On success the written file becomes the script's; either way the console says how it went.
auto adopt_written_script(ui::WeakEntity<Debugger> weak, std::string saved) {
    return [weak = std::move(weak), saved = std::move(saved)](const std::filesystem::path& written,
                                                              save::WriteResult result, ui::App& a) mutable {
        weak.update(a, [&](Debugger& d, Debugger::Cx& c) {
            if (!result) {
                d.append_host_line(fmt::format("save failed: {}: {}", save::display_path(written), result.error()));
            } else {
                d.script.name = SharedString(save::file_name_text(written));
                d.script.path = written;
                // The clean text is what was written, not what the editor holds now. Text typed
                // while the write was running therefore still differs from it when `note_text`
                // gets the editor's current content.
                d.script.clean_text = std::move(saved);
                d.script.note_text(d.script.editor.read().text);
                d.append_host_line(fmt::format("saved {}", d.script.name.view()));
            }
            c.notify();
        });
    };
}
}  // namespace

void spawn_write(std::filesystem::path path, std::vector<std::uint8_t> bytes, Debugger::Cx& cx) {
    // Copied before `bytes` is moved into the write, because the completion handler needs the same
    // content later.
    std::string saved(bytes.begin(), bytes.end());
    save::spawn_write_bytes(cx.app(), std::move(path), std::move(bytes),
                            adopt_written_script(cx.weak_entity(), std::move(saved)));
}

void spawn_save_script_as(std::filesystem::path folder, std::string suggested_name, std::vector<std::uint8_t> bytes,
                          Debugger::Cx& cx) {
    std::string saved(bytes.begin(), bytes.end());
    save::spawn_save_bytes(cx.app(), std::move(folder), std::move(suggested_name), std::move(bytes),
                           adopt_written_script(cx.weak_entity(), std::move(saved)));
}

}  // namespace zelvo::debugger::app
