#pragma once
// What the benchmarks of a Debugger for the SNES demo share: the common setting (bench_debugger.hpp) with the
// settings read from its data folder, the demo's bytes, and Debuggers made for the demo.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_debugger.hpp"
#include "root/load_rom.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::bench {

struct DemoDebugger : BenchDebugger {
    explicit DemoDebugger(std::string_view name, bool fonts = false) : BenchDebugger(name, fonts) {
        (void)settings::load_settings_from(dir / "settings.toml");
        rom = core_factory::read_rom_limited(ZELVO_DEMO_SNES).value();
    }

    debugger::LoadedGame load() const { return debugger::load_rom(rom, "zelvo-demo.sfc").value(); }
    using BenchDebugger::make;
    // The game is loaded apart so that a benchmark can leave the load out of its timing.
    ui::Entity<debugger::app::Debugger> make(debugger::LoadedGame game) {
        return make(std::move(game.core), std::move(game.game_key));
    }
    ui::Entity<debugger::app::Debugger> make() { return make(load()); }

    std::vector<std::uint8_t> rom;
};

}  // namespace zelvo::bench
