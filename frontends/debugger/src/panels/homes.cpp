// The table of panel homes: each kind of dock panel and the home that refreshes, keys and draws it.

#include "panels/home.hpp"

#include "panels/breakpoints/breakpoints.hpp"
#include "panels/processor/processor.hpp"

namespace zelvo::debugger::app {

namespace legacy {
extern const PanelHome home;
}

const PanelHome& home_of(models::workspace::PanelKind::Id kind) {
    using Id = models::workspace::PanelKind::Id;
    switch (kind) {
        case Id::Controls:
        case Id::Savestates:
        case Id::Cartridge:
        case Id::Memory:
        case Id::Mmio:
        case Id::Framebuffer:
        case Id::Palette:
        case Id::Tileset:
        case Id::Tilemap:
        case Id::Sprites:
        case Id::Bitmap:
        case Id::Structured:
        case Id::Table:
        case Id::ChannelScopes:
        case Id::AudioScope:
        case Id::ScriptEditor:
        case Id::ScriptConsole:
        case Id::ScriptBuiltins:
        case Id::Log: return legacy::home;
        case Id::Breakpoints: return breakpoint_panel::home;
        case Id::Registers: return processor::registers;
        case Id::Disassembly: return processor::disassembly;
        case Id::CallStack: return processor::call_stack;
    }
    return legacy::home;
}

}  // namespace zelvo::debugger::app
