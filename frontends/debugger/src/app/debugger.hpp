#pragma once
// The Debugger: the one entity per opened game. It owns the core, the view models of every panel, the script
// host and editor, the log view and the audio output; panels draw the snapshots it holds, listeners change it
// through weak handles, and only the refresh code asks the core.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/preferences/preferences.hpp"
#include "app/runtime/run_tick.hpp"
#include "cover/cover.hpp"
#include "logging/log_capture.hpp"
#include "panels/breakpoints/breakpoints.hpp"
#include "panels/cartridge/cartridge.hpp"
#include "panels/controls/controls.hpp"
#include "panels/framebuffer/framebuffer.hpp"
#include "panels/graphics/graphics.hpp"
#include "panels/log/log.hpp"
#include "panels/memory/memory.hpp"
#include "panels/mmio/mmio.hpp"
#include "panels/processor/processor.hpp"
#include "panels/registered/registered.hpp"
#include "panels/savestates/savestates.hpp"
#include "panels/scopes/scopes.hpp"
#include "panels/script/script.hpp"
#include "save/slots.hpp"
#include "zelvo/audio/audio.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/scripting/host.hpp"
#include "zelvo/storage/storage.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/torvel/panels/dock.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/grid.hpp"
#include "zelvo/torvel/widgets/graphics/image.hpp"
#include "zelvo/torvel/widgets/system_summary.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/focus.hpp"
#include "zelvo/ui/input.hpp"
#include "zelvo/ui/view.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::debugger::app {

// The built-in panels' ids and titles.
namespace builtin = models::workspace::builtin;

// The icon of a workspace category, for the title bar's switcher and the panels that show their workspace.
std::string_view workspace_icon(models::workspace::WorkspaceIcon icon);

// The elements one render built, one slot per declared panel in the layout's order; the cell is shared with every
// RegisteredPanel, which takes its own element out when the dock draws it. The vector stays allocated from frame to
// frame.
struct PanelElementsCell {
    std::vector<std::optional<ui::Element>> built;
    bool borrowed = false;

    // One borrow at a time; an overlapping one is a broken invariant and stops the program.
    class Borrow {
    public:
        explicit Borrow(PanelElementsCell& cell);
        ~Borrow() { cell_.borrowed = false; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        std::vector<std::optional<ui::Element>>& operator*() { return cell_.built; }
        std::vector<std::optional<ui::Element>>* operator->() { return &cell_.built; }

    private:
        PanelElementsCell& cell_;
    };
};
using PanelElements = std::shared_ptr<PanelElementsCell>;

// The view the dock shows for one declared panel.
struct RegisteredPanel {
    SharedString id;
    std::size_t index = 0;  // the panel's place in the layout's declarations
    PanelElements elements;

    ui::Element render(ui::Window& window, ui::Context<RegisteredPanel>& cx);
};

// What the dock shows for a workspace, the collapsed panels and the log switch, with the inputs it was worked out
// from: a frame that changed none of them draws the dock from it as it is.
struct DockShape {
    std::uint64_t registry_build = 0;  // the registry it was worked out from; none (0) before the first
    SharedString workspace;
    torvel::PanelIdSet hidden;
    bool show_log = false;
    torvel::PanelIdSet requested;
    torvel::WorkspaceDock::Regions regions;
    // Per declared panel, in the layout's order: whether the dock draws it and whether it is hidden (itself or
    // its host), so that a frame looks neither up by id.
    std::vector<std::uint8_t> drawn;
    std::vector<std::uint8_t> hidden_flags;
};

// The panel registry's state between frames.
struct PanelState {
    std::optional<torvel::DockRegistry> registry;  // the validated layout with one view per declared panel
    std::uint64_t registry_build = 0;              // counts the registries built, so a new one is told apart
    SharedString active_workspace;
    torvel::PanelIdSet hidden_panels;
    PanelElements panel_elements;
    std::unordered_map<std::string, ui::ScrollHandle> panel_scroll;
    DockShape dock_shape;
};

struct TextFields {
    ui::Entity<torvel::TextInput> goto_input;
    ui::Entity<torvel::TextInput> log_filter_input;
    ui::Entity<torvel::TextInput> api_key_input;
};

// The run loop's session (deadline, statistics, audio, scope) and the handle of its pending tick; dropping the
// handle cancels the loop at its wait.
struct RunState : runtime::RunSession {
    std::optional<ui::Task> run_task;
    runtime::SaveRamFlush save_ram_flush;
    // Ticks that ran on: a counter the tests and benches follow the run by.
    std::uint64_t ticks = 0;
};

// The smallest window the program allows: every workspace's default layout shows each of its panels whole there.
// The width is the memory rows' (16 hex and 16 text columns) beside the screen in the centre column, between
// the two 300 px columns.
inline constexpr ui::Size minimum_window_size{1560, 720};

// The message the program stops with when a core publishes a layout that does not validate.
inline constexpr std::string_view invalid_manifest_message = "invalid component manifest";

class Debugger {
public:
    using Cx = ui::Context<Debugger>;

