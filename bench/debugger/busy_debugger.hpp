#pragma once
// The Debugger benchmarks on the busy SNES scene (../snes_scenes.hpp) in the debug core the tests build.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../snes_scenes.hpp"
#include "bench_debugger.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::bench {

// The busy image's core with the busy picture in its PPU; null when the image does not load.
inline std::unique_ptr<snes::debug::SnesDebugCore> busy_core() {
    auto cart = snes::cartridge::SnesCartridge::load(busy_image());
    if (!cart) return nullptr;
    auto core = std::make_unique<snes::debug::SnesDebugCore>(std::move(*cart), "busy.sfc");
    auto& m = core->machine();
    fill_busy_scene(*m.ppu, m.ppu_context(), 0x01, 0x17);
    return core;
}

// A Debugger for the busy core, or none when its image does not load.
struct BusyDebugger : BenchDebugger {
    explicit BusyDebugger(std::string_view name, bool fonts = false) : BenchDebugger(name, fonts) {
        std::unique_ptr<DebugCore> core = busy_core();
        if (core) entity = make(std::move(core), GameKey{std::string(40, 'b'), System::Snes});
    }

    std::optional<ui::Entity<debugger::app::Debugger>> entity;
};

}  // namespace zelvo::bench
