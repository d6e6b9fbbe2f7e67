// The table of panel homes: each kind of dock panel and the home that refreshes, keys and draws it.

#include "panels/home.hpp"

namespace zelvo::debugger::app {

namespace legacy {
extern const PanelHome home;
}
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
        case Id::Controls:
        case Id::Savestates:
        case Id::Breakpoints:
        case Id::Cartridge:
        case Id::Registers:
        case Id::Disassembly:
        case Id::CallStack:
        case Id::Memory:
        case Id::Mmio:
        case Id::Framebuffer:
        case Id::Palette:
        case Id::Tileset:
        case Id::Tilemap:
        case Id::Sprites:
        case Id::Bitmap:
        case Id::Log: return legacy::home;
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