    // Everything the panels need, asked of the core in a fixed order; the preferences read and the theme installed.
    static Debugger make(std::unique_ptr<DebugCore> core, GameKey game_key,
                         std::shared_ptr<logging::LogBuffer> log_buffer, logging::DedupFlag log_options, Cx& cx);

    Debugger(Debugger&&) noexcept = default;
    Debugger& operator=(Debugger&&) = delete;
    // The run task is cancelled, save RAM flushed, the panel elements dropped, then the script host, views and
    // caches, then the core, and the audio output last.
    ~Debugger();

    ui::Element render(ui::Window& window, Cx& cx);
    // The window's title bar: the workspace switcher, the settings and theme buttons.
    ui::Element render_title_bar(Cx& cx) const;

    // Writes the battery save RAM back once the per-game restore has run and persistence is on; logs a failure.
    void flush_save_ram();
    // A command's message in the status line. While running it stays there for the run's notice time before the
    // run loop says "running" again, so a message is seen whether the game runs or not.
    void set_status(std::string_view word);
    // The run state's own word ("running", "paused", a stop's word, "reset"): shown at once, held by nothing.
    void set_run_status(std::string_view word);

    // Running state: start or pause, end a step or run with a word, and what the core records of accesses.
    void set_running(bool run_now, Cx& cx);
    void stop_with_status(std::string_view word, Cx& cx);
    void update_access_tracking();
    // The panel refresh pass (app/running.cpp), each shown panel's home asked, and the caches it rebuilds from.
    void refresh_panels(bool reset_marks, bool live_only, Cx& cx);
    // The same pass over the shown panels whose refresh waits while they are hidden, after one is shown again.
    void refresh_waiting_panels();
    // The same pass over the shown panels linked to `link`, whose selection changed.
    void refresh_linked_panels(std::string_view link);
    void clear_view_caches();
    void on_state_loaded(std::string_view slot_name, Cx& cx);

    // The graphics grids (panels/graphics/grids.cpp): the refresh of the grids' views, and the selection commands
    // the grids send.
    GraphicsRefresh graphics_refresh();
    void refresh_palette_view();
    void refresh_tileset_view();
    // The index counts in `list`, the resource list the panel showed.
    void select_grid_resource(ResourceKind kind, const std::vector<VideoResource>& list, std::size_t index, Cx& cx);
    void select_grid_item(ResourceKind kind, std::uint64_t item, Cx& cx);
    // The pointer over a grid and the grid's size; true when they changed, which draws the grid again.
    bool hover_grid_at(ResourceKind kind, std::optional<torvel::widgets::GridPanel::Pointer> at);
    bool resize_grid_view(ResourceKind kind, float width, float height);
    void toggle_grid_overlays(ResourceKind kind, Cx& cx);
    void toggle_grid_fill_width(ResourceKind kind, Cx& cx);
    void select_palette_resource(const std::vector<VideoResource>& list, std::size_t index, Cx& cx);
    void select_palette_cell(std::uint64_t row, std::uint64_t column, Cx& cx);
    // The grids' common set-up of the value of a declared grid panel: the header, the selections, preferences and
    // callbacks.
    void setup_grid_panel(torvel::widgets::GridPanel& panel, const models::workspace::PanelDecl& decl,
                          ResourceKind kind, Cx& cx) const;
    // The MMIO panel (panels/mmio/mmio.cpp): a click on a register opens or closes its fields; the active
    // workspace's register group goes first.
    void toggle_mmio_register(SharedString key, Cx& cx);
    std::optional<SharedString> mmio_preferred_group() const;
    // The selection a structured panel is asked with: its linked grid's item or linked panel's row
    // (panels/registered/registered.cpp).
    std::optional<std::uint64_t> linked_selection(const models::workspace::PanelDecl& decl) const;

