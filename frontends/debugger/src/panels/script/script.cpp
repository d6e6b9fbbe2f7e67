// The script workspace's panels: the editor (run, stop, revert, open and the saves), the console and the
// built-in list; their keys and renders, and the commands their toolbars and rows send.

#include "panels/script/script.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "app/script_files.hpp"
#include "panels/home.hpp"
#include "panels/registered/registered.hpp"
#include "save/files.hpp"
#include "zelvo/scripting/api.hpp"
#include "zelvo/storage/storage.hpp"
#include "zelvo/torvel/widgets/script/script.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

// As it stands, only the region log and the frame handler are live; the other samples are
// commented out. The handler sets the status when the frame number divides by 60, so at 60, 120,
// 180 and so on. Lines end in \r\n, and revert_script puts this text into the editor for systems
// other than Gba.
const std::string_view starter_script =
    "-- Regions: bus, wram, sram, rom, spc (see zelvo.regions()).\r\n"
    "-- Events:  scanline, nmi, irq        (see zelvo.events()).\r\n"
    "\r\n"
    "zelvo.log(\"regions: \" .. zelvo.dump(zelvo.regions()))\r\n"
    "\r\n"
    "zelvo.on_frame(function(frame)\r\n"
    "  if frame % 60 == 0 then\r\n"
    "    zelvo.status(string.format(\"frame %d  pc=%s  A=%s\", frame,\r\n"
    "      zelvo.hex(zelvo.pc(), 6), zelvo.hex(zelvo.reg(\"A\"), 4)))\r\n"
    "  end\r\n"
    "end)\r\n"
    "\r\n"
    "-- Fires at the start of vblank, with the scanline and the PC.\r\n"
    "-- zelvo.on_event(\"nmi\", function(line, detail, pc)\r\n"
    "--   zelvo.log(string.format(\"nmi on line %d from %s\", line, zelvo.hex(pc, 6)))\r\n"
    "-- end)\r\n"
    "\r\n"
    "-- Watch a WRAM byte (address is a bus address here).\r\n"
    "-- zelvo.on_write(0x7E0010, function(addr, value, pc)\r\n"
    "--   zelvo.log(string.format(\"%s <- %02X from %s\", zelvo.hex(addr, 6), value, zelvo.hex(pc, 6)))\r\n"
    "-- end)\r\n"
    "\r\n"
    "-- Break into the debugger when the CPU reaches an address.\r\n"
    "-- zelvo.on_exec(0x008000, function(addr, pc)\r\n"
    "--   zelvo.log(\"reached \" .. zelvo.hex(addr, 6))\r\n"
    "--   zelvo.pause()\r\n"
    "-- end)\r\n"
    "\r\n"
    "-- Search WRAM for a byte pattern.\r\n"
    "-- zelvo.log(zelvo.dump(zelvo.find({ 0x42, 0x00 }, { region = \"wram\", limit = 8 })))\r\n";

// Turns the scripting reference into completion entries, in the reference's order. An entry named
// log is labelled "zelvo.log" and inserts "zelvo.log(", leaving the parenthesis open for the
// arguments.
std::vector<torvel::CompletionItem> api_completion_items() {
    std::vector<torvel::CompletionItem> items;
    for (const auto& group : scripting::api::REFERENCE) {
        for (const auto& entry : group.entries) {
            std::string label = fmt::format("zelvo.{}", entry.name);
            // Built before the label is moved into the item below; afterwards the label could no
            // longer be relied on.
            std::string insert = fmt::format("{}(", label);
            items.push_back({SharedString(std::move(label)), SharedString(entry.signature),
                             SharedString(entry.description), SharedString(std::move(insert))});
        }
    }
    return items;
}

// The editor and clean_text start from the same text, which is the pair load_script_text compares
// to find unsaved edits.
ScriptPanels ScriptPanels::make(ui::App& app, std::string_view initial) {
    return ScriptPanels{
        .editor = torvel::CodeEditor::make(app, initial),
        .clean_text = std::string(initial),
        .builtins_filter_input = app.make<torvel::TextInput>(
            [](ui::Context<torvel::TextInput>& c) { return torvel::TextInput::make(c, "filter builtins..."); }),
    };
}

