#pragma once
// The player's bare frame, the unit the debugger's frame benches are read in.

#include <cstdint>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "zelvo/core-api/cores.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::bench {

// The player's bare frame of a ROM of either console with its sound drained, timed after `warm` frames: the unit
// the debugger's frame benches divide by.
inline void run_plain_frames(benchmark::State& state, const char* rom_path, int warm) {
    const auto system = cores::detect_system(rom_path);
    if (!system) {
        state.SkipWithError(system.error().message().c_str());
        return;
    }
    auto rom = core_factory::read_rom_limited(rom_path);
    if (!rom) {
        state.SkipWithError(rom.error().c_str());
        return;
    }
    auto core = core_factory::new_core(*system, std::move(*rom), "scene");
    if (!core) {
        state.SkipWithError("the scene did not load");
        return;
    }
    std::vector<std::int16_t> audio;
    for (int i = 0; i < warm; ++i) (*core)->run_frame();
    for (auto _ : state) {
        (*core)->run_frame();
        audio.clear();
        (*core)->drain_audio(audio);
        benchmark::ClobberMemory();
    }
}

}  // namespace zelvo::bench
