// Our SA-1 test program on a small two-processor system: the S-CPU on a bus that decodes the
// SA-1 cartridge map (work RAM, I-RAM, BW-RAM, ROM and the SA-1 registers), the SA-1 caught up
// after every S-CPU instruction and driving the S-CPU's IRQ input.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "zelvo/snes/cpu/interpreter_impl.hpp"
#include "zelvo/snes/mmio/map.hpp"
#include "zelvo/snes/sa1/sa1.hpp"
#include "zelvo/test-support/snes_harness_bus.hpp"

namespace zelvo::snes::sa1 {
namespace {

// Master clock rate in Hz that step hands to catch_up, so SA-1 cycles can be converted to master
// cycles.
constexpr std::uint64_t ntsc_hz = 21477270;

// Declared ahead because the bus type takes the system as its parameter, while the system's own
// functions build a HarnessBus on *this.
struct TwoCpuSystem;
using HarnessBus = test_support::HarnessBus<TwoCpuSystem>;

// State shared by both processors. Each S-CPU instruction goes through a HarnessBus into access,
// which decodes the address with the cartridge and the SA-1's current map, so a write to a map
// register changes where the next access lands. The SA-1 then runs in step, and coprocessor_irq
// carries its request back to the S-CPU.
struct TwoCpuSystem {
    cartridge::SnesCartridge cart;
    cpu::Cpu65816 main{};
    Sa1 sa1{};
    std::vector<std::uint8_t> wram = std::vector<std::uint8_t>(mmio::map::wram_size, 0);
    std::uint64_t clock = 0;
    bool coprocessor_irq = false;

    // Both processors are powered on before the reset vector is loaded, because that load reads
    // through the bus and the bus decodes with sa1.map.
    explicit TwoCpuSystem(cartridge::SnesCartridge c) : cart(std::move(c)) {
        main.power_on();
        sa1.power_on();
        HarnessBus bus{*this};
        main.load_reset_vector(bus);
    }

    // Runs one whole S-CPU instruction, then lets the SA-1 run up to the shared clock. The current
    // line state is passed in because a held SA-1 returns it unchanged, so dropping the argument's
    // value would lose a request that is still standing.
    void step() {
        HarnessBus bus{*this};
        main.step(bus);
        coprocessor_irq = sa1.catch_up(cart, clock, ntsc_hz, coprocessor_irq);
    }

    void before_access() noexcept {}

    // Same decoding as access, but registers go through peek_register, which shows stored values,
    // where access reads SFR and answers $FF for the rest.
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) {
        const auto m = mmio::map::decode(cart, sa1.map, bank, address);
        switch (m.kind) {
            case mmio::map::MappedKind::Wram: return wram[m.offset];
            case mmio::map::MappedKind::Iram: return sa1.iram[m.offset];
            case mmio::map::MappedKind::ChipMemory: return cpu_read_chip(sa1, cart, m.is_ram, m.offset, address, bank);
            case mmio::map::MappedKind::Io: return sa1.peek_register(address);
            default: return 0xFF;
        }
    }

    // A null write pointer means a read, otherwise the pointed-to byte is stored first. Work RAM
    // and I-RAM then return what the cell holds, so a write refused by I-RAM protection gives back
    // the old byte.
    std::uint8_t access(std::uint16_t address, std::uint8_t bank, const std::uint8_t* write) {
        const auto m = mmio::map::decode(cart, sa1.map, bank, address);
        switch (m.kind) {
            case mmio::map::MappedKind::Wram:
                if (write) wram[m.offset] = *write;
                return wram[m.offset];
            case mmio::map::MappedKind::Iram:
                // Goes through the SA-1's function and not straight into the array, because the
                // S-CPU's write protection applies here.
                if (write) cpu_write_iram(sa1, m.offset, *write);
                return sa1.iram[m.offset];
            case mmio::map::MappedKind::ChipMemory:
                if (write) {
                    cpu_write_chip(sa1, cart, m.is_ram, m.offset, *write);
                    return 0;
                }
                return cpu_read_chip(sa1, cart, m.is_ram, m.offset, address, bank);
            case mmio::map::MappedKind::Io:
                if (write) {
                    // The clock goes along because a CCNT write sets the SA-1's own clock to the
                    // master time of the write.
                    sa1.write_cpu_register(address, *write, clock);
                    // SIE and SIC change the IRQ line at once.
                    if (address == 0x2201 || address == 0x2202) coprocessor_irq = sa1.cpu_irq_line();
                    return 0;
                }
                // Of the SA-1 registers this bus lets the S-CPU read back SFR at $2300. The others
                // give $FF.
                return address == 0x2300 ? sa1.read_sfr() : 0xFF;
            default: return 0xFF;
        }
    }
};

// Has to follow the full definition of TwoCpuSystem, since checking the bus needs the system's
// members.
static_assert(cpu::MainBus<HarnessBus>);

}  // namespace
}  // namespace zelvo::snes::sa1

// Placed at global scope with a qualified name, which still finds the alias inside the unnamed
// namespace.
ZELVO_SNES_CPU_INSTANTIATE(zelvo::snes::sa1::HarnessBus);

