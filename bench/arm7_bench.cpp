// Processor steps per second for a busy ARM loop and a busy Thumb loop (ALU, shifts, loads and
// stores to IWRAM, a multiply, a conditional skip and a backward branch), on a flat bus with no
// wait states and access tracking off, so the number measures the interpreter itself. The bus has
// no I/O registers, so it never has a line change to report to the run loop.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zelvo/gba/cpu/interpreter.hpp"

namespace {

using namespace zelvo::gba::cpu;

class FlatBus {
public:
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(0x10000);
    std::vector<std::uint8_t> iwram = std::vector<std::uint8_t>(0x8000);
    std::uint64_t cycles = 0;
    bool tracking = false;
    std::uint64_t recorded = 0;

    template <class T>
    T read(std::uint32_t a) {
        T v{};
        if ((a >> 24) == 0x08)
            std::memcpy(&v, rom.data() + (a & 0xFFFF), sizeof(T));
        else if ((a >> 24) == 0x03)
            std::memcpy(&v, iwram.data() + (a & 0x7FFF), sizeof(T));
        return v;
    }
    template <class T>
    void write(std::uint32_t a, std::uint32_t v) {
        if ((a >> 24) == 0x03) {
            T t = static_cast<T>(v);
            std::memcpy(iwram.data() + (a & 0x7FFF), &t, sizeof(T));
        }
    }
    std::uint32_t read8(std::uint32_t a) { return read<std::uint8_t>(a); }
    std::uint32_t read16(std::uint32_t a) { return read<std::uint16_t>(a); }
    std::uint32_t read32(std::uint32_t a) { return read<std::uint32_t>(a); }
    void write8(std::uint32_t a, std::uint32_t v) { write<std::uint8_t>(a, v); }
    void write16(std::uint32_t a, std::uint32_t v) { write<std::uint16_t>(a, v); }
    void write32(std::uint32_t a, std::uint32_t v) { write<std::uint32_t>(a, v); }
    void record_access(std::uint32_t, std::uint32_t, AccessWidth, AccessKind) {
        if (tracking) [[unlikely]]
            ++recorded;
    }
    const std::uint8_t* direct_read(std::uint32_t a, std::uint32_t size) const {
        if ((a >> 24) == 0x08 && (a & 0xFFFF) + size <= rom.size()) return rom.data() + (a & 0xFFFF);
        if ((a >> 24) == 0x03 && (a & 0x7FFF) + size <= iwram.size()) return iwram.data() + (a & 0x7FFF);
        return nullptr;
    }
    std::uint8_t* direct_write(std::uint32_t a, std::uint32_t size) {
        if ((a >> 24) == 0x03 && (a & 0x7FFF) + size <= iwram.size()) return iwram.data() + (a & 0x7FFF);
        return nullptr;
    }
    CodeWindow code_window(std::uint32_t a) const {
        if ((a >> 24) == 0x08) return {rom.data(), a & ~0xFFFFu, 0x10000};
        if ((a >> 24) == 0x03) return {iwram.data(), a & ~0x7FFFu, 0x8000};
        return {};
    }
    bool dma_active() const { return false; }
    std::uint64_t run_dma() { return 0; }
    bool irq_requested() const { return false; }
    void add_cycles(std::uint64_t n) { cycles += n; }
};

constexpr std::array<std::uint32_t, 16> ARM_LOOP = {
    0xE2800001,  // add r0, r0, #1
    0xE0211000,  // eor r1, r1, r0
    0xE1822101,  // orr r2, r2, r1, lsl #2
    0xE0433002,  // sub r3, r3, r2
    0xE5954000,  // ldr r4, [r5]
    0xE5854004,  // str r4, [r5, #4]
    0xE09770A3,  // adds r7, r7, r3, lsr #1
    0xE1A08170,  // mov r8, r0, ror r1
    0xE20890FF,  // and r9, r8, #255
    0xE3590080,  // cmp r9, #128
    0x128AA001,  // addne r10, r10, #1
    0xE00B0190,  // mul r11, r0, r1
    0xE1D5C0B2,  // ldrh r12, [r5, #2]
    0xE1C5C0B6,  // strh r12, [r5, #6]
    0xE3C22003,  // bic r2, r2, #3
    0xEAFFFFEF,  // b loop
};

constexpr std::array<std::uint16_t, 19> THUMB_LOOP = {
    0x3001,  // add r0, #1
    0x4041,  // eor r1, r0
    0x008A,  // lsl r2, r1, #2
    0x1A9B,  // sub r3, r3, r2
    0x682C,  // ldr r4, [r5]
    0x606C,  // str r4, [r5, #4]
    0x18F6,  // add r6, r6, r3
    0x0877,  // lsr r7, r6, #1
    0x4007,  // and r7, r0
    0x2F80,  // cmp r7, #128
    0xD100,  // bne +2
    0x3601,  // add r6, #1
    0x434F,  // mul r7, r1
    0x886C,  // ldrh r4, [r5, #2]
    0x80EC,  // strh r4, [r5, #6]
    0x1C3A,  // mov r2, r7
    0x10D2,  // asr r2, r2, #3
    0x4313,  // orr r3, r2
    0xE7EC,  // b loop
};

void run(benchmark::State& state, bool thumb, bool stepped) {
    FlatBus bus;
    Arm7 cpu;
    cpu.power_on();
    if (thumb) {
        for (std::size_t i = 0; i < THUMB_LOOP.size(); ++i) std::memcpy(bus.rom.data() + 2 * i, &THUMB_LOOP[i], 2);
        cpu.cpsr |= CPSR_T;
    } else {
        for (std::size_t i = 0; i < ARM_LOOP.size(); ++i) std::memcpy(bus.rom.data() + 4 * i, &ARM_LOOP[i], 4);
    }
    cpu.regs[5] = 0x03000000;
    constexpr int steps_per_iteration = 280896;  // one GBA frame of steps
    Arm7::NoRunHooks hooks;
    for (auto _ : state) {
        if (stepped) {
            for (int i = 0; i < steps_per_iteration; ++i) cpu.step(bus);
        } else {
            for (std::uint64_t left = steps_per_iteration; left != 0;) left -= cpu.run(bus, left, hooks).steps;
        }
        benchmark::DoNotOptimize(cpu.regs);
    }
    state.SetItemsProcessed(state.iterations() * steps_per_iteration);
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * steps_per_iteration, benchmark::Counter::kIsRate);
}

// The run loop, as a frame of the core runs the processor.
void BM_ArmBusyLoop(benchmark::State& state) { run(state, false, false); }
void BM_ThumbBusyLoop(benchmark::State& state) { run(state, true, false); }
// One step at a time, as the debugger's ticks run it.
void BM_ArmBusyLoopStepped(benchmark::State& state) { run(state, false, true); }
void BM_ThumbBusyLoopStepped(benchmark::State& state) { run(state, true, true); }

BENCHMARK(BM_ArmBusyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbBusyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmBusyLoopStepped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbBusyLoopStepped)->Unit(benchmark::kMillisecond);

}  // namespace