namespace {

// The most lines the console keeps; append_console_lines drops the oldest beyond it.
constexpr std::size_t console_limit = 2000;

// A view of the same memory, not a copy, so the text must outlive the span. Callers pass a local
// string that stays in place during the write.
std::span<const std::uint8_t> script_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Empty both when there is no error and when the error carries no line. run_script passes the
// result straight to the editor, so a run without a located error also clears the mark of an
// earlier one.
std::optional<std::uint64_t> script_error_line(const scripting::ScriptHost& host) {
    const auto& error = host.last_error();
    if (!error || !error->line) return std::nullopt;
    return error->line;
}

}  // namespace

// Hands the editor its completion entries once, then routes editor and filter events to the
// commands below. The handlers capture a weak handle, so a subscription does not keep the debugger
// alive.
void Debugger::subscribe_script_panels(const ui::WeakEntity<Debugger>& weak, ui::App& app) {
    script.editor.update(
        app, [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx&) { e.set_api_items(api_completion_items()); });
    subscriptions_.push_back(app.subscribe<torvel::CodeEditor, torvel::CodeEditorEvent>(
        script.editor, [weak](const ui::Entity<torvel::CodeEditor>&, const torvel::CodeEditorEvent& event, ui::App& a) {
            switch (event) {
                case torvel::CodeEditorEvent::Save: ui::bind(weak, &Debugger::save_script).run(a); break;
                case torvel::CodeEditorEvent::SaveAs: ui::bind(weak, &Debugger::save_script_as).run(a); break;
                case torvel::CodeEditorEvent::Run: ui::bind(weak, &Debugger::run_script).run(a); break;
                case torvel::CodeEditorEvent::Changed: ui::bind(weak, &Debugger::note_script_text).run(a); break;
            }
        }));
    // The kind of event is not looked at: set_builtins_filter compares the text itself and reports
    // no change when it is the same.
    subscriptions_.push_back(app.subscribe<torvel::TextInput, torvel::TextInputEvent>(
        script.builtins_filter_input, [weak](const ui::Entity<torvel::TextInput>&, const torvel::TextInputEvent&,
                                             ui::App& a) { ui::bind(weak, &Debugger::set_builtins_filter).run(a); }));
}

// Adds lines at the end, trims from the front and scrolls to the newest. A list that someone else
// holds is copied first, and that new pointer is also what the console panel's key notices.
void Debugger::append_console_lines(std::vector<scripting::ConsoleLine> lines) {
    // Beyond saving work, this guarantees at least one line below, so size() - 1 cannot wrap
    // around.
    if (lines.empty()) return;
    // A panel may still hold the list it drew; it keeps that one, unchanged, until its next render.
    if (script.console.use_count() > 1)
        script.console = std::make_shared<std::vector<scripting::ConsoleLine>>(*script.console);
    // Taken after the possible copy; an earlier reference would point into the old list that a
    // panel may still hold.
    auto& console = *script.console;
    for (auto& line : lines) console.push_back(std::move(line));
    // With 1990 lines held and 30 added, the size is 2020 and the first 20 are erased.
    if (console.size() > console_limit)
        console.erase(console.begin(), console.begin() + static_cast<std::ptrdiff_t>(console.size() - console_limit));
    // The index is computed after trimming, so it names the last line that is really in the list.
    script.console_list->scroll_to_item(console.size() - 1);
}

// Messages from the debugger itself take the same path as script output, so the line limit, the
// copying and the scrolling hold for them too.
void Debugger::append_host_line(std::string text) {
    std::vector<scripting::ConsoleLine> line;
    line.push_back({SharedString(std::move(text)), scripting::ConsoleLevel::Host});
    append_console_lines(std::move(line));
}

