// The cartridge coprocessors, one NTSC frame (357368 master cycles) per iteration: by themselves
// (the SA-1 caught up to the frame's end running an arithmetic-unit loop, the GSU's slices running
// a plotting loop over a 2-, 4- or 8-bit bitmap), and the same loops inside the whole machine, where the
// S-CPU starts the chip and then waits (SA-1: in ROM; SuperFX: in work RAM, since the running GSU
// owns the ROM).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zelvo/snes/machine/machine.hpp"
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

// SA-1 code at ROM offset 0 ($00:8000): native mode, 16-bit index; CIWP $FF; then forever:
// multiply $1234 by $0567 through MCNT/MA/MB, keep MR0-MR1 in I-RAM, count passes.
const std::vector<std::uint8_t> sa1_loop = {
    0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20,  // CLC XCE REP #$10 SEP #$20
    0xA9, 0xFF, 0x8D, 0x2A, 0x22,        // LDA #$FF STA $222A
    0xA9, 0x00, 0x8D, 0x50, 0x22,        // loop: LDA #$00 STA $2250
    0xA2, 0x34, 0x12, 0x8E, 0x51, 0x22,  // LDX #$1234 STX $2251
    0xA2, 0x67, 0x05, 0x8E, 0x53, 0x22,  // LDX #$0567 STX $2253
    0xAE, 0x06, 0x23, 0x8E, 0x10, 0x00,  // LDX $2306 STX $0010
    0xEE, 0x20, 0x00,                    // INC $0020
    0x80, 0xE4,                          // BRA loop
};

// GSU code for GSU address `base`: CACHE; IBT R12,#0 (65536 passes); IWT R13,inner; inner:
// FROM R1 ADD R2 COLOR LOOP PLOT; INC R2; BRA to the IBT with a NOP in the delay slot.
std::vector<std::uint8_t> gsu_loop(std::uint16_t base) {
    const std::uint16_t inner = static_cast<std::uint16_t>(base + 6);
    return {
        0x02,  // CACHE
        0xAC,
        0x00,  // +1: IBT R12,#0
        0xFD,
        static_cast<std::uint8_t>(inner),
        static_cast<std::uint8_t>(inner >> 8),  // IWT R13,inner
        0xB1,
        0x52,
        0x4E,
        0x3C,
        0x4C,  // +6: FROM R1 ADD R2 COLOR LOOP PLOT
        0xD2,  // INC R2
        0x05,
        0xF3,  // BRA +1 (from the delay slot at +14)
        0x01,  // NOP
    };
}

// A 128 KiB LoROM-layout image with the chipset byte given, the S-CPU program at $00:8000 and the
// coprocessor program at ROM offset 0x1000 ($00:9000).
std::unique_ptr<SnesMachine> machine_with(std::uint8_t map_mode, std::uint8_t chipset,
                                          const std::vector<std::uint8_t>& cpu_program,
                                          const std::vector<std::uint8_t>& chip_program) {
    std::vector<std::uint8_t> rom(0x20000, 0xFF);
    const std::size_t header = 0x7FC0;
    std::memset(rom.data() + header, ' ', 21);
    std::memcpy(rom.data() + header, "ZELVO COPROC BENCH", 18);
    rom[header + 0x15] = map_mode;
    rom[header + 0x16] = chipset;
    rom[header + 0x17] = 0x07;
    rom[header + 0x18] = 0x03;
    rom[header + 0x19] = 0x01;
    rom[header + 0x1C] = 0x34;
    rom[header + 0x1D] = 0x12;
    rom[header + 0x1E] = 0xCB;
    rom[header + 0x1F] = 0xED;
    rom[0x7FFC] = 0x00;
    rom[0x7FFD] = 0x80;
    std::memcpy(rom.data(), cpu_program.data(), cpu_program.size());
    std::memcpy(rom.data() + 0x1000, chip_program.data(), chip_program.size());
    auto cart = cartridge::SnesCartridge::load(std::move(rom));
    if (!cart) return nullptr;
    return SnesMachine::create(std::move(*cart));
}

void run_frames(benchmark::State& state, SnesMachine& core) {
    for (auto _ : state) {
        core.run_frame();
        benchmark::DoNotOptimize(core.scheduler.now);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void MachineSa1Frame(benchmark::State& state) {
    // CRV = $9000, CCNT 0, then the S-CPU loops on a work-RAM read.
    const std::vector<std::uint8_t> cpu = {
        0x18, 0xFB, 0xE2, 0x30,        // CLC XCE SEP #$30
        0xA9, 0x00, 0x8D, 0x03, 0x22,  // LDA #$00 STA $2203
        0xA9, 0x90, 0x8D, 0x04, 0x22,  // LDA #$90 STA $2204
        0x9C, 0x00, 0x22,              // STZ $2200
        0xAD, 0x00, 0x01,              // loop: LDA $0100
        0x80, 0xFB,                    // BRA loop
    };
    auto core = machine_with(0x23, 0x35, cpu, sa1_loop);
    if (!core) {
        state.SkipWithError("the image did not load");
        return;
    }
    run_frames(state, *core);
    if (core->sa1.iram[0x20] == 0) state.SkipWithError("the SA-1 did not run");
}
BENCHMARK(MachineSa1Frame);

void MachineSuperFxFrame(benchmark::State& state) {
    // SCMR RON/RAN/4 bpp, fast clock, PBR 0; "STX $301E; BRA *" written to $0200; X = $9000; JML.
    const std::vector<std::uint8_t> cpu = {
        0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20,  // CLC XCE REP #$10 SEP #$20
        0xA9, 0x19, 0x8D, 0x3A, 0x30,        // LDA #$19 STA $303A
        0xA9, 0x01, 0x8D, 0x39, 0x30,        // LDA #$01 STA $3039
        0x9C, 0x34, 0x30,                    // STZ $3034
        0xA9, 0x8E, 0x8D, 0x00, 0x02,        // $0200: STX $301E
        0xA9, 0x1E, 0x8D, 0x01, 0x02, 0xA9, 0x30, 0x8D, 0x02, 0x02, 0xA9, 0x80, 0x8D, 0x03, 0x02,  // $0203: BRA *
        0xA9, 0xFE, 0x8D, 0x04, 0x02, 0xA2, 0x00, 0x90,                                            // LDX #$9000
        0x5C, 0x00, 0x02, 0x00,                                                                    // JML $000200
    };
    auto core = machine_with(0x20, 0x13, cpu, gsu_loop(0x9000));
    if (!core) {
        state.SkipWithError("the image did not load");
        return;
    }
    run_frames(state, *core);
    if (!core->superfx.go()) state.SkipWithError("the GSU is not running");
}
BENCHMARK(MachineSuperFxFrame);

void Sa1ArithmeticFrame(benchmark::State& state) {
    auto cart = make_cart(cartridge::Coprocessor::sa1, sa1_loop);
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
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Sa1ArithmeticFrame);

void SuperFxPlotFrame(benchmark::State& state) {
    auto cart = make_cart(cartridge::Coprocessor::superfx, gsu_loop(0x0000));
    superfx::SuperFx fx;
    fx.power_on();
    scheduler::Scheduler sched{scheduler::ntsc};
    bool irq = false;
    // RON, RAN and the depth of the argument: SCMR $18 2, $19 4, $1B 8 bits per pixel.
    fx.write_io(cart, sched, 0x303A, static_cast<std::uint8_t>(state.range(0)));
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
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SuperFxPlotFrame)->Arg(0x18)->Arg(0x19)->Arg(0x1B);

}  // namespace
