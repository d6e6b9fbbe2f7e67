// The SA-1 on its own: S-CPU and SA-1 side registers, interrupts, the arithmetic unit, the clock
// conversion, the processor's map and memory protection, with SA-1 code placed in a small ROM.

#include "zelvo/snes/sa1/sa1.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvo/common/log.hpp"

namespace zelvo::snes::sa1 {
namespace {

using cpu::RunState;

// Exactly twice sa1_hz, so at NTSC each SA-1 cycle is two master cycles and no remainder builds
// up.
constexpr std::uint64_t ntsc_hz = 21477270;
// Slightly below twice sa1_hz, so the conversion leaves remainders that have to be carried.
constexpr std::uint64_t pal_hz = 21281370;

// Builds a 64 KiB cartridge with BW-RAM of the given size. The masks are size - 1, so a size other
// than 0 must be a power of two, for example $2000 gives $1FFF. With 0 the mask wraps to $FFFFFFFF
// and the power-of-two flag is false, which leaves the empty vector as the sign that there is no
// RAM.
cartridge::SnesCartridge make_cart(std::size_t sram_size = 0x2000) {
    cartridge::SnesCartridge cart;
    cart.rom.assign(0x10000, 0xEA);  // NOP everywhere
    cart.rom_mask = 0xFFFF;
    cart.rom_is_power_of_two = true;
    cart.sram.assign(sram_size, 0);
    cart.sram_mask = static_cast<std::uint32_t>(sram_size - 1);
    cart.sram_is_power_of_two = sram_size != 0;
    cart.coprocessor.kind = cartridge::Coprocessor::sa1;
    cart.map_mode = cartridge::MapMode::Sa1;
    return cart;
}

// An SA-1 with its code at $00:8000 (ROM offset 0), released from reset at CRV = $8000.
struct Sa1Fixture : testing::Test {
    cartridge::SnesCartridge cart = make_cart();
    Sa1 sa1;