void Debugger::note_script_text(Cx& cx) {
    script.note_text(script.editor.read().text);
    cx.notify();
}

// The path is set last because load_script_text clears it. Set before the call, it would be lost,
// and save_script would write the game's own copy instead of the opened file.
void Debugger::open_script(std::filesystem::path path, std::string text, Cx& cx) {
    load_script_text(SharedString(save::file_name_text(path)), std::move(text), cx);
    script.path = std::move(path);
}

// Replaces the editor's text with text that has no file behind it; open_script adds the path
// afterwards when there is one. The new text becomes the clean text at once, so it does not count
// as unsaved.
void Debugger::load_script_text(SharedString name, std::string text, Cx& cx) {
    // Must be worked out first: the next statements overwrite both sides of the comparison.
    const bool unsaved = script.editor.read().text != script.clean_text;
    script.clean_text = text;
    // Replaced as an edit, so the previous text stays reachable through undo, as the console line
    // below promises.
    script.editor.update(cx.app(),
                         [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.replace_all_as_edit(text, ecx); });
    script.note_text(text);
    if (unsaved) append_host_line("replaced unsaved edits; undo brings them back");
    append_host_line(fmt::format("loaded {}", name.view()));
    script.name = std::move(name);
    // Without a path, save_script writes the game's own script copy.
    script.path.reset();
    cx.notify();
}

bool Debugger::open_script_dialog(Cx& cx) {
    spawn_open_script(cx.weak_entity(), cx.app());
    return false;  // nothing shows until the dialog answers
}

// Runs what the editor shows, saved or not. Output, error mark, stored copy and the script's pause
// or resume request are then handled in that order. Neither clean_text nor path changes, so
// running an opened script does not count as saving it.
void Debugger::run_script(Cx& cx) {
    std::string text = script.editor.read().text;
    script_host->run_script(text, *core);
    script.last_run_source = text;
    script.note_text(text);
    // Drained before the write below, so the script's own output comes ahead of a message about a
    // failed save.
    append_console_lines(script_host->drain_console());
    const std::optional<std::uint64_t> line = script_error_line(*script_host);
    script.editor.update(cx.app(),
                         [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.set_error_line(line, ecx); });
    // The game's own copy, so the next start finds what last ran; a failed write is said, not hidden.
    if (auto written = storage::write_file(data_dir, game_key, storage::GameFile::script(), script_bytes(text));
        !written)
        append_host_line(fmt::format("script not saved: {}", written.error().message()));
    // The script's request is acted on only here, after its run has returned and its output is in
    // the console, not in the middle of the run. With no request, the running state stays as it
    // was.
    switch (script_host->take_request()) {
        case scripting::ScriptRequest::Resume: set_running(true, cx); break;
        case scripting::ScriptRequest::Pause: set_running(false, cx); break;
        case scripting::ScriptRequest::None: break;
    }
    cx.notify();
}

// Detaches the script but leaves the editor's text alone. The console is drained after the detach,
// so lines still waiting in the host are shown, and the error mark goes with the run it belonged
// to.
void Debugger::stop_script(Cx& cx) {
    script_host->detach();
    script.last_run_source.reset();
    script.note_text(script.editor.read().text);
    append_console_lines(script_host->drain_console());
    script.editor.update(
        cx.app(), [](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.set_error_line(std::nullopt, ecx); });
    cx.notify();
}

// Stops the script as stop_script does, then replaces the text as an undoable edit. The name, path
// and clean_text stay, so a later save_script still goes to the file that was open.
void Debugger::revert_script(Cx& cx) {
    script_host->detach();
    script.last_run_source.reset();
    append_console_lines(script_host->drain_console());
    // A Gba game gets an empty editor in place of the starter text, whose samples speak of wram,
    // spc and nmi.
    const std::string_view starter = game_key.system == System::Gba ? std::string_view{} : starter_script;
    script.editor.update(
        cx.app(), [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.replace_all_as_edit(starter, ecx); });
    script.note_text(starter);
    append_host_line("editor reset to the starter script");
    cx.notify();
}

