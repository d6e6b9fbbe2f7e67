// The table of panel homes: each kind of dock panel and the home that refreshes, keys and draws it.

#include "panels/home.hpp"

#include "panels/breakpoints/breakpoints.hpp"
#include "panels/processor/processor.hpp"

namespace zelvo::debugger::app {

namespace legacy {
extern const PanelHome home;
}
extern const PanelHome framebuffer_home, cartridge_home, controls_home, savestates_home;
extern const PanelHome palette_home, tileset_home, tilemap_home, sprites_home, bitmap_home;
namespace structured_panel {
extern const PanelHome home;
}
namespace table_panel {
extern const PanelHome home;
}
namespace channel_scopes_panel {
extern const PanelHome home;
}
namespace audio_scope_panel {
extern const PanelHome home;
}
namespace script_editor_panel {
extern const PanelHome home;
}
namespace script_console_panel {
extern const PanelHome home;
}
namespace script_builtins_panel {
extern const PanelHome home;
}

const PanelHome& home_of(models::workspace::PanelKind::Id kind) {
    using Id = models::workspace::PanelKind::Id;
    switch (kind) {
        case Id::Controls: return controls_home;
        case Id::Savestates: return savestates_home;
        case Id::Cartridge: return cartridge_home;
        case Id::Framebuffer: return framebuffer_home;
        case Id::Palette: return palette_home;
        case Id::Tileset: return tileset_home;
        case Id::Tilemap: return tilemap_home;
        case Id::Sprites: return sprites_home;
        case Id::Bitmap: return bitmap_home;
        case Id::Memory:
        case Id::Mmio:
        case Id::Log: return legacy::home;
        case Id::Breakpoints: return breakpoint_panel::home;
        case Id::Registers: return processor::registers;
        case Id::Disassembly: return processor::disassembly;
        case Id::CallStack: return processor::call_stack;
        case Id::Structured: return structured_panel::home;
        case Id::Table: return table_panel::home;
        case Id::ChannelScopes: return channel_scopes_panel::home;
        case Id::AudioScope: return audio_scope_panel::home;
        case Id::ScriptEditor: return script_editor_panel::home;
        case Id::ScriptConsole: return script_console_panel::home;
        case Id::ScriptBuiltins: return script_builtins_panel::home;
    }
    return legacy::home;
}

}  // namespace zelvo::debugger::app
