#pragma once
// The debug manifest a core publishes: the workspaces (the debugger window's tabs), the panels
// with their content kind, default dock region, per-workspace visibility, placements and links,
// and the host/companion pairs shown together. Every core starts from the standard layout for
// its processors and edits it; the debugger validates the result once and then asks, per
// workspace and dock region, which panels go where.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/records.hpp"

namespace zelvo::models::workspace {

// The id and title of each built-in panel that has a fixed id: layouts declare panels with them, the debugger
// and the toolkit's widgets name the panels by them. Per-processor panels take the processor's id and name
// (see standard_layout).
struct PanelName {
    std::string_view id;
    std::string_view title;
};
namespace builtin {
inline constexpr PanelName controls{"controls", "Controls"};
inline constexpr PanelName framebuffer{"framebuffer", "Screen"};
inline constexpr PanelName savestates{"savestates", "Save States"};
inline constexpr PanelName breakpoints{"breakpoints", "Breakpoints"};
inline constexpr PanelName cartridge{"cartridge", "Cartridge"};
inline constexpr PanelName memory{"memory", "Memory"};
inline constexpr PanelName mmio{"mmio", "MMIO"};
inline constexpr PanelName log{"log", "Log"};
inline constexpr PanelName script_editor{"script.editor", "Script"};
inline constexpr PanelName script_builtins{"script.builtins", "Builtins"};
inline constexpr PanelName script_console{"script.console", "Console"};
inline constexpr PanelName palette{"palette", "Palettes"};
inline constexpr PanelName tileset{"tileset", "Tileset"};
inline constexpr PanelName tilemap{"tilemap", "Tilemap"};
inline constexpr PanelName sprites{"sprites", "Sprites"};
inline constexpr PanelName bitmap{"bitmap", "Bitmap"};
}  // namespace builtin

enum class WorkspaceIcon : std::uint8_t { Cpu = 0, Video = 1, Audio = 2, Coprocessor = 3, Script = 4 };

// The dock regions: side column, main area, inspector column, bottom strip.
enum class Dock : std::uint8_t { Sidebar = 0, Main = 1, Inspector = 2, Bottom = 3 };

struct WorkspaceDecl {
    SharedString id;
    SharedString title;
    WorkspaceIcon icon = WorkspaceIcon::Cpu;
    std::optional<SharedString> badge;

    static WorkspaceDecl make(std::string_view id, std::string_view title, WorkspaceIcon icon) {
        return {SharedString(id), SharedString(title), icon, std::nullopt};
    }
    static WorkspaceDecl with_badge(WorkspaceDecl decl, std::string_view badge) {
        decl.badge = SharedString(badge);
        return decl;
    }
    friend bool operator==(const WorkspaceDecl&, const WorkspaceDecl&) = default;
};

// A panel's content kind; kinds 4 to 6 name the processor they show.
struct PanelKind {
    enum class Id : std::uint64_t {
        Controls = 0,
        Savestates = 1,
        Breakpoints = 2,
        Cartridge = 3,
        Registers = 4,
        Disassembly = 5,
        CallStack = 6,
        Memory = 7,
        Mmio = 8,
        Framebuffer = 9,
        Palette = 10,
        Tileset = 11,
        Tilemap = 12,
        Sprites = 13,
        Bitmap = 14,
        Structured = 15,
        Table = 16,
        ChannelScopes = 17,
        AudioScope = 18,
        ScriptEditor = 19,
        ScriptConsole = 20,
        ScriptBuiltins = 21,
        Log = 22,
    };
    Id id = Id::Controls;
    SharedString cpu;  // Registers, Disassembly, CallStack

