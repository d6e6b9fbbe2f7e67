#pragma once
// The script workspace's panels: the editor with its toolbar, the console of the script host's lines and the
// list of built-in calls. The host itself is the Debugger's (the run loop drives it too); this is what the
// panels keep around it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/scripting/host.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::debugger::app {

// The editor's text for a new SNES game (lines end in CR LF).
extern const std::string_view starter_script;
// The editor's completion items: one per scripting-API entry.
std::vector<torvel::CompletionItem> api_completion_items();

struct ScriptPanels {
    // The editor over `initial` and the built-ins filter field.
    static ScriptPanels make(ui::App& app, std::string_view initial);

    ui::Entity<torvel::CodeEditor> editor;
    // The file the editor's text is named by in the toolbar, and where a save writes it (none: the game's copy).
    SharedString name{"script.lua"};
    std::optional<std::filesystem::path> path{};
    // The editor's text as it started, or as last restored, loaded or saved.
    std::string clean_text{};
    // What last ran, until a stop or a revert.
    std::optional<std::string> last_run_source{};
    // The toolbar's mark: the text differs from what last ran, or with nothing running, from the clean text.
    bool edited = false;
    // Shared with the console panel of the last frame; a writer copies it first while that panel holds it.
    std::shared_ptr<std::vector<scripting::ConsoleLine>> console =
        std::make_shared<std::vector<scripting::ConsoleLine>>();
    ui::UniformListScrollHandle console_list = std::make_shared<ui::UniformListState>();
    ui::Entity<torvel::TextInput> builtins_filter_input;
    SharedString builtins_filter{};

    // The edited mark for the editor's text as it is now.
    void note_text(std::string_view text) { edited = text != (last_run_source ? *last_run_source : clean_text); }
};

struct PanelHome;
extern const PanelHome script_editor_home;
extern const PanelHome script_console_home;
extern const PanelHome script_builtins_home;

}  // namespace zelvo::debugger::app