    // The run controls (panels/controls/controls.cpp): one instruction, a reset, a run to one of the core's step
    // targets.
    void step(Cx& cx);
    void reset(Cx& cx);
    void run_until(const SharedString& target, Cx& cx);
    // The pop-ups over the dock (app/popups.cpp): the settings page, then each requested panel's.
    void render_popups(ui::Window& window, const DockShape& shape, Cx& cx, std::vector<ui::Element>& overlays);
    // One panel of the dock, drawn through its memo: what the panel reads, as its memo compares it, and the
    // panel's element.
    ui::MemoKey panel_key(const models::workspace::PanelDecl& decl, const std::shared_ptr<const torvel::Theme>& theme,
                          ui::Instant now) const;
    ui::MemoKey panel_key(const models::workspace::PanelDecl& decl, const std::shared_ptr<const torvel::Theme>& theme,
                          ui::Instant now, bool hidden) const;
    ui::Element render_panel(const SharedString& id, ui::Window& window, Cx& cx);
    // Shown: declared for the active workspace, not hidden, and its host (if any) not hidden.
    bool kind_shown(models::workspace::PanelKind::Id kind) const;
    void select_workspace(SharedString id, Cx& cx);
    void toggle_panel_id(SharedString id, Cx& cx);
    ui::ScrollHandle scroll_handle_for(std::string_view id) const;
    torvel::PanelIdSet toggled_groups(std::string_view id) const;

    // The per-processor panels: registers, disassembly, call stack and the line menu (panels/processor/
    // processor.cpp). Each command acts on the view at the index it names; the pointer actions of the listing and
    // the graph return whether they changed what the panel shows, so a hover or a drag that changes nothing draws
    // nothing.
    std::size_t active_cpu_index() const;
    void set_pc_here(std::size_t cpu, std::uint32_t address, Cx& cx);
    void select_decode_mode(std::size_t cpu, SharedString value, Cx& cx);
    void set_graph_mode(std::size_t cpu, bool graph, Cx& cx);
    void close_context_menus(Cx& cx);
    // A Copy item of the line menu: the text to the clipboard, the menu closed.
    void copy_disasm_text(SharedString text, Cx& cx);
    // A row counts in `shown`, the listing the panel drew, which the running core may replace before the click.
    bool click_disasm_line(std::size_t cpu, const std::shared_ptr<const DisasmListing>& shown, std::uint64_t row);
    bool open_disasm_menu(std::size_t cpu, const std::shared_ptr<const DisasmListing>& shown, std::uint64_t row,
                          float x, float y);
    bool press_graph(std::size_t cpu, float x, float y, Cx& cx);
    bool drag_graph(std::size_t cpu, float x, float y);
    bool size_graph(std::size_t cpu, const ui::Bounds& bounds);
    bool hover_graph_edge(std::size_t cpu, bool found, std::uint64_t edge);
    bool jump_graph_edge(std::size_t cpu, float x, float y, Cx& cx);
    // Ends the graph pans whose animation is over (the offset becomes the target) and asks for the next frame
    // while one still runs.
    void settle_graph_pans(ui::Window& window, ui::Instant now);

