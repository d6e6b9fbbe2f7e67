// Speed of the SNES sound unit: SPC700 instructions per second on a sound-driver-like loop, S-DSP
// samples per second with eight voices and echo, and whole emulated frames of the unit. The DSP
// benchmark also counts heap allocations, which must stay at zero.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "zelvo/snes/apu/apu.hpp"
#include "zelvo/test-support/allocations.hpp"

namespace {

using zelvo::snes::apu::Apu;
using zelvo::snes::apu::ApuClock;
namespace reg = zelvo::snes::apu::dsp::reg;

// A driver-like loop at $0400: poll timer 0, read a port, walk a table with indexed loads,
// 16-bit arithmetic, a DSP register write, and branch back.
const std::vector<std::uint8_t> driver_loop = {
    0xE4, 0xFD,        // MOV A,$FD
    0xF0, 0x02,        // BEQ +2
    0xAB, 0x20,        // INC $20
    0xE4, 0xF4,        // MOV A,$F4
    0xF5, 0x00, 0x05,  // MOV A,$0500+X
    0x3D,              // INC X
    0x7A, 0x22,        // ADDW YA,$22
    0xDA, 0x24,        // MOVW $24,YA
    0x8F, 0x0C, 0xF2,  // MOV $F2,#$0C
    0xC4, 0xF3,        // MOV $F3,A
    0x1C,              // ASL A
    0x68, 0x40,        // CMP A,#$40
    0x90, 0x01,        // BCC +1
    0x00,              // NOP
    0x5F, 0x00, 0x04,  // JMP $0400
};

std::unique_ptr<Apu> make_driver() {
    auto apu = std::make_unique<Apu>();
    apu->control = 0x01;
    apu->timer_target[0] = 16;
    for (std::size_t i = 0; i < driver_loop.size(); ++i) apu->ram[0x0400 + i] = driver_loop[i];
    apu->cpu.pc = 0x0400;
    return apu;
}

void BM_Spc700Instructions(benchmark::State& state) {
    auto apu = make_driver();
    std::uint64_t cycles = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) cycles += apu->step();
        apu->tick_timers01();
    }
    benchmark::DoNotOptimize(cycles);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_Spc700Instructions);

// Eight voices on looping BRR blocks with different filters and pitches, echo on with FIR.
void setup_voices(Apu& apu) {
    auto& ram = apu.ram;
    auto& dsp = apu.dsp;
    dsp.write(reg::dir, 0x02);
    for (int v = 0; v < 8; ++v) {
        const std::uint16_t block = static_cast<std::uint16_t>(0x1000 + v * 0x100);
        for (int b = 0; b < 4; ++b) {
            const std::uint16_t at = static_cast<std::uint16_t>(block + b * 9);
            ram[at] = static_cast<std::uint8_t>(0xB0 | ((v & 3) << 2) | (b == 3 ? 3 : 0));
            for (int i = 1; i < 9; ++i) ram[at + i] = static_cast<std::uint8_t>(0x17 * (i + v + b));
        }
        ram[0x0200 + v * 4 + 0] = static_cast<std::uint8_t>(block);
        ram[0x0200 + v * 4 + 1] = static_cast<std::uint8_t>(block >> 8);
        ram[0x0200 + v * 4 + 2] = static_cast<std::uint8_t>(block);
        ram[0x0200 + v * 4 + 3] = static_cast<std::uint8_t>(block >> 8);
        const std::uint8_t base = static_cast<std::uint8_t>(v * 0x10);
        dsp.write(base + reg::vol_l, 0x30);
        dsp.write(base + reg::vol_r, 0x30);
        dsp.write(base + reg::pitch_l, static_cast<std::uint8_t>(0x40 * v));
        dsp.write(base + reg::pitch_h, static_cast<std::uint8_t>(0x08 + v));
        dsp.write(base + reg::srcn, static_cast<std::uint8_t>(v));
        dsp.write(base + reg::adsr1, 0x8F);
        dsp.write(base + reg::adsr2, 0xE0);
        dsp.write(base + 0x0F, static_cast<std::uint8_t>(v == 0 ? 0x40 : 0x08));
    }
    dsp.write(reg::mvol_l, 0x7F);
    dsp.write(reg::mvol_r, 0x7F);
    dsp.write(reg::evol_l, 0x30);
    dsp.write(reg::evol_r, 0x30);
    dsp.write(reg::efb, 0x40);
    dsp.write(reg::eon, 0xFF);
    dsp.write(reg::pmon, 0x04);
    dsp.write(reg::non, 0x80);
    dsp.write(reg::esa, 0x80);
    dsp.write(reg::edl, 0x04);
    dsp.write(reg::flg, 0x10);
    dsp.write(reg::kon, 0xFF);
}

void BM_DspSamples(benchmark::State& state) {
    auto apu = std::make_unique<Apu>();
    setup_voices(*apu);
    std::vector<std::int16_t> out;
    out.reserve(1 << 17);
    const std::uint64_t before = zelvo::test_support::allocation_count();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) apu->dsp_sample();
        out.clear();
        apu->drain_audio(out);
    }
    state.counters["allocations"] = static_cast<double>(zelvo::test_support::allocation_count() - before);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_DspSamples);

// One NTSC frame of the whole unit: SPC700, timers and 532-533 DSP samples.
void BM_ApuFrames(benchmark::State& state) {
    auto apu = make_driver();
    setup_voices(*apu);
    ApuClock clock;
    std::vector<std::int16_t> out;
    out.reserve(1 << 17);
    for (auto _ : state) {
        clock.run_until(*apu, clock.now() + 357368);
        out.clear();
        apu->drain_audio(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ApuFrames);

}  // namespace