// There are two destinations: the file the script was opened from, if there is one, otherwise the
// game's own copy in the data folder.
void Debugger::save_script(Cx& cx) {
    std::string text = script.editor.read().text;
    if (script.path) {
        // The spawned write gets its own copy of the bytes, since the local text ends with this
        // method. Nothing is marked clean and no success is reported at this point.
        spawn_write(*script.path, std::vector<std::uint8_t>(text.begin(), text.end()), cx);
        return;
    }
    if (auto written = storage::write_file(data_dir, game_key, storage::GameFile::script(), script_bytes(text));
        written) {
        script.name = SharedString("script.lua");
        // Only a successful write moves the clean text; after a failure the edits still count as
        // unsaved.
        script.clean_text = std::move(text);
        // Read from the editor again because text has just been moved from.
        script.note_text(script.editor.read().text);
        append_host_line("saved script.lua for this game");
    } else {
        append_host_line(fmt::format("save failed: {}", written.error().message()));
    }
    cx.notify();
}

// Keeps the current name only when it ends in ".lua", compared with case: "boss.lua" stays, while
// "boss.txt" and "boss.LUA" both become "script.lua".
std::string Debugger::suggested_script_name() const {
    const std::string_view name = script.name.view();
    return name.size() >= 4 && name.ends_with(".lua") ? std::string(name) : std::string("script.lua");
}

// Proposes the opened file's folder, then the current directory, then ".". A path that is a bare
// file name has no parent, so it also falls through to the current directory.
void Debugger::save_script_as(Cx& cx) {
    std::string text = script.editor.read().text;
    std::filesystem::path folder;
    if (script.path && script.path->has_parent_path()) {
        folder = script.path->parent_path();
    } else {
        std::error_code error;
        // The overload with an error code reports a failure through it instead of throwing, and
        // returns an empty path, which the next line replaces.
        folder = std::filesystem::current_path(error);
        if (error) folder = ".";
    }
    spawn_save_script_as(std::move(folder), suggested_script_name(),
                         std::vector<std::uint8_t>(text.begin(), text.end()), cx);
}

// Installs a new list instead of emptying the old one. A drawn panel may share the old list, and
// clearing it in place would empty it there while leaving the pointer in the panel's key
// unchanged.
void Debugger::clear_console(Cx& cx) {
    script.console = std::make_shared<std::vector<scripting::ConsoleLine>>();
    cx.notify();
}

// Focus moves to the editor, so typing continues there after a row was clicked in the list. The
// completion is reset last, so none stays open whatever the insertion left behind.
void Debugger::insert_builtin(std::string_view text, ui::Window& window, Cx& cx) {
    script.editor.update(cx.app(), [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) {
        window.focus(e.focus_handle);
        e.insert_text(text, window, ecx);
        e.completion.reset();
    });
    cx.notify();
}

// Returns whether the filter really changed, so an input event that leaves the text alone, such as
// a focus change, is not reported as one.
bool Debugger::set_builtins_filter() {
    SharedString text = script.builtins_filter_input.read().text();
    if (text == script.builtins_filter) return false;
    script.builtins_filter = std::move(text);
    return true;
}

namespace script_editor_panel {

// The host and script values that render shows go in here, or a change to them would not redraw
// the panel. The separate presence flags tell a missing status or error from one whose text is
// empty.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    scripting::ScriptHost& host = *d.script_host;
    const std::optional<SharedString> status = host.status();
    key.add(std::uint64_t{status.has_value()}).add(status ? status->view() : std::string_view{});
    const auto& error = host.last_error();
    key.add(std::uint64_t{error.has_value()}).add(error ? error->message.view() : std::string_view{});
    key.add(static_cast<std::uint64_t>(host.activity()))
        .add(std::uint64_t{host.hook_count()})
        .add(std::uint64_t{d.script.edited})
        .add(d.script.name.view())
        .add(active_workspace_icon(d));
}

