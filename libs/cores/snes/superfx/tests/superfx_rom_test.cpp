// Our SuperFX test program on a small system: the S-CPU on a bus that decodes the SuperFX
// cartridge map, the GSU's register block and the PPU's registers, with the GSU's slices run from
// a scheduler whenever an S-CPU access reaches their due time.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "zelvo/snes/cpu/interpreter_impl.hpp"
#include "zelvo/snes/mmio/map.hpp"
#include "zelvo/snes/ppu/ppu.hpp"
#include "zelvo/snes/superfx/superfx.hpp"
#include "zelvo/test-support/snes_harness_bus.hpp"

namespace zelvo::snes::superfx {
namespace {

// Runs a test ROM on an S-CPU, GSU and PPU joined by GsuSystem, then compares Game Pak RAM and
// VRAM with a bitmap computed here. GSU slices that are due run before an S-CPU access is decoded,
// so the GSU's state is current when ownership of ROM and RAM is decided. One test runs the
// program until it sets its end flag in work RAM; the other sets GSU fields by hand to check bus
// ownership alone.
struct GsuSystem;
using HarnessBus = test_support::HarnessBus<GsuSystem>;

struct GsuSystem {
    cartridge::SnesCartridge cart;
    cpu::Cpu65816 main{};
    SuperFx fx{};
    std::unique_ptr<ppu::SnesPpu> ppu = std::make_unique<ppu::SnesPpu>();
    std::vector<std::uint8_t> wram = std::vector<std::uint8_t>(mmio::map::wram_size, 0);
    scheduler::Scheduler sched{scheduler::ntsc};
    std::uint64_t clock = 0;
    // Passed by reference to run_slice, and to read_io, which clears it when the S-CPU reads
    // $3031.
    bool coprocessor_irq = false;
    unsigned slices = 0;

    explicit GsuSystem(cartridge::SnesCartridge c) : cart(std::move(c)) {
        main.power_on();
        fx.power_on();
        HarnessBus bus{*this};
        // Comes last because the fetch goes through the bus, which consults the CPU and GSU state
        // set up above.
        main.load_reset_vector(bus);
    }

    void catch_up() {
        sched.now = clock;
        if (sched.now < sched.next_due) return;
        // Popped again after each slice, since a slice may queue another that is already due. A
        // slice is given its planned time, not the clock, which may be later; other kinds of event
        // are discarded.
        for (auto e = sched.pop_due(); e.kind != scheduler::SnesEventKind::None; e = sched.pop_due()) {
            if (e.kind == scheduler::SnesEventKind::SuperFxSlice) {
                fx.run_slice(cart, coprocessor_irq, sched, e.due);
                ++slices;
            }
        }
    }
    void step() {
        HarnessBus bus{*this};
        main.step(bus);
        // Covers time that passes after the instruction's last access.
        catch_up();
    }

    void before_access() { catch_up(); }

    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) {
        const auto m = mmio::map::decode(cart, {}, bank, address);
        switch (m.kind) {
            case mmio::map::MappedKind::Wram: return wram[m.offset];
            case mmio::map::MappedKind::ChipMemory: return cpu_read_chip(fx, cart, m.is_ram, m.offset, address);
            // peek_io leaves a pending interrupt alone, where read_io would acknowledge it.
            case mmio::map::MappedKind::Io: return address >= 0x3000 && address < 0x3500 ? fx.peek_io(address) : 0xFF;
            default: return 0xFF;
        }
    }

    // A null write pointer means a read; otherwise it points at the byte to store. Reads that
    // reach no device give $FF.
    std::uint8_t access(std::uint16_t address, std::uint8_t bank, const std::uint8_t* write) {
        const auto m = mmio::map::decode(cart, {}, bank, address);
        const ppu::AccessContext context{sched.now, 0xFF, false};
        switch (m.kind) {
            case mmio::map::MappedKind::Wram:
                if (write) wram[m.offset] = *write;
                return wram[m.offset];
            case mmio::map::MappedKind::ChipMemory:
                if (write) {
                    cpu_write_chip(fx, cart, m.is_ram, m.offset, *write);
                    return 0;
                }
                return cpu_read_chip(fx, cart, m.is_ram, m.offset, address);
            case mmio::map::MappedKind::Io:
                if (address >= 0x3000 && address < 0x3500) {
                    if (write) {
                        fx.write_io(cart, sched, address, *write);
                        return 0;
                    }
                    return fx.read_io(address, coprocessor_irq);
                }
                if (address >= 0x2100 && address < 0x2140) {
                    if (write) {
                        ppu->write(address, *write, context);
                        return 0;
                    }
                    return ppu->read(address, context).value_or(0xFF);
                }
                return 0xFF;
            default: return 0xFF;
        }
    }
};

static_assert(cpu::MainBus<HarnessBus>);

}  // namespace
}  // namespace zelvo::snes::superfx