    // The breakpoints panel and the breakpoint commands of the other panels (panels/breakpoints/breakpoints.cpp).
    void sync_breakpoints();
    void add_breakpoint(Cx& cx);
    void add_watchpoint(std::size_t cpu, std::uint32_t address, std::uint32_t length, std::uint8_t kind, Cx& cx);
    void add_memory_breakpoint(SharedString label, std::uint32_t first, std::uint32_t last, std::uint8_t kind, Cx& cx);
    void remove_breakpoint(std::uint64_t id, Cx& cx);
    void toggle_breakpoint(std::uint64_t id, Cx& cx);
    void select_breakpoint_kind(SharedString text, Cx& cx);
    void open_breakpoint_kind_menu(ui::Point at, Cx& cx);
    // The kind button's click: the menu opens where the button was released.
    void click_breakpoint_kind(const ui::ClickEvent& event, Cx& cx);
    // A press outside the open kind menu closes it; true when one was open.
    bool close_breakpoint_kind_menu();

    // The keyboard pad (app/keyboard_pad.cpp): the pad and the savestate keys while the debugger view has the
    // focus; true when the key was taken. The buttons it holds are let go when the focus leaves the view.
    bool handle_key(const ui::Keystroke& keystroke, ui::PhysicalKey code, bool pressed,
                    std::optional<ui::FocusId> focused, Cx& cx);
    std::vector<std::uint8_t> held_buttons;

    // The savestate slots and savestate files (panels/savestates/savestates.cpp).
    // A savestate file's bytes into the core; the status says how it went.
    void load_state_file(std::span<const std::uint8_t> bytes, std::string_view name, Cx& cx);
    void select_slot(bool forward, Cx& cx);
    void save_state(storage::SaveSlot slot, Cx& cx);
    void load_state(storage::SaveSlot slot, Cx& cx);
    // The slot selected when the command runs.
    void save_selected_state(Cx& cx);
    void load_selected_state(Cx& cx);
    void delete_state(storage::SaveSlot slot, Cx& cx);
    // The slot's row after a save (with the state) or a delete (without).
    void refresh_slots(storage::SaveSlot slot, std::optional<std::span<const std::uint8_t>> bytes);
    // The savestates panel's row actions by slot key.
    void slot_row_action(torvel::SlotAction action, std::string_view key, Cx& cx);

    // The memory panel (panels/memory/memory.cpp): the refresh of its pages, Follow access (the list scrolled to
    // the core's last access in the region shown), and the commands of its list, toolbar and menus. Closing a
    // menu and a drag are seen only when they changed something.
    void reload_memory_pages();
    void follow_memory_access();
    void jump_to_typed_address(Cx& cx);
    void select_memory_region(SharedString id, Cx& cx);
    void open_memory_menu(std::uint32_t address, ui::Point at, Cx& cx);
    void open_memory_menu_at(std::uint32_t address, float x, float y, Cx& cx);
    void open_memory_region_menu(const ui::ClickEvent& event, Cx& cx);
    bool close_memory_region_menu();
    bool dismiss_memory_menu();
    void dump_from_memory_menu(Cx& cx);
    // A Copy item of the memory menu: the text goes to the clipboard, or the status says why it cannot.
    void copy_from_memory_menu(memory::CopyKind kind, Cx& cx);
    void toggle_memory_follow(Cx& cx);
    void memory_press(std::uint32_t address, bool extend, Cx& cx);
    bool memory_drag(std::uint32_t address, Cx& cx);
    // The list's scroll listener and the page loads its drawing found missing, both run after the event.
    void memory_recenter(std::uint64_t first, float row_height, Cx& cx);
    void load_memory_pages(std::vector<std::uint64_t> page_rows, Cx& cx);
    // The memory selection (or the whole region) to a file the user chooses; the status tells the outcome. The
    // range is read a chunk per pass of the frame loop, then the file is written in the background; a read that
    // fails writes nothing.
    void dump_memory_to_file(Cx& cx);
    void read_memory_dump_chunk(Cx& cx);
    void finish_memory_dump(Cx& cx);

