// The script workspace's commands: run, stop, revert, the saves, the console and the built-in list.

#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "save/script_files.hpp"
#include "zelvo/storage/storage.hpp"

namespace zelvo::debugger::app {

namespace {

// Carries the editor's text to the script host, to disk and back to a starter text, and reports
// what happened in the console. Run, stop and revert each drain the host's console after acting on
// it, and those lines and the commands' own messages meet in append_console_lines, which enforces
// this limit. Saving goes to the opened file when script_path is set, else to the game's own
// script in the data folder.
constexpr std::size_t console_limit = 2000;

// A view, not a copy: the text must outlive every use of the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Empty both when there was no error and when the error names no line, so passing the result on
// also clears an old mark.
std::optional<std::uint64_t> error_line(const scripting::ScriptHost& host) {
    const auto& error = host.last_error();
    if (!error || !error->line) return std::nullopt;
    return error->line;
}

}  // namespace

void Debugger::append_console_lines(std::vector<scripting::ConsoleLine> lines) {
    if (lines.empty()) return;
    // A panel may still hold the list it drew; it keeps that one, unchanged, until its next render.
    if (script.console.use_count() > 1)
        script.console = std::make_shared<std::vector<scripting::ConsoleLine>>(*script.console);
    auto& console = *script.console;
    for (auto& line : lines) console.push_back(std::move(line));
    // Trimmed after the whole batch is in, oldest first: 1990 lines plus 30 make 2020, so the
    // first 20 go and the scroll below targets index 1999.
    if (console.size() > console_limit)
        console.erase(console.begin(), console.begin() + static_cast<std::ptrdiff_t>(console.size() - console_limit));
    // The early return for an empty batch keeps the size at least 1, so the subtraction can't
    // wrap.
    script.console_list->scroll_to_item(console.size() - 1);
}

void Debugger::append_host_line(std::string text) {
    std::vector<scripting::ConsoleLine> line;
    line.push_back({SharedString(std::move(text)), scripting::ConsoleLevel::Host});
    append_console_lines(std::move(line));
}

// One copy of the text is run, remembered and stored, whether or not the script raised an error.
void Debugger::run_script(Cx& cx) {
    std::string text = editor.read().text;
    script.host->run_script(text, *core);
    script.last_run_source = text;
    append_console_lines(script.host->drain_console());
    const std::optional<std::uint64_t> line = error_line(*script.host);
    editor.update(cx.app(), [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.set_error_line(line, ecx); });
    // The game's own copy, so the next start finds what last ran; a failed write is said, not hidden.
    if (auto written = storage::write_file(data_dir, game_key, storage::GameFile::script(), bytes_of(text)); !written)
        append_host_line(fmt::format("script not saved: {}", written.error().message()));
    // Taken after the output and error mark are in place; the request decides whether the game
    // then resumes or pauses.
    switch (script.host->take_request()) {
        case scripting::ScriptRequest::Resume: set_running(true, cx); break;
        case scripting::ScriptRequest::Pause: set_running(false, cx); break;
        case scripting::ScriptRequest::None: break;
    }
    cx.notify();
}

void Debugger::stop_script(Cx& cx) {
    script.host->detach();
    script.last_run_source.reset();
    append_console_lines(script.host->drain_console());
    editor.update(cx.app(),
                  [](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.set_error_line(std::nullopt, ecx); });
    cx.notify();
}

void Debugger::revert_script(Cx& cx) {
    script.host->detach();
    script.last_run_source.reset();
    append_console_lines(script.host->drain_console());
    // GBA games start from an empty editor, the other systems from starter_script.
    const std::string_view starter = game_key.system == System::Gba ? std::string_view{} : starter_script;
    editor.update(cx.app(),
                  [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.replace_all_as_edit(starter, ecx); });
    append_host_line("editor reset to the starter script");
    cx.notify();
}

void Debugger::save_script(Cx& cx) {
    std::string text = editor.read().text;
    if (script_path) {
        // The write gets its own copy of the bytes, and its outcome isn't known when this returns.
        save::spawn_write(*script_path, std::vector<std::uint8_t>(text.begin(), text.end()), cx);
        return;
    }
    if (auto written = storage::write_file(data_dir, game_key, storage::GameFile::script(), bytes_of(text)); written) {
        script_name = SharedString("script.lua");
        // Updated only after a successful write, so a failed save leaves the previous clean text
        // to compare with.
        script_clean_text = std::move(text);
        append_host_line("saved script.lua for this game");
    } else {
        append_host_line(fmt::format("save failed: {}", written.error().message()));
    }
    cx.notify();
}

std::string Debugger::suggested_script_name() const {
    const std::string_view name = script_name.view();
    // The match is case-sensitive: "boss.lua" is kept, while "boss.txt" and "BOSS.LUA" both give
    // "script.lua".
    return name.size() >= 4 && name.ends_with(".lua") ? std::string(name) : std::string("script.lua");
}

void Debugger::save_script_as(Cx& cx) {
    std::string text = editor.read().text;
    std::filesystem::path folder;
    if (script_path && script_path->has_parent_path()) {
        folder = script_path->parent_path();
    } else {
        std::error_code error;
        // The error_code overload reports failure without throwing; the dialog then starts from
        // ".".
        folder = std::filesystem::current_path(error);
        if (error) folder = ".";
    }
    save::spawn_save_script_as(std::move(folder), suggested_script_name(),
                               std::vector<std::uint8_t>(text.begin(), text.end()), cx);
}

void Debugger::clear_console(Cx& cx) {
    // A new list rather than clear(), so a panel still holding the old one keeps its lines intact.
    script.console = std::make_shared<std::vector<scripting::ConsoleLine>>();
    cx.notify();
}

void Debugger::insert_builtin(std::string_view text, ui::Window& window, Cx& cx) {
    editor.update(cx.app(), [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) {
        window.focus(e.focus_handle);
        e.insert_text(text, window, ecx);
        // Reset after the insert, so no completion set up by the inserted text stays open.
        e.completion.reset();
    });
    cx.notify();
}

void Debugger::set_builtins_filter(Cx& cx) {
    builtins_filter = fields.builtins_filter_input.read().text();
    cx.notify();
}

}  // namespace zelvo::debugger::app
