#pragma once
// The three panels of the script workspace: the editor with its toolbar and badges, the console of script
// output and the reference card of the scripting functions. Each is a plain value the debugger builds every
// frame; what must outlive a frame (console lines, scroll handles, the editor) is the debugger's and shared in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/scripting/api.hpp"
#include "zelvo/scripting/host.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

// One console entry as the script host drains it: the text is shared, never copied.
using ConsoleLine = scripting::ConsoleLine;
using ConsoleLines = std::shared_ptr<const std::vector<ConsoleLine>>;

namespace script {

using InsertCallback = ui::SharedCallback<void(SharedString text, ui::Window&, ui::App&)>;

// The console keeps only this many of the newest lines.
inline constexpr std::size_t console_capacity = 2000;
inline constexpr float console_row_height = 17;

// The rows [first, end) of the console list.
std::vector<ui::Element> console_rows(const ConsoleLines& lines, std::size_t first, std::size_t end,
                                      const Theme& theme);

// The debugger's side of the console: `drained` appended to a new list (the frame's values keep the old one),
// the oldest lines dropped beyond the capacity, and the list scrolled to its last line.
ConsoleLines append_console_lines(const ConsoleLines& lines, std::vector<ConsoleLine> drained,
                                  const ui::UniformListScrollHandle& scroll);

// A filter text lower-cased the way the builtins list compares it.
std::string lower(std::string_view text);
// Whether a reference entry shows under an already lower-cased query: by name, else by description.
bool builtin_matches(const scripting::api::ReferenceEntry& entry, std::string_view lowered_query);
// The call a click inserts: the signature without its optional (bracketed) arguments.
std::string call_text(std::string_view signature);

// The click listener of a builtin row: calls `on_insert` with the row's call text.
ui::ClickListener builtin_row_click(SharedString text, InsertCallback on_insert);

}  // namespace script

struct ScriptEditorWidget {
    std::optional<ui::ClickListener> on_run;
    std::optional<ui::ClickListener> on_stop;
    std::optional<ui::ClickListener> on_revert;
    std::optional<ui::ClickListener> on_save;
    std::optional<ui::ClickListener> on_save_as;
    std::optional<ui::ClickListener> on_open;
    std::optional<ui::Element> editor;
    std::uint64_t hook_count = 0;
    std::optional<SharedString> status;
    // Shown instead of `status` while present.
    std::optional<SharedString> error;
    SharedString file_name{"script.lua"};
    PanelHeader header;
    // 0 idle, 1 active, 2 error.
    std::uint8_t state = 0;
    bool edited = false;

    static ScriptEditorWidget make(PanelHeader header);
    ScriptEditorWidget set_status_text(std::optional<SharedString> text) &&;
    ScriptEditorWidget set_error_text(std::optional<SharedString> text) &&;

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

struct ScriptConsoleWidget {
    std::optional<ui::ClickListener> on_clear;
    ConsoleLines lines;
    ui::UniformListScrollHandle scroll;
    PanelHeader header;

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

struct ScriptBuiltinsWidget {
    script::InsertCallback on_insert;
    std::optional<ui::Element> filter_input;
    ui::ScrollHandle scroll;
    SharedString filter;
    PanelHeader header;

    static ScriptBuiltinsWidget make(PanelHeader header);
    ScriptBuiltinsWidget set_scroll_handle(ui::ScrollHandle handle) &&;

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

}  // namespace zelvo::torvel