namespace zelvo::snes::sa1 {
namespace {

std::unique_ptr<TwoCpuSystem> load_system(const char* name) {
    return test_support::load_system<TwoCpuSystem>(std::string(ZELVO_SA1_ROM_DIR) + "/" + name);
}

TEST(Sa1Rom, ArithmeticResultsReachTheCpuThroughItsIrq) {
    auto sys = load_system("sa1-arith.sfc");
    ASSERT_NE(sys, nullptr);
    ASSERT_EQ(sys->cart.coprocessor.kind, cartridge::Coprocessor::sa1);
    ASSERT_FALSE(sys->cart.sram.empty());
    // The 18 results fill offsets $100-$111 and the byte after them, $112, is the handler's done
    // flag. The bound of 20000 S-CPU instructions turns a hang into a failed assertion.
    for (int i = 0; i < 20000 && sys->wram[0x112] == 0; ++i) sys->step();
    ASSERT_EQ(sys->wram[0x112], 1) << "the S-CPU's IRQ handler did not run";
    const std::array<std::uint8_t, 18> expected = {
        0xFE, 0xFF, 0xFF, 0xFF, 0x00,  // $FFFF * $0002
        0xFC, 0xFF, 0x01, 0x00, 0x00,  // $FFF9 / $0002: quotient -4, remainder 1
        0x02, 0x00, 0xFE, 0x7F, 0x00,  // two $7FFF * $7FFF sums
        0x00,                          // OF
        0xA5,                          // BW-RAM marker
        0x05,                          // message to the S-CPU
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sys->wram[0x100 + i], expected[i]) << "work RAM $" << std::hex << (0x100 + i);
    }
    // Checks the marker at its source too. Its copy is byte 16 of the results, work RAM $110.
    EXPECT_EQ(sys->cart.sram[0x100], 0xA5);
    EXPECT_EQ(sys->sa1.cpu.regs.run_state, cpu::RunState::Stopped);
    EXPECT_FALSE(sys->coprocessor_irq);  // acknowledged through SIC
}

TEST(Sa1Rom, VectorOverrideOfTheNativeNmiAndIrqVectors) {
    auto sys = load_system("sa1-arith.sfc");
    ASSERT_NE(sys, nullptr);
    HarnessBus bus{*sys};
    // Taken before any register is written, as the reference for "the ROM vector still shows".
    const std::uint8_t rom_nmi_lo = bus.peek(0xFFEA, 0x00);
    // Low byte first: $220C/$220D give the NMI vector $1234 and $220E/$220F the IRQ vector $5678.
    // Writing them switches nothing, as the next read shows.
    sys->sa1.write_sa1_register(0x220C, 0x34);
    sys->sa1.write_sa1_register(0x220D, 0x12);
    sys->sa1.write_sa1_register(0x220E, 0x78);
    sys->sa1.write_sa1_register(0x220F, 0x56);
    EXPECT_EQ(bus.read(0xFFEA, 0x00), rom_nmi_lo);
    // Bit 4 selects the NMI override by itself, so $FFEE must still come from ROM.
    sys->sa1.write_sa1_register(0x2209, 0x10);
    EXPECT_EQ(bus.read(0xFFEA, 0x00), 0x34);
    EXPECT_EQ(bus.read(0xFFEB, 0x80), 0x12);
    EXPECT_NE(bus.read(0xFFEE, 0x00), 0x78);
    // $50 is $10 + $40: bit 6 adds the IRQ override and bit 4 keeps the NMI one.
    sys->sa1.write_sa1_register(0x2209, 0x50);
    EXPECT_EQ(bus.read(0xFFEE, 0x00), 0x78);
    EXPECT_EQ(bus.read(0xFFEF, 0x00), 0x56);
    EXPECT_NE(bus.read(0xFFEA, 0x01), 0x34);  // bank $00 and $80 only
}

TEST(Sa1Rom, CpuSideBwRamProtectionAndMapRegisters) {
    auto sys = load_system("sa1-arith.sfc");
    ASSERT_NE(sys, nullptr);
    HarnessBus bus{*sys};
    bus.write(0x6010, 0x00, 0x11);  // power-on BWPA $FF protects everything
    EXPECT_EQ(sys->cart.sram[0x10], 0);
    bus.write(0x2226, 0x00, 0x80);  // SBWE
    bus.write(0x6010, 0x00, 0x11);
    EXPECT_EQ(sys->cart.sram[0x10], 0x11);
    bus.write(0x3005, 0x00, 0x22);  // SIWP 0: I-RAM is read-only for the S-CPU
    EXPECT_EQ(sys->sa1.iram[5], 0);
    // Bit 0 opens the I-RAM block holding offset 5, so the same write now lands.
    bus.write(0x2229, 0x00, 0x01);
    bus.write(0x3005, 0x00, 0x22);
    EXPECT_EQ(sys->sa1.iram[5], 0x22);
}

}  // namespace
}  // namespace zelvo::snes::sa1