    // The log panel (panels/log/log.cpp): its entries rebuilt from the buffer (the revision bumped when they
    // changed), the clear button, and its choosers: "all", "cores" or a target; "error" .. "trace", anything else
    // all levels. A click on a chooser's label opens it (the level's when `level` is set); closing them is seen
    // only when one was open.
    void refresh_log();
    void clear_log(Cx& cx);
    // The filter field's text, copied as it is typed.
    void set_log_filter(std::string text, Cx& cx);
    void choose_log_target(SharedString id, Cx& cx);
    void choose_log_level(SharedString id, Cx& cx);
    void open_log_target_menu(ui::Point at, Cx& cx);
    void open_log_level_menu(ui::Point at, Cx& cx);
    void open_log_menu(bool level, const ui::ClickEvent& event, Cx& cx);
    bool close_log_menus();
    static constexpr std::array<std::string_view, 5> log_level_ids = {"error", "warn", "info", "debug", "trace"};
    std::vector<torvel::combobox::ComboOption> log_target_options() const;
    static std::vector<torvel::combobox::ComboOption> log_level_options();

    // The script workspace (panels/script/script.cpp): the editor's toolbar, the console and the built-in list.
    void run_script(Cx& cx);
    void stop_script(Cx& cx);
    void revert_script(Cx& cx);
    void save_script(Cx& cx);
    void save_script_as(Cx& cx);
    // The open dialog; its answer is read and opened. False: nothing changed yet.
    bool open_script_dialog(Cx& cx);
    // A script read from a file: loaded, and the file remembered as the script's.
    void open_script(std::filesystem::path path, std::string text, Cx& cx);
    // A named text into the editor as one undoable edit; no file remembered.
    void load_script_text(SharedString name, std::string text, Cx& cx);
    // The editor's text changed: its edited mark follows.
    void note_script_text(Cx& cx);
    // The save dialog's name: the script's own when it ends in ".lua", else "script.lua".
    std::string suggested_script_name() const;
    void append_console_lines(std::vector<scripting::ConsoleLine> lines);
    // One host line (level 1) into the script console.
    void append_host_line(std::string text);
    void clear_console(Cx& cx);
    void insert_builtin(std::string_view text, ui::Window& window, Cx& cx);
    // The filter field's text into the built-in list; false when it is the one shown.
    bool set_builtins_filter();
    // Preferences, theme and the artwork key (app/settings.cpp). Each preference command saves every
    // preference afterwards; a failed save is said in the status line.
    enum class Preference : std::uint8_t {
        LiveRefresh,
        GridInlineDetails,
        GridHoverDetails,
        GridPinPopup,
        ShowLog,
        DeduplicateLogs
    };
    void persist_preferences(Cx& cx);
    void toggle_follow_pc(Cx& cx);
    void toggle_show_bytes(Cx& cx);
    void toggle_preference(Preference which, Cx& cx);
    void toggle_theme(Cx& cx);
    // 0 keeps the theme's own accent; 1 to 10 the palette and guest colours.
    void select_accent(std::uint8_t index, Cx& cx);
    // Reads the stored key into the masked field and opens the settings page at `at`.
    void open_settings(ui::Point at, Cx& cx);
    // The title bar's settings button: the page opens where the button was released.
    void click_settings(const ui::ClickEvent& event, Cx& cx);
    void close_settings(Cx& cx);
    void save_api_key_field(Cx& cx);
    void clear_api_key_field(Cx& cx);
    void toggle_api_key_mask(Cx& cx);
    // The artwork service's account page, only when the address in force is the service's own https host.
    void open_account_page(Cx& cx);

    // The structured and table panels' commands (panels/registered/registered.cpp).
    void toggle_structured_group(std::string_view id, const SharedString& key, Cx& cx);
    // Remembers the row and asks the core again for the structured panels that show this table's selection.
    void select_table_row(std::string_view id, std::uint64_t row, Cx& cx);

