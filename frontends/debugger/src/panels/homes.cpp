// The table of panel homes: each kind of dock panel and the home that refreshes, keys and draws it.

#include "panels/home.hpp"

#include "panels/log/log.hpp"
#include "panels/memory/memory.hpp"
#include "panels/mmio/mmio.hpp"

namespace zelvo::debugger::app {

namespace legacy {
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
        case Id::ScriptBuiltins: return legacy::home;
        case Id::Log: return log_home::home;
        case Id::Memory: return memory_home::home;
        case Id::Mmio: return mmio_home::home;
    }
    return legacy::home;
}

}  // namespace zelvo::debugger::app
