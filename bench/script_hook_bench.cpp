// Cost of one script hook call: the SNES busy scene is stepped for a batch of instructions, each
// recorded as an execute access, and the batch is dispatched to an execute hook over the whole
// bus, as the debugger's run loop does after a run of the core.

#include <benchmark/benchmark.h>

#include <vector>

#include "snes_scenes.hpp"
#include "zelvo/core-factory/debug_factory.hpp"
#include "zelvo/scripting/host.hpp"

namespace {

void hook_per_instruction(benchmark::State& state) {
    auto made = zelvo::cores::core_for_rom(zelvo::System::Snes, zelvo::bench::busy_image(), "busy.sfc");
    if (!made) {
        state.SkipWithError("the benchmark image did not load");
        return;
    }
    zelvo::DebugCore& core = **made;
    zelvo::scripting::ScriptHost host(core);
    host.run_script("count = 0 zelvo.on_exec(0, 0xFFFFFF, function(addr, pc) count = count + 1 end)", core);
    const auto cpu = core.processors().front();
    std::vector<zelvo::AccessRecord> batch;
    for (int i = 0; i < 512; ++i) {
        zelvo::AccessRecord record;
        record.cpu = cpu.id;
        record.region = cpu.region;
        record.address = core.pc(cpu.id);
        record.pc = record.address;
        record.kind = zelvo::AccessKind::Execute;
        batch.push_back(record);
        core.debug_step();
    }
    std::size_t calls = 0;
    for (auto _ : state) calls += host.dispatch_accesses(core, batch);
    if (calls != batch.size() * state.iterations()) state.SkipWithError("a hook call was missed");
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}
BENCHMARK(hook_per_instruction);

}  // namespace
