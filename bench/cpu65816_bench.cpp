// 65C816 interpreter speed on the flat test bus: instructions per second of a tight mix of loads,
// stores, arithmetic, index steps, stack operations, a call and branches, through the main
// processor's step (interrupt checks included) and through the SA-1's untimed execute. Heap
// allocations inside the timed loops are counted and must stay at zero.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zelvo/snes/cpu/flat_bus.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"
#include "zelvo/test-support/allocations.hpp"

namespace {

using zelvo::snes::cpu::Cpu65816;

// Native mode, 16-bit A, 8-bit index; an endless loop of 18 instructions.
const std::vector<std::uint8_t> kLoop = {
    0xA5, 0x10,        // 8000 lda $10
    0x18,              // 8002 clc
    0x69, 0x01, 0x00,  // 8003 adc #$0001
    0x85, 0x10,        // 8006 sta $10
    0xA6, 0x12,        // 8008 ldx $12
    0xE8,              // 800A inx
    0x86, 0x12,        // 800B stx $12
    0xBD, 0x00, 0x10,  // 800D lda $1000,x
    0x49, 0x55, 0x00,  // 8010 eor #$0055
    0x48,              // 8013 pha
    0x68,              // 8014 pla
    0x0A,              // 8015 asl a
    0xEB,              // 8016 xba
    0x20, 0x20, 0x80,  // 8017 jsr $8020
    0x88,              // 801A dey
    0xD0, 0xE3,        // 801B bne $8000
    0x80, 0xE1,        // 801D bra $8000
    0xEA,              // 801F nop
    0x60,              // 8020 rts
};

template <class Bus>
void prepare(Bus& bus, Cpu65816& cpu) {
    bus.load(0x008000, kLoop);
    cpu.regs.emulation = false;
    cpu.regs.p = 0x10;
    cpu.regs.s = 0x1FFF;
    cpu.regs.pc = 0x8000;
}

void BM_MainStep(benchmark::State& state) {
    zelvo::snes::cpu::FlatBus bus(8);
    Cpu65816 cpu;
    prepare(bus, cpu);
    const std::uint64_t before = zelvo::test_support::allocation_count();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) cpu.step(bus);
    }
    state.counters["allocations"] = static_cast<double>(zelvo::test_support::allocation_count() - before);
    benchmark::DoNotOptimize(bus.clock);
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainStep);

// `execute` alone over the S-CPU's and the SA-1's flat buses.
template <class FlatBusType>
void execute_thousand(benchmark::State& state) {
    FlatBusType bus(8);
    Cpu65816 cpu;
    prepare(bus, cpu);
    std::uint64_t cycles = 0;
    const std::uint64_t before = zelvo::test_support::allocation_count();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) cycles += cpu.execute(bus);
    }
    state.counters["allocations"] = static_cast<double>(zelvo::test_support::allocation_count() - before);
    benchmark::DoNotOptimize(cycles);
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}

void BM_MainExecute(benchmark::State& state) { execute_thousand<zelvo::snes::cpu::FlatBus>(state); }
BENCHMARK(BM_MainExecute);

void BM_Sa1Execute(benchmark::State& state) { execute_thousand<zelvo::snes::cpu::FlatSa1Bus>(state); }
BENCHMARK(BM_Sa1Execute);

}  // namespace
