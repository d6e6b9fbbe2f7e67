// The GSU against a ROM and RAM buffer: the delay slot, register selection, the buffers and their
// waits, the instruction forms of the prefix states, plotting, the S-CPU register block and the
// scheduler's slices.

#include "zelvo/snes/superfx/superfx.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsu_asm.hpp"

namespace zelvo::snes::superfx {
namespace {

using namespace gsu;

cartridge::SnesCartridge make_cart() {
    cartridge::SnesCartridge cart;
    cart.rom.assign(0x20000, stop);
    cart.rom_mask = 0x1FFFF;
    cart.rom_is_power_of_two = true;
    cart.sram.assign(0x10000, 0);
    cart.sram_mask = 0xFFFF;
    cart.sram_is_power_of_two = true;
    cart.coprocessor.kind = cartridge::Coprocessor::superfx;
    return cart;
}

struct Gsu : testing::Test {
    cartridge::SnesCartridge cart = make_cart();
    SuperFx fx;
    bool irq = false;
    scheduler::Scheduler sched{scheduler::ntsc};
    std::uint64_t steps = 0;
    std::uint64_t cycles = 0;

    void load(const std::vector<std::uint8_t>& code, std::uint32_t at = 0) {
        for (std::size_t i = 0; i < code.size(); ++i) cart.rom[at + i] = code[i];
        fx.cache_valid = 0;  // the cache would still hold the old program
    }
    // Runs from R15 = `pc` (bank 0) with the bus handed to the GSU until STOP.
    void run(std::uint16_t pc = 0, std::uint64_t limit = 1'000'000) {
        fx.scmr |= 0x18;
        fx.r[15] = pc;
        fx.sfr |= sfr_bit::go;
        while (fx.go() && steps < limit) {
            cycles += fx.step(cart, irq);
            ++steps;
        }
        ASSERT_FALSE(fx.go()) << "the program did not stop";
    }
    bool flag(std::uint16_t bit) const { return (fx.sfr & bit) != 0; }
};

TEST_F(Gsu, BranchExecutesTheByteAfterItsDisplacement) {
    // 0: BRA +2 (to 4); 2: INC R1 (delay slot); 3: INC R2 (skipped); 4: INC R3; 5: STOP
    load({bra, 0x02, inc(1), inc(2), inc(3), stop, nop});
    run();
    EXPECT_EQ(fx.r[1], 1);
    EXPECT_EQ(fx.r[2], 0);
    EXPECT_EQ(fx.r[3], 1);
}

TEST_F(Gsu, BranchKeepsPrefixAndSelection) {
    // FROM R1 and TO R4 survive the untaken BEQ and apply to the NOT in its delay slot.
    load(program({iwt16(1, 5), {from(1), to(4), beq, 0x10, not_, stop, nop}}));
    run();
    EXPECT_EQ(fx.r[4], 0xFFFA);
    EXPECT_EQ(fx.r[0], 0);
}

TEST_F(Gsu, ToR15JumpsToTheResultAfterTheDelaySlot) {
    // R1 = $0010; R15 = R1 + 2 = $0012; the byte after ADD runs first.
    std::vector<std::uint8_t> code = program({iwt16(1, 0x0010), {from(1), to(15), alt2, add(2), inc(3), inc(5)}});
    code.resize(0x12, inc(5));
    code.insert(code.end(), {inc(4), stop, nop});
    load(code);
    run();
    EXPECT_EQ(fx.r[3], 1);
    EXPECT_EQ(fx.r[4], 1);
    EXPECT_EQ(fx.r[5], 0);
}

TEST_F(Gsu, ToR14RestartsTheRomBufferFetch) {
    cart.rom[0x1234] = 0x5A;
    cart.rom[0x1235] = 0xA5;
    load(program({iwt16(14, 0x1234), {getb, from(14), to(14), alt2, add(1), to(1), getb, stop, nop}}));
    run();
    EXPECT_EQ(fx.r[0], 0x5A);
    EXPECT_EQ(fx.r[14], 0x1235);
    EXPECT_EQ(fx.r[1], 0xA5);
    EXPECT_EQ(fx.sfr & sfr_bit::r, 0);
}

TEST_F(Gsu, GetbWaitsOnlyForTheRestOfTheFetch) {
    cart.rom[0x0040] = 0x77;
    fx.scmr = 0x18;
    fx.clsr = 1;         // fast: cached bytes 1 cycle, buffer 5
    fx.cache_valid = 1;  // line 0 holds the code
    fx.cache[0] = nop;
    fx.r[14] = 0x0040;
    fx.pipeline = getb;
    fx.r[15] = 0;
    fx.rom_buffer_wait = 5;
    EXPECT_EQ(fx.step(cart, irq), 5u);  // 1 for the fetch, 4 of waiting
    EXPECT_EQ(fx.r[0], 0x77);
    fx.pipeline = getb;
    fx.r[15] = 0;
    fx.r[0] = 0;
    fx.rom_buffer_wait = 5;
    fx.tick(cart, 3);
    EXPECT_EQ(fx.step(cart, irq), 2u);
    EXPECT_EQ(fx.r[0], 0x77);
}

TEST_F(Gsu, StwLeavesTheHighBytePendingUntilTheNextAccess) {
    load(program({iwt16(0, 0x1234), iwt16(1, 0x0100), {stw(1), stop, nop}}));
    run();
    EXPECT_EQ(cart.sram[0x100], 0x34);
    EXPECT_EQ(cart.sram[0x101], 0x00);
    EXPECT_NE(fx.ram_write_wait, 0);
    EXPECT_EQ(fx.ram_write_address, 0x101);
    // LDW of the same word completes the pending byte first.
    load({to(2), ldw(1), stop, nop}, 0x20);
    run(0x20);
    EXPECT_EQ(fx.r[2], 0x1234);
    EXPECT_EQ(cart.sram[0x101], 0x12);
}

TEST_F(Gsu, LoopFallsThroughAtOneAndWrapsFromZero) {
    // R13 = 7 (the INC); the delay slot NOP runs on every pass.
    const auto make = [](std::uint16_t count) {
        return program({iwt16(12, count), iwt16(13, 7), {nop, inc(1), loop, nop, stop, nop}});
    };
    load(make(1));
    run();
    EXPECT_EQ(fx.r[1], 1);
    EXPECT_EQ(fx.r[12], 0);
    EXPECT_TRUE(flag(sfr_bit::z));
    fx.r[1] = 0;
    steps = 0;
    load(make(0));
    run();
    EXPECT_EQ(fx.r[12], 0);
    EXPECT_EQ(fx.r[1], 0);  // 65536 increments
    EXPECT_EQ(steps, 1 + 2u + 1 + 65536u * 3 + 1);
}

struct AluCase {
    const char* name;
    std::vector<std::uint8_t> code;  // STOP is appended
    std::uint16_t r0;
    std::uint16_t flags;  // S, Z, CY, OV expected set; the others of these four clear
};

struct GsuAlu : Gsu, testing::WithParamInterface<AluCase> {};

TEST_P(GsuAlu, ResultAndFlags) {
    auto code = GetParam().code;
    code.insert(code.end(), {stop, nop});
    load(code);
    cart.sram[0x0084] = 0xCD;
    cart.sram[0x0085] = 0xAB;
    cart.sram[0x1234] = 0x11;
    cart.sram[0x1235] = 0x22;
    run();
    EXPECT_EQ(fx.r[0], GetParam().r0);
    constexpr std::uint16_t four = sfr_bit::s | sfr_bit::z | sfr_bit::cy | sfr_bit::ov;
    EXPECT_EQ(fx.sfr & four, GetParam().flags);
}

constexpr std::uint16_t S = sfr_bit::s;
constexpr std::uint16_t Z = sfr_bit::z;
constexpr std::uint16_t CY = sfr_bit::cy;
constexpr std::uint16_t OV = sfr_bit::ov;

INSTANTIATE_TEST_SUITE_P(
    Forms, GsuAlu,
    testing::Values(
        AluCase{"div2_minus_one_is_zero", program({iwt16(0, 0xFFFF), {alt1, asr}}), 0x0000, Z | CY},
        AluCase{"asr_minus_one_stays", program({iwt16(0, 0xFFFF), {asr}}), 0xFFFF, S | CY},
        AluCase{"merge_sets_all_four", program({iwt16(7, 0x8000), iwt16(8, 0x0000), {merge}}), 0x8000, S | Z | CY | OV},
        AluCase{"add_immediate_overflows", program({iwt16(0, 0x7FFF), {alt2, add(1)}}), 0x8000, S | OV},
        AluCase{"adc_carries", program({iwt16(0, 0xFFFF), iwt16(1, 0x0001), {add(1), alt1, add(1)}}), 0x0002, 0},
        AluCase{"sub_borrows", program({iwt16(0, 0x0001), {alt2, sub(2)}}), 0xFFFF, S},
        AluCase{"cmp_under_alt3_keeps_r0", program({iwt16(0, 5), iwt16(1, 5), {alt3, sub(1)}}), 5, Z | CY},
        AluCase{"lms_is_a0_under_alt3", {alt3, ibt(0), 0x42}, 0xABCD, 0},
        AluCase{"lm_is_f0_under_alt3", {alt3, iwt(0), 0x34, 0x12}, 0x2211, 0},
        AluCase{"ror_through_carry", program({iwt16(0, 0x0003), {lsr, ror}}), 0x8000, S | CY},
        AluCase{"rol_through_carry", program({iwt16(0, 0x8000), {rol, rol}}), 0x0001, 0},
        AluCase{"fmult_high_half", program({iwt16(0, 0x4000), iwt16(6, 0x4000), {fmult}}), 0x1000, 0},
        AluCase{"mult_signed_bytes", program({iwt16(0, 0x00FE), iwt16(1, 0x0003), {mult(1)}}), 0xFFFA, S},
        AluCase{"umult_unsigned_bytes", program({iwt16(0, 0x00FE), iwt16(1, 0x0003), {alt1, mult(1)}}), 0x02FA, 0},
        AluCase{"swap_bytes", program({iwt16(0, 0x12F0), {swap}}), 0xF012, S},
        AluCase{"sex_low_byte", program({iwt16(0, 0x1280), {sex}}), 0xFF80, S},
        AluCase{"hib_sign_of_source", program({iwt16(0, 0x8012), {hib}}), 0x0080, S},
        AluCase{"moves_sets_ov_from_bit_7", program({iwt16(3, 0x0080), {with(0), from(3)}}), 0x0080, OV},
        AluCase{"move_leaves_flags", program({iwt16(3, 0x1234), {with(3), to(0)}}), 0x1234, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Gsu, LinkAndJumpReturn) {
    // 0: IWT R9,#$10; 3: LINK #4 (R11 = 8); 4: JMP R9; 5: NOP (delay); 8: STOP.
    std::vector<std::uint8_t> code = program({iwt16(9, 0x0010), {link(4), jmp(9), nop, inc(5), inc(5), stop, nop}});
    code.resize(0x10, stop);
    code.insert(code.end(), {inc(2), jmp(11), nop});
    load(code);
    run();
    EXPECT_EQ(fx.r[11], 0x0008);
    EXPECT_EQ(fx.r[2], 1);
    EXPECT_EQ(fx.r[5], 0);
}

TEST_F(Gsu, StopRaisesIrqUnlessMasked) {
    load({stop, nop});
    run();
    EXPECT_TRUE(irq);
    EXPECT_TRUE(flag(sfr_bit::irq));
    EXPECT_TRUE(fx.stop_snapshot.taken);
    EXPECT_EQ(fx.pipeline, nop);
    irq = false;
    fx.cfgr = 0x80;
    run();
    EXPECT_FALSE(irq);
}

TEST_F(Gsu, SfrHighByteReadAcknowledgesOnce) {
    load({stop, nop});
    run();
    ASSERT_TRUE(irq);
    EXPECT_EQ(fx.peek_io(0x3031) & 0x80, 0x80);
    EXPECT_TRUE(irq);  // a peek changes nothing
    EXPECT_EQ(fx.read_io(0x3031, irq) & 0x80, 0x80);
    EXPECT_FALSE(irq);
    EXPECT_EQ(fx.read_io(0x3031, irq) & 0x80, 0);
    // The same register at a mirror of the block.
    fx.sfr |= sfr_bit::irq;
    irq = true;
    EXPECT_EQ(fx.read_io(0x3371, irq) & 0x80, 0x80);
    EXPECT_FALSE(irq);
}

TEST_F(Gsu, CachePortMarksALineValidAtItsLastByte) {
    fx.cbr = 0x0020;
    for (std::uint16_t a = 0x3100; a < 0x310F; ++a) fx.write_io(cart, sched, a, static_cast<std::uint8_t>(a));
    EXPECT_EQ(fx.cache_valid, 0u);
    fx.write_io(cart, sched, 0x310F, 0xEE);
    // Offset 15 plus CBR $20 lands in line 2 of the cache.
    EXPECT_EQ(fx.cache_valid, 1u << 2);
    EXPECT_EQ(fx.cache[0x2F], 0xEE);
    EXPECT_EQ(fx.read_register(0x310F), 0xEE);
}

TEST_F(Gsu, RegisterBlockMirrorsAndLatchesWords) {
    fx.write_io(cart, sched, 0x3002, 0x34);
    EXPECT_EQ(fx.r[1], 0);
    fx.write_io(cart, sched, 0x3303, 0x12);  // mirror of $3003
    EXPECT_EQ(fx.r[1], 0x1234);
    EXPECT_EQ(fx.read_register(0x3042), 0x34);
    EXPECT_EQ(fx.read_register(0x303B), version);
    fx.write_io(cart, sched, 0x3034, 0xFF);
    EXPECT_EQ(fx.read_register(0x3034), 0x7F);
    fx.write_io(cart, sched, 0x3031, 0xFF);  // read-only
    EXPECT_EQ(fx.sfr, 0);
}

TEST_F(Gsu, SfrWriteStartsAndStopsTheGsu) {
    fx.sfr = sfr_bit::irq;
    fx.write_io(cart, sched, 0x3030, 0x3E);  // Z, CY, S, OV and GO
    EXPECT_EQ(fx.sfr, sfr_bit::irq | sfr_bit::go | 0x1E);
    EXPECT_TRUE(fx.slice_scheduled);
    fx.write_io(cart, sched, 0x3030, 0x3E);  // a second start schedules no second slice
    EXPECT_EQ(sched.events().size(), 1u);
    fx.cbr = 0x1230;
    fx.cache_valid = 0xFF;
    fx.write_io(cart, sched, 0x3020, 0x02);  // $3020 is $3030 again: GO cleared, cache dropped
    EXPECT_FALSE(fx.go());
    EXPECT_EQ(fx.sfr & 0x1E, 0x02);
    EXPECT_EQ(fx.cbr, 0);
    EXPECT_EQ(fx.cache_valid, 0u);
}

TEST_F(Gsu, R14WriteWhileStoppedFillsTheBufferAtOnce) {
    cart.rom[0x0123] = 0x9C;
    fx.scmr = 0x10;
    fx.write_io(cart, sched, 0x301C, 0x23);
    fx.write_io(cart, sched, 0x301D, 0x01);
    EXPECT_EQ(fx.rom_buffer, 0x9C);
    EXPECT_EQ(fx.rom_buffer_wait, 0);
    EXPECT_EQ(fx.sfr & sfr_bit::r, 0);
}

TEST_F(Gsu, SlicesRunFromTheSchedulerUntilStop) {
    // A long loop: 2000 passes of 3 instructions, then STOP.
    load(program({iwt16(12, 2000), iwt16(13, 7), {nop, inc(1), loop, nop, stop, nop}}));
    fx.scmr = 0x18;
    fx.write_io(cart, sched, 0x301E, 0x00);
    fx.write_io(cart, sched, 0x301F, 0x00);  // R15: GO and a slice at now + 1
    EXPECT_TRUE(fx.go());
    EXPECT_TRUE(fx.slice_scheduled);
    EXPECT_TRUE(sched.is_pending(scheduler::SnesEventKind::SuperFxSlice));
    unsigned slices = 0;
    std::uint64_t last_due = 0;
    while (fx.slice_scheduled && slices < 1000) {
        sched.now = sched.next_due;
        for (auto e = sched.pop_due(); e.kind != scheduler::SnesEventKind::None; e = sched.pop_due()) {
            if (e.kind != scheduler::SnesEventKind::SuperFxSlice) continue;
            EXPECT_GE(e.due, last_due);
            last_due = e.due;
            fx.run_slice(cart, irq, sched, e.due);
            ++slices;
        }
    }
    EXPECT_FALSE(fx.go());
    EXPECT_EQ(fx.r[1], 2000);
    EXPECT_TRUE(irq);
    EXPECT_GT(slices, 10u);
}

TEST_F(Gsu, CyclesSpentOutsideASliceCountAgainstTheNextOne) {
    // Two identical GSUs on a NOP loop; one first runs 100 cycles of instructions on its own.
    cart.rom.assign(cart.rom.size(), nop);
    const auto slice_of = [&](SuperFx& g) {
        g.scmr = 0x18;
        g.r[15] = 0;
        g.sfr |= sfr_bit::go;
        scheduler::Scheduler s{scheduler::ntsc};
        g.run_slice(cart, irq, s, 0);
        return s.next_due;  // the next slice is due when this one's cycles are spent
    };
    SuperFx plain;
    const std::uint64_t plain_next = slice_of(plain);
    SuperFx stepped;
    stepped.carried_cycles = 100;
    const std::uint64_t stepped_next = slice_of(stepped);
    EXPECT_EQ(stepped.carried_cycles, 0u);
    // Both slices end at or just past 512 cycles, the stepped one after fewer instructions.
    EXPECT_GE(plain_next, slice_cycles);
    EXPECT_GE(stepped_next, slice_cycles);
    EXPECT_LT(stepped.r[15], plain.r[15]);
}

TEST_F(Gsu, RomAccessWithoutRonHaltsUntilHandedBack) {
    cart.rom.assign(cart.rom.size(), nop);
    fx.scmr = 0x08;  // RAN only
    fx.write_io(cart, sched, 0x301E, 0x00);
    fx.write_io(cart, sched, 0x301F, 0x04);  // start at $0400, outside the cache
    sched.now = sched.next_due;
    auto e = sched.pop_due();
    while (e.kind != scheduler::SnesEventKind::SuperFxSlice) e = sched.pop_due();
    fx.run_slice(cart, irq, sched, e.due);
    EXPECT_TRUE(fx.rom_halt);
    EXPECT_TRUE(fx.go());
    EXPECT_FALSE(fx.slice_scheduled);
    const auto pc = fx.r[15];
    fx.write_io(cart, sched, 0x303A, 0x18);
    EXPECT_FALSE(fx.rom_halt);
    EXPECT_TRUE(fx.slice_scheduled);
    EXPECT_EQ(fx.r[15], pc);
}

TEST_F(Gsu, PlotWithColourZeroOnlyAdvancesX) {
    load(program({iwt16(1, 3), iwt16(2, 5), {ibt(0), 0x00, color, plot, plot, stop, nop}}));
    run();
    EXPECT_EQ(fx.r[1], 5);
    EXPECT_EQ(fx.pixel_cache.mask, 0);
    EXPECT_EQ(fx.pixel_cache_2.mask, 0);
}

TEST_F(Gsu, PlotFillsARowThenRpixReadsItBack) {
    // 4 bits per pixel, height 128, screen base 0: colour k at x = k for x 0-7 of row 2.
    fx.scmr = 0x01;
    std::vector<std::uint8_t> code = program({iwt16(1, 0), iwt16(2, 2)});
    for (std::uint8_t k = 0; k < 8; ++k)
        code.insert(code.end(), {ibt(0), static_cast<std::uint8_t>(k + 1), color, plot});
    // RPIX of x = 3: flush, then read back.
    code.insert(code.end(), {ibt(1), 3, alt1, plot, stop, nop});
    load(code);
    run();
    EXPECT_EQ(fx.r[0], 4);
    // Row 2 of character 0: planes 0/1 at bytes 4/5, planes 2/3 at 20/21; bit 7 is x = 0.
    // Colours 1..8: plane 0 = 1,0,1,0,1,0,1,0 -> $AA; plane 1 = 0,1,1,0,0,1,1,0 -> $66;
    // plane 2 = 0,0,0,1,1,1,1,0 -> $1E; plane 3 = x = 7 only -> $01.
    EXPECT_EQ(cart.sram[4], 0xAA);
    EXPECT_EQ(cart.sram[5], 0x66);
    EXPECT_EQ(cart.sram[20], 0x1E);
    EXPECT_EQ(cart.sram[21], 0x01);
}

TEST_F(Gsu, PartialGroupKeepsTheOtherPixels) {
    // 2 bits per pixel: x = 9 in colour 1 over bytes already holding $0F in both planes.
    cart.sram[16 * 16 + 0] = 0x0F;  // character 16 (x >> 3 = 1, y 0), plane 0
    cart.sram[16 * 16 + 1] = 0x0F;
    load(program({iwt16(1, 9), iwt16(2, 0), {ibt(0), 1, color, plot, ibt(1), 0x40, plot, stop, nop}}));
    run();
    // The second PLOT moved the first group to the secondary cache; RPIX-free programs flush
    // only on the next move, so flush it with one more group change.
    load({ibt(1), 0x7F, plot, ibt(1), 0x20, plot, stop, nop}, 0x40);
    run(0x40);
    EXPECT_EQ(cart.sram[256], 0x4F);
    EXPECT_EQ(cart.sram[257], 0x0F);
}

TEST_F(Gsu, PlotAndRpixAddressTheScreenBaseWithoutRambr) {
    // The screen base is $70:0000 + SCBR x 1 KiB whatever RAMBR selects for loads and stores:
    // with 128 KiB of RAM and RAMBR = 1, pixel (0, 0) at SCBR 4 lands at $1000 / $1001.
    cart.sram.assign(0x20000, 0);
    cart.sram_mask = 0x1FFFF;
    fx.rambr = 1;
    fx.scbr = 0x04;
    fx.scmr = 0x00;  // 2 bits per pixel, height 128
    load(program({iwt16(1, 0), iwt16(2, 0), {ibt(0), 3, color, plot, ibt(1), 0, alt1, plot, stop, nop}}));
    run();
    EXPECT_EQ(cart.sram[0x1000], 0x80);
    EXPECT_EQ(cart.sram[0x1001], 0x80);
    EXPECT_EQ(cart.sram[0x11000], 0x00);
    EXPECT_EQ(cart.sram[0x11001], 0x00);
    EXPECT_EQ(fx.r[0], 3);  // RPIX read it back from the same place
}

TEST_F(Gsu, BusMapOfTheGsu) {
    cart.rom[0x0000] = 0x11;
    cart.rom[0x18123] = 0x22;
    cart.sram[0x0042] = 0x33;
    EXPECT_EQ(fx.bus_read(cart, 0x00, 0x8000), 0x11);  // 32 KiB per bank below $40
    EXPECT_EQ(fx.bus_read(cart, 0x03, 0x0123), 0x22);
    EXPECT_EQ(fx.bus_read(cart, 0x41, 0x8123), 0x22);
    EXPECT_EQ(fx.bus_read(cart, 0x70, 0x0042), 0x33);
    EXPECT_EQ(fx.bus_read(cart, 0x65, 0x0042), 0x00);
    EXPECT_EQ(gsu_peek(cart, 0x70, 0x0042), 0x33);
    EXPECT_EQ(gsu_peek(cart, 0x7E, 0x0042), 0x00);
}

}  // namespace
}  // namespace zelvo::snes::superfx
