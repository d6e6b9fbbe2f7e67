// The SNES machine with a busy program: per-frame cost of the system step, the bus accesses, the
// scheduler and the events (PPU lines and the sound unit included), and single bus reads.

#include <benchmark/benchmark.h>

#include <vector>

#include "snes_scenes.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace {

using zelvo::bench::busy_image;

std::unique_ptr<zelvo::snes::SnesMachine> make_core() {
    auto cart = zelvo::snes::cartridge::SnesCartridge::load(busy_image());
    return zelvo::snes::SnesMachine::create(std::move(*cart));
}

void BM_SnesRunFrame(benchmark::State& state) {
    auto core = make_core();
    for (auto _ : state) {
        core->run_frame();
        benchmark::DoNotOptimize(core->bus.wram[0x200]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnesRunFrame)->Unit(benchmark::kMillisecond);

void BM_SnesBusRead(benchmark::State& state) {
    auto core = make_core();
    const std::uint8_t banks[] = {0x00, 0x7E, 0x80, 0x40};
    const std::uint16_t addresses[] = {0x0123, 0x8000, 0x4212, 0x1234};
    unsigned i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core->read(addresses[i & 3], banks[(i >> 2) & 3]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnesBusRead);

// The two forms of the S-CPU map over a mix of work RAM, ROM and register addresses.
template <bool Table>
void BM_SnesDecode(benchmark::State& state) {
    auto core = make_core();
    const auto& bus = core->bus;
    const std::uint8_t banks[] = {0x00, 0x7E, 0x80, 0x40, 0x01, 0xC3, 0x7F, 0x70};
    const std::uint16_t addresses[] = {0x0123, 0x8000, 0x4212, 0x1234, 0xFFFC, 0x2118, 0x6000, 0xA000};
    unsigned i = 0;
    for (auto _ : state) {
        const std::uint8_t bank = banks[i & 7];
        const std::uint16_t address = addresses[(i >> 3) & 7];
        if constexpr (Table) {
            benchmark::DoNotOptimize(bus.page_map.decode(bus.cartridge, core->sa1.map, bank, address));
        } else {
            benchmark::DoNotOptimize(zelvo::snes::mmio::map::decode(bus.cartridge, core->sa1.map, bank, address));
        }
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnesDecode<false>)->Name("BM_SnesDecodeByRules");
BENCHMARK(BM_SnesDecode<true>)->Name("BM_SnesDecodeByTable");

}  // namespace