// Members of the unnamed namespace are visible in the enclosing one, so this qualified name
// reaches HarnessBus from global scope.
ZELVO_SNES_CPU_INSTANTIATE(zelvo::snes::superfx::HarnessBus);

namespace zelvo::snes::superfx {
namespace {

std::unique_ptr<GsuSystem> load_system(const char* name) {
    return test_support::load_system<GsuSystem>(std::string(ZELVO_SUPERFX_ROM_DIR) + "/" + name);
}

// The bitmap the program draws: 4 bits per pixel, height 128, colour (x + y) & 15 for x, y < 16.
std::vector<std::uint8_t> expected_bitmap() {
    // Two columns of 16 characters at 32 bytes each; only characters 0, 1, 16 and 17 get pixels.
    std::vector<std::uint8_t> ram(1024, 0);
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < 16; ++x) {
            const unsigned colour = (x + y) & 15;
            const unsigned character = (x >> 3) * 16 + (y >> 3);
            for (unsigned k = 0; k < 4; ++k) {
                if ((colour >> k) & 1) {
                    // Plane pairs lie 16 bytes apart. For x = 9, y = 10 the colour is 3 and the
                    // character 17, so plane 1 sets bit $40 of byte 17 * 32 + 4 + 1 = 549.
                    ram[character * 32 + (y & 7) * 2 + (k >> 1) * 16 + (k & 1)] |=
                        static_cast<std::uint8_t>(0x80 >> (x & 7));
                }
            }
        }
    }
    return ram;
}

TEST(SuperFxRom, PlottedPatternReachesVram) {
    auto sys = load_system("superfx-plot.sfc");
    ASSERT_NE(sys, nullptr);
    ASSERT_EQ(sys->cart.coprocessor.kind, cartridge::Coprocessor::superfx);
    ASSERT_GE(sys->cart.sram.size(), 0x400u);
    // The step limit turns a program that hangs into a failed assertion below.
    for (int i = 0; i < 200000 && sys->wram[0x301] == 0; ++i) sys->step();
    ASSERT_EQ(sys->wram[0x301], 1) << "the S-CPU did not finish its copy";
    EXPECT_FALSE(sys->fx.go());
    EXPECT_FALSE(sys->coprocessor_irq);  // acknowledged by the $3031 read
    EXPECT_GT(sys->slices, 1u);
    const auto bitmap = expected_bitmap();
    // Row 0 of the first character: colours 0-7, so plane 0 is $55 and plane 1 $33.
    ASSERT_EQ(bitmap[0], 0x55);
    ASSERT_EQ(bitmap[1], 0x33);
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        ASSERT_EQ(sys->cart.sram[i], bitmap[i]) << "Game Pak RAM byte " << i;
    }
    for (std::size_t w = 0; w < bitmap.size() / 2; ++w) {
        // The even plane is the low byte, so the first word is $3355.
        const std::uint16_t expected = static_cast<std::uint16_t>(bitmap[2 * w] | (bitmap[2 * w + 1] << 8));
        ASSERT_EQ(sys->ppu->vram[w], expected) << "VRAM word " << w;
    }
}

TEST(SuperFxRom, RunningGsuTakesTheCartridgeBus) {
    auto sys = load_system("superfx-plot.sfc");
    ASSERT_NE(sys, nullptr);
    HarnessBus bus{*sys};
    // Taken before the GSU is given the ROM, as the byte to expect once the ROM is back.
    const std::uint8_t rom_byte = bus.peek(0xFFEA, 0x00);
    sys->cart.sram[0] = 0x42;
    // Sets RON and RAN. Writing the fields directly bypasses write_io, so these lines queue no
    // slice and GO stays set for the checks.
    sys->fx.scmr = 0x18;
    sys->fx.sfr |= sfr_bit::go;
    EXPECT_EQ(bus.read(0xFFEA, 0x00), 0x08);
    EXPECT_EQ(bus.read(0xFFEB, 0x00), 0x01);
    EXPECT_EQ(bus.read(0xFFEE, 0x00), 0x0C);
    EXPECT_EQ(bus.read(0x0000, 0x70), 0xFF);
    bus.write(0x0000, 0x70, 0x99);
    EXPECT_EQ(sys->cart.sram[0], 0x42);
    sys->fx.scmr = 0x08;  // RAN only: the ROM is back
    EXPECT_EQ(bus.read(0xFFEA, 0x00), rom_byte);
    // SCMR still has RAN set; clearing GO is enough to free the RAM.
    sys->fx.sfr = 0;
    EXPECT_EQ(bus.read(0x0000, 0x70), 0x42);
    bus.write(0x0000, 0x70, 0x99);
    EXPECT_EQ(sys->cart.sram[0], 0x99);
}

}  // namespace
}  // namespace zelvo::snes::superfx