// Draws the editor with the host's state around it. The buttons are bound through the weak handle
// and run the same methods as the editor's own save and run events.
ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window& window, Debugger::Cx& cx) {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::optional<SharedString> error;
    if (d.script_host->last_error()) error = d.script_host->last_error()->message;
    torvel::ScriptEditorWidget panel = torvel::ScriptEditorWidget::make(registered_header(d, decl, cx))
                                           .set_status_text(d.script_host->status())
                                           .set_error_text(std::move(error));
    // The editor reads its own entity: an edit draws this panel again without passing through the key.
    panel.editor = torvel::CodeEditor::render(d.script.editor, window, cx.app());
    panel.state = static_cast<std::uint8_t>(d.script_host->activity());
    panel.hook_count = d.script_host->hook_count();
    panel.edited = d.script.edited;
    panel.file_name = d.script.name;
    panel.on_run = ui::ClickListener(ui::bind(weak, &Debugger::run_script));
    panel.on_stop = ui::ClickListener(ui::bind(weak, &Debugger::stop_script));
    panel.on_revert = ui::ClickListener(ui::bind(weak, &Debugger::revert_script));
    panel.on_open = ui::ClickListener(ui::bind(weak, &Debugger::open_script_dialog));
    panel.on_save = ui::ClickListener(ui::bind(weak, &Debugger::save_script));
    panel.on_save_as = ui::ClickListener(ui::bind(weak, &Debugger::save_script_as));
    return std::move(panel).into_element();
}

}  // namespace script_editor_panel

// There is no refresh function: the key reads the script host directly each time it is built.
const PanelHome script_editor_home{nullptr, &script_editor_panel::key, &script_editor_panel::render};

namespace script_console_panel {

void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    // Appending copies a list a drawn panel holds, so the pointer changes with the lines.
    key.add(std::shared_ptr<const void>(d.script.console)).add(active_workspace_icon(d));
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    torvel::ScriptConsoleWidget panel;
    panel.on_clear = ui::ClickListener(ui::bind(cx.weak_entity(), &Debugger::clear_console));
    // Shares the list instead of copying it. This is the second holder that append_console_lines
    // looks for before it changes the lines.
    panel.lines = d.script.console;
    // The same scroll state that append_console_lines moves, so new lines bring the view to the
    // end.
    panel.scroll = d.script.console_list;
    panel.header = registered_header(d, decl, cx);
    return std::move(panel).into_element();
}

}  // namespace script_console_panel

const PanelHome script_console_home{nullptr, &script_console_panel::key, &script_console_panel::render};

namespace script_builtins_panel {

// Uses the filter as last applied by set_builtins_filter, the same value render hands to the
// widget.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    key.add(d.script.builtins_filter.view()).add(active_workspace_icon(d));
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window& window, Debugger::Cx& cx) {
    const std::string id(decl.id.view());
    torvel::ScriptBuiltinsWidget panel =
        torvel::ScriptBuiltinsWidget::make(registered_header(d, decl, cx)).set_scroll_handle(d.scroll_handle_for(id));
    panel.filter_input = torvel::TextInput::render(d.script.builtins_filter_input, window, cx.app());
    panel.filter = d.script.builtins_filter;
    // A plain listener: the insertion focuses the editor in the window the row was clicked in, which bind does
    // not pass on.
    panel.on_insert = std::make_shared<const std::function<void(SharedString, ui::Window&, ui::App&)>>(
        [weak = cx.weak_entity()](SharedString text, ui::Window& w, ui::App& app) {
            // The listener owns its text, so the view passed on stays valid throughout
            // insert_builtin, which notifies by itself.
            weak.update(app, [&](Debugger& self, Debugger::Cx& c) { self.insert_builtin(text.view(), w, c); });
        });
    return std::move(panel).into_element();
}

}  // namespace script_builtins_panel

const PanelHome script_builtins_home{nullptr, &script_builtins_panel::key, &script_builtins_panel::render};

}  // namespace zelvo::debugger::app