    // Leaves the SA-1 held in reset. A test that needs it to run calls start.
    void SetUp() override { sa1.power_on(); }
    // Overwrites NOPs from the given ROM offset. There is no bounds check, so offset plus code
    // size must stay within the 64 KiB image.
    void load(const std::vector<std::uint8_t>& code, std::uint32_t offset = 0) {
        for (std::size_t i = 0; i < code.size(); ++i) cart.rom[offset + i] = code[i];
    }
    // Sets CRV, then raises and drops the CCNT reset bit. The restart happens when the bit falls,
    // so the first write makes this work for an SA-1 that is already running as well. Both writes
    // pass time 0, so clock expectations count from 0.
    void start(std::uint16_t crv = 0x8000) {
        sa1.write_vector(0x2203, static_cast<std::uint8_t>(crv));
        sa1.write_vector(0x2204, static_cast<std::uint8_t>(crv >> 8));
        sa1.write_ccnt(0x20, 0);
        sa1.write_ccnt(0x00, 0);
    }
    // Runs one operation. MCNT comes first because it selects the operation, and the high byte of
    // MB comes last because writing $2254 starts it with whatever operands are set by then.
    void mult(std::uint8_t mcnt, std::uint16_t ma, std::uint16_t mb) {
        sa1.write_sa1_register(0x2250, mcnt);
        sa1.write_sa1_register(0x2251, static_cast<std::uint8_t>(ma));
        sa1.write_sa1_register(0x2252, static_cast<std::uint8_t>(ma >> 8));
        sa1.write_sa1_register(0x2253, static_cast<std::uint8_t>(mb));
        sa1.write_sa1_register(0x2254, static_cast<std::uint8_t>(mb >> 8));
    }
};

// Owns copies of the text, since the sink receives views that need not outlive the call.
struct Record {
    std::string target;
    std::string message;
};
// Global because the sink is a plain function that cannot carry state. Sa1Log empties it before
// each test.
std::vector<Record> records;
void capture(std::string_view target, log::Level, std::string_view message) {
    records.push_back({std::string(target), std::string(message)});
}

TEST_F(Sa1Fixture, PowerOnHoldsResetAndProtectsBwRam) {
    EXPECT_EQ(sa1.ccnt, 0x20);
    EXPECT_TRUE(sa1.held());
    EXPECT_EQ(sa1.bwpa, 0xFF);
    EXPECT_EQ(sa1.map.rom_banks, (std::array<std::uint8_t, 4>{0, 1, 2, 3}));
    // 256 << 15 bytes are protected: an SA-1 write to BW-RAM is dropped until BWPA or CBWE opens it.
    Sa1Bus bus{sa1, cart};
    // Bank $40 maps straight to BW-RAM, so this is offset $100. The protected 8 MiB cover the
    // whole 8 KiB array.
    bus.write(0x0100, 0x40, 0x5A);
    EXPECT_EQ(cart.sram[0x100], 0);
    sa1.write_cpu_register(0x2228, 0x00, 0);  // BWPA 0: the first 256 bytes stay protected
    // $0100 is the first byte past the 256 protected ones and $00FF the last one inside, so the
    // pair pins the boundary.
    bus.write(0x0100, 0x40, 0x5A);
    bus.write(0x00FF, 0x40, 0x5B);
    EXPECT_EQ(cart.sram[0x100], 0x5A);
    EXPECT_EQ(cart.sram[0xFF], 0);
    sa1.write_sa1_register(0x2227, 0x80);  // CBWE
    bus.write(0x00FF, 0x40, 0x5B);
    EXPECT_EQ(cart.sram[0xFF], 0x5B);
}

TEST_F(Sa1Fixture, CcntResetWithIrqRequestThenRestartAtCrv) {
    sa1.write_vector(0x2203, 0x34);
    sa1.write_vector(0x2204, 0x92);
    sa1.cpu.regs.a = 0x1234;
    sa1.irq_in_service = true;
    // $A0 is the IRQ request ($80) plus reset ($20). The request goes into irq_pending and clears
    // the in-service flag, while ccnt keeps just the reset bit.
    sa1.write_ccnt(0xA0, 777);
    EXPECT_EQ(sa1.cpu.regs.pc, 0);
    EXPECT_TRUE(sa1.irq_pending);
    EXPECT_FALSE(sa1.irq_in_service);
    EXPECT_EQ(sa1.ccnt, 0x20);
    EXPECT_EQ(sa1.clock, 777u);
    // Spoils the stack pointer and the mode, so the checks below prove that the restart sets them
    // again.
    sa1.cpu.regs.s = 0x1FF0;
    sa1.cpu.regs.emulation = false;
    sa1.write_ccnt(0x00, 900);
    EXPECT_EQ(sa1.cpu.regs.pc, 0x9234);
    EXPECT_EQ(sa1.cpu.regs.s, 0x01FF);
    EXPECT_TRUE(sa1.cpu.regs.emulation);
    EXPECT_EQ(sa1.cpu.regs.p, 0x30);
    EXPECT_EQ(sa1.cpu.regs.a, 0);
    EXPECT_EQ(sa1.cpu.regs.run_state, RunState::Running);
    EXPECT_EQ(sa1.clock, 900u);
    EXPECT_FALSE(sa1.held());
    // A second write without reset does not restart.
    sa1.cpu.regs.pc = 0x8123;
    // The reset bit was already clear, so there is no falling edge and PC stays. The low four bits
    // still arrive as the message.
    sa1.write_ccnt(0x05, 1000);
    EXPECT_EQ(sa1.cpu.regs.pc, 0x8123);
    EXPECT_EQ(sa1.message_to_sa1(), 5);
}

TEST_F(Sa1Fixture, IrqFromCpuTakenOnceUntilRequestedAgain) {
    // Handler at $8100: it does not acknowledge, so only the in-service flag keeps it from
    // re-entering.
    start();
    // CIV = $8100, low byte first.
    sa1.write_vector(0x2207, 0x00);
    sa1.write_vector(0x2208, 0x81);
    sa1.write_sa1_register(0x220A, 0x80);  // CIE: IRQ from the S-CPU
    sa1.cpu.regs.p &= static_cast<std::uint8_t>(~cpu::flag::I);
    sa1.write_ccnt(0x80, 0);
    // This step does nothing but enter the interrupt: PC stands at the handler's first byte, with
    // no handler instruction run yet.
    ASSERT_TRUE(sa1.step(cart, ntsc_hz));
    EXPECT_EQ(sa1.cpu.regs.pc, 0x8100);
    EXPECT_TRUE(sa1.irq_in_service);
    sa1.cpu.regs.p &= static_cast<std::uint8_t>(~cpu::flag::I);  // as if the handler ran CLI
    ASSERT_TRUE(sa1.step(cart, ntsc_hz));
    EXPECT_EQ(sa1.cpu.regs.pc, 0x8101);  // one NOP, no second entry
    // A new request clears the in-service flag, which allows the second entry in the next step.
    sa1.write_ccnt(0x80, 0);
    EXPECT_FALSE(sa1.irq_in_service);
    ASSERT_TRUE(sa1.step(cart, ntsc_hz));
    EXPECT_EQ(sa1.cpu.regs.pc, 0x8100);
    // CIC bit 7 clears the request only.
    sa1.write_sa1_register(0x220B, 0x80);
    EXPECT_FALSE(sa1.irq_pending);
    EXPECT_TRUE(sa1.irq_in_service);
    EXPECT_EQ(sa1.read_cfr() & 0x80, 0);
}

TEST_F(Sa1Fixture, CieRisingEdgeClearsInServiceOfPendingRequest) {
    sa1.nmi_pending = true;
    sa1.nmi_in_service = true;
    // Bit 4 goes from 0 to 1 while an NMI is pending, so the enable re-arms that request.
    sa1.write_sa1_register(0x220A, 0x10);
    EXPECT_FALSE(sa1.nmi_in_service);
    sa1.nmi_in_service = true;
    sa1.write_sa1_register(0x220A, 0x10);  // no edge
    EXPECT_TRUE(sa1.nmi_in_service);
    // An edge without a pending request changes nothing.
    sa1.irq_in_service = true;
    // $90 raises bit 7 and keeps bit 4. With no IRQ pending, the in-service flag stays.
    sa1.write_sa1_register(0x220A, 0x90);
    EXPECT_TRUE(sa1.irq_in_service);
    EXPECT_EQ(sa1.cie, 0x90);
}

TEST_F(Sa1Fixture, NmiEntryUsesCnvAndIgnoresIFlag) {
    start();
    sa1.write_vector(0x2205, 0x00);
    sa1.write_vector(0x2206, 0x90);
    sa1.write_sa1_register(0x220A, 0x10);
    sa1.write_ccnt(0x10, 0);
    sa1.cpu.regs.p |= cpu::flag::I;
    // The entry's 7 cycles convert exactly at NTSC, so the remainder must come out untouched.
    const auto before = sa1.clock_remainder;
    ASSERT_TRUE(sa1.step(cart, ntsc_hz));
    EXPECT_EQ(sa1.cpu.regs.pc, 0x9000);
    EXPECT_TRUE(sa1.nmi_in_service);
    EXPECT_EQ(sa1.cpu.regs.s, 0x01FC);  // emulation mode: return address and P
    EXPECT_EQ(sa1.clock, 14u);          // 7 cycles, 2 master cycles each
    EXPECT_EQ(sa1.clock_remainder, before);
}

TEST_F(Sa1Fixture, WaiWithIFlagSetResumesWithoutEnteringHandler) {
    load({0x78, 0xCB, 0xEA});  // SEI; WAI; NOP
    start();
    sa1.write_sa1_register(0x220A, 0x80);
    // The first step runs SEI and the second WAI, which leaves PC at the NOP at $8002.
    ASSERT_TRUE(sa1.step(cart, ntsc_hz));
    ASSERT_TRUE(sa1.step(cart, ntsc_hz));
    ASSERT_EQ(sa1.cpu.regs.run_state, RunState::WaitingForInterrupt);
    const auto clock = sa1.clock;
    // False means that nothing ran, and the clock stands still, so a caller looping on step must
    // move it on itself.
    EXPECT_FALSE(sa1.step(cart, ntsc_hz));
    EXPECT_EQ(sa1.clock, clock);
    // The machine's run then sets the clock to the master clock.
    EXPECT_FALSE(sa1.catch_up(cart, 5000, ntsc_hz, false));
    EXPECT_EQ(sa1.clock, 5000u);
    sa1.write_ccnt(0x80, 0);
    ASSERT_TRUE(sa1.step(cart, ntsc_hz));
    EXPECT_EQ(sa1.cpu.regs.run_state, RunState::Running);
    EXPECT_EQ(sa1.cpu.regs.pc, 0x8003);
    EXPECT_FALSE(sa1.irq_in_service);
}

// One master clock rate with the expected clock after one and after two NOPs, and the remainder in
// between.
struct ClockCase {
    const char* name;
    std::uint64_t master_hz;
    std::uint64_t first_clock;
    std::uint64_t first_remainder;
    std::uint64_t second_clock;
};

struct Sa1Clock : Sa1Fixture, testing::WithParamInterface<ClockCase> {};

// A NOP takes 2 SA-1 cycles, so each step adds 2 * master_hz to the remainder, moves the clock by
// the whole multiples of sa1_hz in it and keeps the rest. At PAL, 42562740 / 10738635 gives 3 with
// 10346835 left. The second step divides 52909575 and gives 4, so the clock reads 7, where
// dropping the remainder would give 6.
TEST_P(Sa1Clock, TwoCycleInstructionCarriesRemainder) {
    const auto& c = GetParam();
    start();
    ASSERT_TRUE(sa1.step(cart, c.master_hz));
    EXPECT_EQ(sa1.clock, c.first_clock);
    EXPECT_EQ(sa1.clock_remainder, c.first_remainder);
    ASSERT_TRUE(sa1.step(cart, c.master_hz));
    EXPECT_EQ(sa1.clock, c.second_clock);
}

// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Standards, Sa1Clock,
                         testing::Values(ClockCase{"ntsc", ntsc_hz, 4, 0, 8},
                                         ClockCase{"pal", pal_hz, 3, 2 * pal_hz - 3 * sa1_hz, 7}),
                         [](const auto& p) { return std::string(p.param.name); });

// The same loop from I-RAM and from BW-RAM (both in bank $00, BMAP block 0 at $6000), in
// emulation mode: LDA abs (4 cycles), STA abs (4), JMP abs (3), every cycle a bus access of the
// loop's memory. 10 rounds are 110 SA-1 cycles from I-RAM, 220 master cycles at NTSC (two per
// SA-1 cycle); from BW-RAM each of the 110 accesses waits one more cycle: 220 SA-1, 440 master.
struct LoopCase {
    const char* name;
    // Also picks the memory: $6000 and up is BW-RAM, anything lower is taken as I-RAM at $3000.
    std::uint16_t base;
    std::uint64_t master_cycles;
};

struct Sa1MemoryTiming : Sa1Fixture, testing::WithParamInterface<LoopCase> {};

TEST_P(Sa1MemoryTiming, TenRoundsOfLoadStoreJump) {
    const auto& c = GetParam();
    const auto lo = [](unsigned v) { return static_cast<std::uint8_t>(v); };
    const auto hi = [](unsigned v) { return static_cast<std::uint8_t>(v >> 8); };
    // Past the nine bytes of code, so neither the load nor the store touches the loop itself.
    const unsigned data = c.base + 0x80;
    const std::vector<std::uint8_t> loop = {
        0xAD, lo(data),     hi(data),      // LDA data
        0x8D, lo(data + 1), hi(data + 1),  // STA data+1
        0x4C, lo(c.base),   hi(c.base),    // JMP base
    };
    // Fills the arrays directly, since writes over the bus would meet the write protection that is
    // still closed after power-on. Both bases, $3100 and $6100, come out at offset $100 of their
    // memory.
    for (std::size_t i = 0; i < loop.size(); ++i) {
        if (c.base >= 0x6000) {
            cart.sram[c.base - 0x6000 + i] = loop[i];
        } else {
            sa1.iram[c.base - 0x3000 + i] = loop[i];
        }
    }
    start(c.base);
    // 30 steps are 10 rounds of three instructions. PC back at the base confirms that only whole
    // rounds were timed.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(sa1.step(cart, ntsc_hz));
    EXPECT_EQ(sa1.cpu.regs.pc, c.base);
    EXPECT_EQ(sa1.clock, c.master_cycles);
}

INSTANTIATE_TEST_SUITE_P(Memories, Sa1MemoryTiming,
                         testing::Values(LoopCase{"iram", 0x3100, 220}, LoopCase{"bwram", 0x6100, 440}),
                         [](const auto& p) { return std::string(p.param.name); });

// The operand pairs run one after another under a single MCNT write, so a sum can build up over
// them. mr, ma_after and overflow are the state after the last pair.
struct ArithmeticCase {
    const char* name;
    std::uint8_t mcnt;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> operands;
    // 40 bits wide. After a division bits 0-15 hold the quotient and bits 16-31 the remainder.
    std::uint64_t mr;
    // Multiplications keep MA, divisions leave it 0. MB ends up 0 in both, which the test checks
    // for every case.
    std::uint16_t ma_after;
    bool overflow;
};

struct Sa1Arithmetic : Sa1Fixture, testing::WithParamInterface<ArithmeticCase> {};

TEST_P(Sa1Arithmetic, MbhWriteRunsOperation) {
    const auto& c = GetParam();
    sa1.write_sa1_register(0x2250, c.mcnt);
    for (const auto& [ma, mb] : c.operands) {
        sa1.write_sa1_register(0x2251, static_cast<std::uint8_t>(ma));
        sa1.write_sa1_register(0x2252, static_cast<std::uint8_t>(ma >> 8));
        sa1.write_sa1_register(0x2253, static_cast<std::uint8_t>(mb));
        sa1.write_sa1_register(0x2254, static_cast<std::uint8_t>(mb >> 8));
    }
    EXPECT_EQ(sa1.arithmetic.mr, c.mr);
    EXPECT_EQ(sa1.arithmetic.mb, 0);
    EXPECT_EQ(sa1.arithmetic.ma, c.ma_after);
    EXPECT_EQ(sa1.arithmetic.overflow, c.overflow);
    Sa1Bus bus{sa1, cart};
    // The result is read back lowest byte first from $2306 to $230A, so k = 4 reads bits 32-39.
    for (unsigned k = 0; k < 5; ++k) {
        EXPECT_EQ(bus.read(static_cast<std::uint16_t>(0x2306 + k), 0), static_cast<std::uint8_t>(c.mr >> (8 * k)));
    }
    // The overflow flag shows as bit 7 of $230B.
    EXPECT_EQ(bus.read(0x230B, 0), c.overflow ? 0x80 : 0x00);
}

// The dividend is signed and the divisor unsigned, and the remainder is not negative: -7 / 2 gives
// quotient -4 ($FFFC) and remainder 1, while 100 / $8000 gives 0 and 100. Dividing by zero yields
// 0. Two sums of $7FFF * $7FFF make 2 * $3FFF0001 = $7FFE0002. Adding 1 * -1 to an empty sum
// borrows past bit 39, leaving 40 one bits and the overflow flag.
INSTANTIATE_TEST_SUITE_P(
    Operations, Sa1Arithmetic,
    testing::Values(
        ArithmeticCase{"multiply_minus_one_by_two", 0, {{0xFFFF, 0x0002}}, 0x00FFFFFFFE, 0xFFFF, false},
        ArithmeticCase{"divide_minus_seven_by_two", 1, {{0xFFF9, 0x0002}}, 0x0001FFFC, 0, false},
        ArithmeticCase{"divide_by_unsigned_divisor", 1, {{0x0064, 0x8000}}, 0x00640000, 0, false},
        ArithmeticCase{"divide_by_zero", 1, {{0x1234, 0x0000}}, 0, 0, false},
        ArithmeticCase{"multiply_sum", 2, {{0x7FFF, 0x7FFF}, {0x7FFF, 0x7FFF}}, 0x007FFE0002, 0x7FFF, false},
        ArithmeticCase{"multiply_sum_borrows_into_bit_40", 2, {{0x0001, 0xFFFF}}, 0xFFFFFFFFFF, 0x0001, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Sa1Fixture, McntClearsResultButNotOverflow) {
    mult(2, 0x0001, 0xFFFF);
    ASSERT_TRUE(sa1.arithmetic.overflow);
    // Selecting the sum mode again starts a new sum from 0.
    sa1.write_sa1_register(0x2250, 0x02);
    EXPECT_EQ(sa1.arithmetic.mr, 0u);
    EXPECT_TRUE(sa1.arithmetic.overflow);
    mult(0, 0x0003, 0x0004);  // a plain multiply leaves OF alone too
    EXPECT_EQ(sa1.arithmetic.mr, 12u);
    EXPECT_TRUE(sa1.arithmetic.overflow);
}

TEST_F(Sa1Fixture, ScntMessageAndCpuIrqLine) {
    sa1.write_sie(0x80);
    // $83 is the IRQ request in bit 7 plus message 3 in the low bits. SFR shows the same layout to
    // the S-CPU.
    sa1.write_sa1_register(0x2209, 0x83);
    EXPECT_TRUE(sa1.irq_to_cpu);
    EXPECT_EQ(sa1.message_to_snes(), 3);
    EXPECT_EQ(sa1.read_sfr(), 0x83);
    // The line follows after the next run; a held SA-1 leaves it as it was.
    EXPECT_FALSE(sa1.catch_up(cart, 100, ntsc_hz, false));
    start();
    EXPECT_TRUE(sa1.catch_up(cart, 100, ntsc_hz, false));
    // Clears the request, so the line drops, but the message bits remain and SFR reads $03.
    sa1.write_sic(0x80);
    EXPECT_FALSE(sa1.cpu_irq_line());
    EXPECT_EQ(sa1.read_sfr(), 0x03);
}

TEST_F(Sa1Fixture, CatchUpRunsWholeInstructionsPastTheMasterClock) {
    start();
    // The clock goes 4, 8, 12. At 8 it is still behind 9, so a third NOP runs in full and
    // overshoots by 3.
    EXPECT_FALSE(sa1.catch_up(cart, 9, ntsc_hz, false));
    EXPECT_EQ(sa1.clock, 12u);  // three NOPs of 4 master cycles
    EXPECT_EQ(sa1.cpu.regs.pc, 0x8003);
    // Bit 6 makes the SA-1 wait. It then runs nothing and PC stays, yet its clock must keep up, or
    // it would have a backlog to run when released.
    sa1.write_ccnt(0x40, 0);  // wait: the clock follows
    sa1.catch_up(cart, 500, ntsc_hz, false);
    EXPECT_EQ(sa1.clock, 500u);
    EXPECT_EQ(sa1.cpu.regs.pc, 0x8003);
}

// Routes log messages into records. Sink and filter are process-wide, so TearDown has to undo
// both, or later tests would log into this list.
class Sa1Log : public Sa1Fixture {
protected:
    void SetUp() override {
        // Overriding SetUp hides the fixture's own, which has to be called for the SA-1 to be
        // powered on.
        Sa1Fixture::SetUp();
        records.clear();
        log::set_test_sink(&capture);
        log::set_filter("error");
    }
    void TearDown() override {
        log::set_test_sink(nullptr);
        log::set_filter("warn");
    }
};

TEST_F(Sa1Log, RegisterReadsOfLeftOutAndWriteOnlyRegisters) {
    Sa1Bus bus{sa1, cart};
    for (std::uint16_t reg : {0x2302, 0x230C, 0x230E}) {
        // Emptied in each round so that exactly one message per read can be checked.
        records.clear();
        EXPECT_EQ(bus.read(reg, 0), 0xFF);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].target, "snes::sa1");
        EXPECT_EQ(records[0].message, fmt::format("Read from unmapped I/O register cpu=SA-1 reg={:04X}", reg));
    }
    records.clear();
    sa1.write_sa1_register(0x2209, 0x15);
    // A write-only register also reads as $FF but logs nothing. Its stored value is visible
    // through the two peeks.
    EXPECT_EQ(bus.read(0x2209, 0), 0xFF);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(bus.peek(0x2209, 0), 0x15);
    EXPECT_EQ(sa1.peek_register(0x2209), 0x15);
}

TEST_F(Sa1Log, UnmappedAccessesOfTheSa1Map) {
    Sa1Bus bus{sa1, cart};
    EXPECT_EQ(bus.read(0x1000, 0x00), 0xFF);
    bus.write(0x0000, 0x7E, 0x12);  // the SA-1 sees no work RAM
    bus.write(0x2400, 0x00, 0x34);
    // Records keep the order of the accesses, so each index below matches one of the three lines
    // above.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "Read from unmapped address cpu=SA-1 addr=00:1000");
    EXPECT_EQ(records[1].message, "Write to unmapped address cpu=SA-1 addr=7E:0000 value=12");
    EXPECT_EQ(records[2].message, "Write to unmapped address cpu=SA-1 addr=00:2400 value=34");
    records.clear();
    // Peeking gives the same $FF without logging, so a debugger looking at memory leaves no
    // messages.
    EXPECT_EQ(bus.peek(0x1000, 0x00), 0xFF);
    EXPECT_EQ(bus.peek(0x2400, 0x00), 0xFF);
    EXPECT_TRUE(records.empty());
}

TEST_F(Sa1Fixture, DebuggerPeekShowsEveryRegisterBusPeekOnlyTheSa1Side) {
    sa1.write_sie(0x80);
    sa1.write_sa1_register(0x2250, 0x01);
    Sa1Bus bus{sa1, cart};
    EXPECT_EQ(sa1.peek(cart, 0x2201, 0x00), 0x80);  // SIE, an S-CPU-side register
    EXPECT_EQ(bus.peek(0x2201, 0x00), 0xFF);
    EXPECT_EQ(sa1.peek(cart, 0x2250, 0x00), 0x01);
    EXPECT_EQ(bus.peek(0x2250, 0x00), 0x01);
    // Bank $80 shows the registers just as bank $00 does.
    EXPECT_EQ(sa1.peek(cart, 0x2200, 0x80), 0x20);  // CCNT after power-on
}

TEST_F(Sa1Fixture, IramSeenTwiceAndWriteProtectedPerBlock) {
    Sa1Bus bus{sa1, cart};
    // I-RAM appears at $0000 and at $3000, and both views share one array and one protection.
    bus.write(0x0010, 0x00, 0x11);
    EXPECT_EQ(sa1.iram[0x10], 0);          // CIWP 0
    sa1.write_sa1_register(0x222A, 0x02);  // block 1 ($100-$1FF)
    // $3110 is offset $110 in the opened block 1, $0210 is offset $210 in block 2, which stays
    // closed. The read further down uses the other view and bank $80.
    bus.write(0x3110, 0x00, 0x22);
    bus.write(0x0210, 0x00, 0x33);
    EXPECT_EQ(sa1.iram[0x110], 0x22);
    EXPECT_EQ(sa1.iram[0x210], 0);
    EXPECT_EQ(bus.read(0x0110, 0x80), 0x22);
    EXPECT_EQ(sa1.peek(cart, 0x3110, 0x00), 0x22);
}

TEST_F(Sa1Fixture, BitmapViewUnmapsTheBwRamWindow) {
    // Twice the default size, so that the second 8 KiB block exists.
    cart = make_cart(0x4000);
    cart.sram[0x2005] = 0x77;  // block 1
    // Selects block 1 for the $6000 window: $6005 becomes $2000 + 5.
    sa1.write_sa1_register(0x2225, 0x01);
    EXPECT_EQ(sa1.peek(cart, 0x6005, 0x00), 0x77);
    // Bit 7 switches to the bitmap view with the same block number, and the window then reads as
    // unmapped.
    sa1.write_sa1_register(0x2225, 0x81);
    EXPECT_EQ(sa1.peek(cart, 0x6005, 0x00), 0xFF);
}

TEST(Sa1NoSaveRam, BwRamReadsZeroAndDropsWrites) {
    auto cart = make_cart(0);
    Sa1 sa1;
    sa1.power_on();
    // Opens write protection first, so that the dropped write is due to the missing RAM.
    sa1.write_sa1_register(0x2227, 0x80);
    Sa1Bus bus{sa1, cart};
    bus.write(0x0000, 0x40, 0x12);
    EXPECT_EQ(bus.read(0x0000, 0x40), 0);
    EXPECT_EQ(bus.read(0x6000, 0x00), 0);
    EXPECT_TRUE(cart.sram.empty());
}

TEST_F(Sa1Fixture, CpuSideWritesAndPeeks) {
    // stored is what remains of value once the bits a register does not keep are gone: $FF written
    // to $2201 leaves $A0.
    struct Case {
        std::uint16_t address;
        std::uint8_t value;
        std::uint8_t stored;
    };
    const Case cases[] = {{0x2201, 0xFF, 0xA0}, {0x2220, 0xFF, 0x87}, {0x2223, 0x85, 0x85}, {0x2224, 0xFF, 0x1F},
                          {0x2226, 0xFF, 0x80}, {0x2228, 0xFF, 0x0F}, {0x2229, 0xA5, 0xA5}, {0x2231, 0xFF, 0x9F},
                          {0x2205, 0x34, 0x34}, {0x2206, 0x12, 0x12}};
    for (const auto& c : cases) {
        EXPECT_TRUE(sa1.write_cpu_register(c.address, c.value, 0));
        EXPECT_EQ(sa1.peek_register(c.address), c.stored) << std::hex << c.address;
    }
    // $2205 and $2206 are the two halves of one 16-bit vector, low byte first.
    EXPECT_EQ(sa1.vectors[1], 0x1234);
    // The return value tells whether the address is a register the S-CPU side may write.
    EXPECT_FALSE(sa1.write_cpu_register(0x2225, 0x01, 0));  // BMAP belongs to the SA-1 side
    EXPECT_FALSE(sa1.write_cpu_register(0x2300, 0x01, 0));
    EXPECT_EQ(sa1.peek_register(0x2202), 0);
    EXPECT_EQ(sa1.peek_register(0x2302), 0xFF);
}

TEST_F(Sa1Fixture, RomBlocksOfTheSa1View) {
    // 8 MiB hold eight blocks of 1 MiB, so block numbers 0-7 all have ROM behind them and offset
    // $500000 starts block 5.
    cart.rom.assign(0x800000, 0);
    cart.rom_mask = 0x7FFFFF;
    cart.rom[0x500000] = 0x55;
    cart.rom[0x000000] = 0x11;
    // With bit 7 clear the block number moves the view at bank $C0 but not the one at $00:8000,
    // which stays on block 0. Setting bit 7 makes both follow.
    sa1.write_cpu_register(0x2220, 0x05, 0);
    EXPECT_EQ(sa1.peek(cart, 0x8000, 0x00), 0x11);
    EXPECT_EQ(sa1.peek(cart, 0x0000, 0xC0), 0x55);
    sa1.write_cpu_register(0x2220, 0x85, 0);
    EXPECT_EQ(sa1.peek(cart, 0x8000, 0x00), 0x55);
}

// The processor's own reads keep per-bank ROM windows: a change of CXB-FXB, or another cartridge,
// must show in the next read as it does in the map.
TEST_F(Sa1Fixture, ProcessorReadsFollowTheRomBlocks) {
    cart.rom.assign(0x800000, 0);
    cart.rom_mask = 0x7FFFFF;
    cart.rom[0x000000] = 0x11;
    cart.rom[0x100000 + 0x7FFF] = 0x22;  // block 1, last byte of its first bank
    cart.rom[0x500000] = 0x55;
    cart.rom[0x708000 + 0x1234] = 0x77;  // block 7, second bank
    Sa1Bus bus{sa1, cart};
    // These reads come before the register writes on purpose: a window kept from them would be
    // stale afterwards if the change were missed.
    EXPECT_EQ(bus.read(0x8000, 0x00), 0x11);
    EXPECT_EQ(bus.read(0xFFFF, 0x20), 0x22);  // DXB: block 1 at power-on
    sa1.write_cpu_register(0x2220, 0x85, 0);
    EXPECT_EQ(bus.read(0x8000, 0x00), 0x55);
    EXPECT_EQ(bus.peek(0x8000, 0x00), 0x55);
    sa1.write_cpu_register(0x2221, 0x87, 0);
    // Bank $21 is the second 32 KiB of this area: $700000 + $8000 + ($9234 - $8000) = $709234.
    EXPECT_EQ(bus.read(0x9234, 0x21), 0x77);
    sa1.write_cpu_register(0x2220, 0x00, 0);  // bit 7 clear: block 0 whatever the low bits
    EXPECT_EQ(bus.read(0x8000, 0x00), 0x11);
    // A 16 KiB image is below one window: read through the map, mirrored.
    cartridge::SnesCartridge small;
    small.rom.assign(0x4000, 0);
    small.rom[0x0123] = 0x99;
    small.rom_mask = 0x3FFF;
    small.rom_is_power_of_two = true;
    Sa1Bus small_bus{sa1, small};
    // $C123 is $4123 into the window, and the mask $3FFF brings it back to $0123.
    EXPECT_EQ(small_bus.read(0xC123, 0x00), 0x99);
    // The same SA-1 returns to the first cartridge, so nothing kept from the small one may show.
    EXPECT_EQ(bus.read(0x8000, 0x00), 0x11);
}

}  // namespace
}  // namespace zelvo::snes::sa1
