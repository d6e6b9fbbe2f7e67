// How long building a console's game database from its embedded texts takes (once per process,
// on the first lookup).

#include <benchmark/benchmark.h>

#include "zelvo/core-api/game_database.hpp"

namespace {

void BM_BuildDatabase(benchmark::State& state) {
    const auto system = static_cast<zelvo::System>(state.range(0));
    const auto texts = zelvo::game_database::embedded_texts(system);
    for (auto _ : state) {
        auto database = zelvo::game_database::build(texts);
        benchmark::DoNotOptimize(database);
    }
    state.SetLabel(system == zelvo::System::Snes ? "snes" : "gba");
}
BENCHMARK(BM_BuildDatabase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
