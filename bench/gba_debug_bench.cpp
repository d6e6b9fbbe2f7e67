// The GBA debugger core: a listing of 10,000 ARM lines (one view refresh of a long listing), and a
// run to one execute breakpoint (and one to a write watchpoint) that is never reached against the
// plain frame on the busy scene.

#include <benchmark/benchmark.h>

#include <random>

#include "gba_scenes.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/gba/debug/listing.hpp"
#include "zelvo/gba/debug/memory.hpp"

namespace {

using namespace zelvo;

void BM_ListArmLines(benchmark::State& state) {
    // Random words: every form and its annotations, not a loop of one instruction.
    std::vector<std::uint8_t> rom(0x10000);
    std::mt19937 rng(29);
    for (auto& b : rom) b = static_cast<std::uint8_t>(rng());
    auto machine = gba::core::GbaCore::create(std::move(rom), SharedString("random"));
    models::debugger::DisasmRequest request;
    request.mode = SharedString("arm");
    request.count = 10'000;
    request.start = 0x08000000;
    for (auto _ : state) {
        auto lines = gba::debug::disassemble(*machine, "gba.arm7tdmi", request);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_ListArmLines)->Unit(benchmark::kMillisecond);

// One chunk of a memory dump (4 MiB, the most the debugger reads per pass of its frame loop) walking the whole
// 256 MiB bus, read by the debugger core's peek against a byte-by-byte peek of the bus.
constexpr std::uint32_t dump_chunk = 4u << 20;

void BM_DumpChunkOfTheBusByPeekMemory(benchmark::State& state) {
    auto machine = bench::busy_core();
    gba::debug::GbaDebugCore core(std::move(machine));
    std::uint32_t address = 0;
    for (auto _ : state) {
        auto bytes = core.peek_memory("gba.bus", address, dump_chunk);
        benchmark::DoNotOptimize(bytes->data());
        address = (address + dump_chunk) & 0x0FFFFFFFu;
    }
    state.SetBytesProcessed(state.iterations() * dump_chunk);
}
BENCHMARK(BM_DumpChunkOfTheBusByPeekMemory)->Unit(benchmark::kMillisecond);

void BM_DumpChunkOfTheBusByteByByte(benchmark::State& state) {
    auto machine = bench::busy_core();
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes(dump_chunk);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < dump_chunk; ++i)
            bytes[i] = static_cast<std::uint8_t>(machine->bus.peek8(address + i));
        benchmark::DoNotOptimize(bytes.data());
        address = (address + dump_chunk) & 0x0FFFFFFFu;
    }
    state.SetBytesProcessed(state.iterations() * dump_chunk);
}
BENCHMARK(BM_DumpChunkOfTheBusByteByByte)->Unit(benchmark::kMillisecond);

std::unique_ptr<gba::debug::GbaDebugCore> busy_debug_core() {
    auto scene = bench::busy_core();
    // The scene's machine set up by hand; the debugger core takes it over whole.
    return std::make_unique<gba::debug::GbaDebugCore>(std::move(scene));
}

void BM_BusyFrameThroughRunFrame(benchmark::State& state) {
    auto core = busy_debug_core();
    core->run_frame();
    for (auto _ : state) core->run_frame();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusyFrameThroughRunFrame)->Unit(benchmark::kMicrosecond);

void BM_BusyFrameThroughRunUntilBreak(benchmark::State& state) {
    auto core = busy_debug_core();
    const Breakpoint never[] = {{"gba.arm7tdmi", "gba.bus", 0x08001000, 0x08001000, AccessKind::Execute}};
    core->run_frame();
    for (auto _ : state) benchmark::DoNotOptimize(core->run_until_break(never));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusyFrameThroughRunUntilBreak)->Unit(benchmark::kMicrosecond);

// The same frame with the address map on, as a shown memory panel asks: every data access marks its bytes.
void BM_BusyFrameThroughRunUntilBreakTrackingSets(benchmark::State& state) {
    auto core = busy_debug_core();
    const Breakpoint never[] = {{"gba.arm7tdmi", "gba.bus", 0x08001000, 0x08001000, AccessKind::Execute}};
    core->set_access_tracking(TrackingMode::Sets);
    core->run_frame();
    for (auto _ : state) benchmark::DoNotOptimize(core->run_until_break(never));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusyFrameThroughRunUntilBreakTrackingSets)->Unit(benchmark::kMicrosecond);

// A write watchpoint that is never hit: every data access of the frame is looked at.
void BM_BusyFrameThroughRunUntilBreakWatching(benchmark::State& state) {
    auto core = busy_debug_core();
    const Breakpoint never[] = {{"gba.arm7tdmi", "gba.bus", 0x0E000000, 0x0E000003, AccessKind::Write}};
    core->run_frame();
    for (auto _ : state) benchmark::DoNotOptimize(core->run_until_break(never));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusyFrameThroughRunUntilBreakWatching)->Unit(benchmark::kMicrosecond);

}  // namespace