    static PanelKind of(Id id) { return {id, {}}; }
    static PanelKind registers(SharedString cpu) { return {Id::Registers, std::move(cpu)}; }
    static PanelKind disassembly(SharedString cpu) { return {Id::Disassembly, std::move(cpu)}; }
    static PanelKind call_stack(SharedString cpu) { return {Id::CallStack, std::move(cpu)}; }
    // Tiles, maps, sprites, bitmaps and tables can drive a linked panel.
    bool provides_selection() const noexcept {
        return id == Id::Tileset || id == Id::Tilemap || id == Id::Sprites || id == Id::Bitmap || id == Id::Table;
    }
    friend bool operator==(const PanelKind&, const PanelKind&) = default;
};

// In `workspace`, the panel follows `anchor` in dock region `dock` instead of its default one.
struct Placement {
    SharedString workspace;
    SharedString anchor;
    Dock dock = Dock::Sidebar;
    friend bool operator==(const Placement&, const Placement&) = default;
};

struct PanelDecl {
    SharedString id;
    SharedString title;
    PanelKind kind;
    Dock dock = Dock::Sidebar;
    bool live = false;               // refreshed every frame while running
    std::vector<SharedString> tags;  // empty: shown in every workspace
    std::vector<Placement> placements;
    std::optional<SharedString> link;  // the panel whose selection this one shows

    static PanelDecl make(std::string_view id, std::string_view title, PanelKind kind, Dock dock, bool live) {
        return {SharedString(id), SharedString(title), std::move(kind), dock, live, {}, {}, std::nullopt};
    }
    // Appends the id to the tags, without a duplicate check.
    static PanelDecl tag_workspace(PanelDecl panel, std::string_view workspace) {
        panel.tags.emplace_back(workspace);
        return panel;
    }
    bool visible_in(std::string_view workspace) const noexcept;
    // The dock of the panel's first placement in the workspace, else its default dock.
    Dock effective_dock(std::string_view workspace) const noexcept;
    const Placement* placement_in(std::string_view workspace) const noexcept;
    friend bool operator==(const PanelDecl&, const PanelDecl&) = default;
};

// In `workspace`, `companion` is shown together with `host`.
struct Composition {
    SharedString workspace;
    SharedString host;
    SharedString companion;
    std::uint8_t mode = 1;

    static Composition make(std::string_view workspace, std::string_view host, std::string_view companion,
                            std::uint8_t mode) {
        return {SharedString(workspace), SharedString(host), SharedString(companion), mode};
    }
    static Composition from_owned(std::string_view workspace, std::string host, std::string companion) {
        return {SharedString(workspace), SharedString(std::move(host)), SharedString(std::move(companion)), 1};
    }
    friend bool operator==(const Composition&, const Composition&) = default;
};

// The error of every manifest edit and of validation, with the offending id in backquotes.
struct ManifestError {
    std::string message;
    friend bool operator==(const ManifestError&, const ManifestError&) = default;
};

using ManifestResult = std::expected<void, ManifestError>;

struct WorkspaceLayout {
    std::vector<WorkspaceDecl> workspaces;
    std::vector<PanelDecl> panels;
    std::vector<Composition> compositions;
    SharedString name;

    // Editing; on error the layout is unchanged (an inserted panel is then dropped).
    ManifestResult insert_panel_after(std::string_view anchor, PanelDecl panel);
    ManifestResult insert_panel_before(std::string_view anchor, PanelDecl panel);
    ManifestResult check_anchor(std::string_view panel, std::string_view anchor) const;
    std::expected<PanelDecl*, ManifestError> panel_mut(std::string_view id);
    ManifestResult remove_panel(std::string_view id);
    ManifestResult remove_panel_from_workspace(std::string_view id, std::string_view workspace);
    ManifestResult move_workspace_last(std::string_view id);

    // Reading.
    const PanelDecl* panel(std::string_view id) const noexcept;
    std::optional<SharedString> host_of(std::string_view workspace, std::string_view panel) const;
    std::vector<const PanelDecl*> resolve_dock(std::string_view workspace, Dock dock) const;
    // The first failing rule's text, in rule order.
    ManifestResult validate() const;

    friend bool operator==(const WorkspaceLayout&, const WorkspaceLayout&) = default;
};

// The layout every core starts from, for its processors in its order.
WorkspaceLayout standard_layout(std::span<const debugger::CpuInfo> processors);

}  // namespace zelvo::models::workspace