    // Visibility (the active workspace's rules).
    torvel::PanelIdSet requested_panel_ids() const;
    bool is_hidden(std::string_view id) const;
    std::array<std::vector<torvel::DockSlot>, 4> dock_regions(const torvel::PanelIdSet& requested) const;
    // The requested panels and the dock's regions, worked out again only when what they depend on changed.
    const DockShape& current_dock_shape();
    // Gives the slot showing the screen the height its picture needs whole (the column's other panels give way).
    void keep_screen_whole(torvel::WorkspaceDock::Regions& regions, float rem) const;

    // Core and game.
    std::unique_ptr<DebugCore> core;
    std::filesystem::path data_dir;
    GameKey game_key;
    storage::SaveRamPersistence save_ram_persistence = storage::SaveRamPersistence::create();
    bool game_data_restored = false;
    torvel::SystemSummary summary;
    // The summary as the status bar shows it, the timing lines after its tags; made again when a text changed.
    std::shared_ptr<const torvel::SystemSummary> shown_summary;
    MmioPanel mmio;  // the MMIO panel (panels/mmio)

    // Processors, memory, breakpoints.
    Processors processors;
    MemoryPanel memory;  // the memory panel (panels/memory)
    BreakpointsPanel breakpoints;

    PanelState panels;
    // The built-in panels' records, each beside its panel under panels/.
    FramebufferPanel framebuffer;
    CartridgeView cartridge;
    ControlsPanel run_controls;
    SavestatesPanel savestates;
    GraphicsPanels graphics;  // the five grids' resource list, cached views and selections
    StructuredPanels structured;
    TablePanels tables;
    ScopePanels scopes;

    // The script host of this core, and the script workspace's panels around it.
    std::unique_ptr<scripting::ScriptHost> script_host;
    ScriptPanels script;
    TextFields fields;
    // The one anchor of the settings page: present while it is open.
    std::optional<ui::Point> settings_position;

    LogPanel log;  // the log panel (panels/log)

    ui::FocusHandle focus;
    // Set for a Debugger that replaces another: the window still names the old view's focus, so the next render
    // takes the keyboard for this one.
    bool claim_focus = false;
    // Set at the first render: the window this view is drawn in reports where its focus moves.
    std::optional<ui::Subscription> focus_watch;

    RunState run;
    preferences::PreferenceState prefs;

private:
    Debugger(std::unique_ptr<DebugCore> core, GameKey key, Cx& cx);
    void release_held_buttons_unless_focused(ui::Window& window);
    void subscribe_script_panels(const ui::WeakEntity<Debugger>& weak, ui::App& app);
    void install_theme(bool light, Cx& cx);
    // The settings page (app/settings_page.cpp): the floating page over its backdrop, and one accent swatch.
    ui::Element render_settings(const torvel::Theme& theme, ui::Window& window, ui::Point at, Cx& cx) const;
    ui::Element render_accent_swatch(const torvel::Theme& theme, std::uint8_t index, bool selected, Cx& cx) const;
    std::vector<ui::Subscription> subscriptions_;
};

// Removes the key when the set holds it, else inserts it.
void toggle_hidden(torvel::PanelIdSet& set, SharedString key);

// A listener as the widgets hold them, shared by the frames that draw them.
template <class Signature, class F>
ui::SharedCallback<Signature> shared(F f) {
    return std::make_shared<const std::function<Signature>>(std::move(f));
}

// Stores a fresh answer under the key unless it equals the stored one, which then stays shared as it is; whether it
// stored the fresh one.
template <class T>
bool share_answer(std::unordered_map<std::string, std::shared_ptr<const T>>& answers, std::string_view key, T fresh) {
    std::shared_ptr<const T>& held = answers[std::string(key)];
    if (held && *held == fresh) return false;
    held = std::make_shared<const T>(std::move(fresh));
    return true;
}

}  // namespace zelvo::debugger::app
