// The table of panel homes: each kind of dock panel and the home that refreshes, keys and draws it.

#include "panels/home.hpp"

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
#include "zelvo/common/fatal.hpp"

namespace zelvo::debugger::app {

// Maps a dock panel's kind to the PanelHome whose function pointers refresh, key, draw and overlay
// it. It holds no state and does no work on the panel itself: a caller takes the reference and
// calls through it, first checking the pointers that a home may leave null. The homes are
// constants defined with their panels, such as log_home in log.cpp.
const PanelHome& home_of(models::workspace::PanelKind::Id kind) {
    using Id = models::workspace::PanelKind::Id;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added without a home.
    switch (kind) {
        case Id::Controls: return controls_home;
        case Id::Savestates: return savestates_home;
        case Id::Breakpoints: return breakpoints_home;
        case Id::Cartridge: return cartridge_home;
        case Id::Registers: return registers_home;
        case Id::Disassembly: return disassembly_home;
        case Id::CallStack: return call_stack_home;
        case Id::Memory: return memory_home;
        case Id::Mmio: return mmio_home;
        case Id::Framebuffer: return framebuffer_home;
        case Id::Palette: return palette_home;
        case Id::Tileset: return tileset_home;
        case Id::Tilemap: return tilemap_home;
        case Id::Sprites: return sprites_home;
        case Id::Bitmap: return bitmap_home;
        case Id::Structured: return structured_home;
        case Id::Table: return table_home;
        case Id::ChannelScopes: return channel_scopes_home;
        case Id::AudioScope: return audio_scope_home;
        case Id::ScriptEditor: return script_editor_home;
        case Id::ScriptConsole: return script_console_home;
        case Id::ScriptBuiltins: return script_builtins_home;
        case Id::Log: return log_home;
    }
    // Reached only by a value that none of the cases names. A reference has no empty state to
    // return, so the lookup ends in fatal.
    fatal("a panel kind without a home");
}

}  // namespace zelvo::debugger::app
