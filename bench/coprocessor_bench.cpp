// The cartridge coprocessors by themselves, one NTSC frame (357368 master cycles) per iteration:
// the SA-1 caught up to the frame's end running an arithmetic-unit loop, and the GSU's slices
// running a plotting loop over a 4-bit bitmap.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zelvo/snes/sa1/sa1.hpp"
#include "zelvo/snes/superfx/superfx.hpp"

namespace {

using namespace zelvo::snes;

constexpr std::uint64_t frame = scheduler::ntsc.cycles_per_frame;

cartridge::SnesCartridge make_cart(std::uint8_t coprocessor, const std::vector<std::uint8_t>& code) {
    cartridge::SnesCartridge cart;
    cart.rom.assign(0x20000, 0);
    cart.rom_mask = 0x1FFFF;
    cart.rom_is_power_of_two = true;
    cart.sram.assign(0x10000, 0);
    cart.sram_mask = 0xFFFF;
    cart.sram_is_power_of_two = true;
    cart.coprocessor.kind = coprocessor;
    for (std::size_t i = 0; i < code.size(); ++i) cart.rom[i] = code[i];
    return cart;
}

void Sa1ArithmeticFrame(benchmark::State& state) {
    // $8000: native mode, 16-bit index; CIWP $FF; then forever: multiply $1234 by $0567 through
    // MCNT/MA/MB, keep MR0-MR1 in I-RAM, count passes.
    const std::vector<std::uint8_t> code = {
        0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20,  // CLC XCE REP #$10 SEP #$20
        0xA9, 0xFF, 0x8D, 0x2A, 0x22,        // LDA #$FF STA $222A
        0xA9, 0x00, 0x8D, 0x50, 0x22,        // loop: LDA #$00 STA $2250
        0xA2, 0x34, 0x12, 0x8E, 0x51, 0x22,  // LDX #$1234 STX $2251
        0xA2, 0x67, 0x05, 0x8E, 0x53, 0x22,  // LDX #$0567 STX $2253
        0xAE, 0x06, 0x23, 0x8E, 0x10, 0x00,  // LDX $2306 STX $0010
        0xEE, 0x20, 0x00,                    // INC $0020
        0x80, 0xE4,                          // BRA loop
    };
    auto cart = make_cart(cartridge::Coprocessor::sa1, code);
    sa1::Sa1 chip;
    chip.power_on();
    chip.write_vector(0x2203, 0x00);
    chip.write_vector(0x2204, 0x80);
    chip.write_ccnt(0x00, 0);
    std::uint64_t now = 0;
    bool irq = false;
    for (auto _ : state) {
        now += frame;
        irq = chip.catch_up(cart, now, scheduler::ntsc.master_hz, irq);
        benchmark::DoNotOptimize(chip.iram[0x20]);
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(Sa1ArithmeticFrame);

void SuperFxPlotFrame(benchmark::State& state) {
    // CACHE; IBT R12,#0 (65536 passes); IWT R13,inner; inner: FROM R1 ADD R2 COLOR LOOP PLOT;
    // INC R2; BRA to the IBT with a NOP in the delay slot.
    const std::vector<std::uint8_t> code = {
        0x02,                    // CACHE
        0xAC, 0x00,              // 1: IBT R12,#0
        0xFD, 0x06, 0x00,        // IWT R13,#6
        0xB1, 0x52, 0x4E, 0x3C, 0x4C,  // 6: FROM R1 ADD R2 COLOR LOOP PLOT
        0xD2,                    // INC R2
        0x05, 0xF3,              // BRA 1 (from the delay slot at 14)
        0x01,                    // NOP
    };
    auto cart = make_cart(cartridge::Coprocessor::superfx, code);
    superfx::SuperFx fx;
    fx.power_on();
    scheduler::Scheduler sched{scheduler::ntsc};
    bool irq = false;
    fx.write_io(cart, sched, 0x303A, 0x19);  // RON, RAN, 4 bits per pixel
    fx.write_io(cart, sched, 0x3039, 0x01);  // fast clock
    fx.write_io(cart, sched, 0x301E, 0x00);
    fx.write_io(cart, sched, 0x301F, 0x00);  // R15 = 0: GO
    for (auto _ : state) {
        const std::uint64_t end = sched.now + frame;
        while (sched.next_due <= end) {
            sched.now = sched.next_due;
            const auto e = sched.pop_due();
            if (e.kind == scheduler::SnesEventKind::SuperFxSlice) fx.run_slice(cart, irq, sched, e.due);
        }
        sched.now = end;
        benchmark::DoNotOptimize(cart.sram.data());
    }
    if (!fx.go()) state.SkipWithError("the GSU stopped");
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(SuperFxPlotFrame);

}  // namespace
