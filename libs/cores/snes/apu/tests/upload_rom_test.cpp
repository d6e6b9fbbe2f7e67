// Runs our upload ROM on the 65C816 against a minimal S-CPU bus (LoROM, work RAM and the four APU
// ports, everything else open) with the sound unit running alongside in master-cycle time, and
// checks the answer the uploaded SPC700 program left in work RAM.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "zelvo/snes/apu/apu.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"
#include "zelvo/snes/cpu/interpreter_impl.hpp"

namespace zelvo::snes::apu {
namespace {

// Connects the 65C816 to ROM, work RAM and the sound unit's ports, then runs a ROM until it
// reports a result in work RAM. The bus keeps the master clock, and the sound unit moves only when
// a port is read or written, catching up to that clock first. The test steps the CPU until work
// RAM byte 1 becomes non-zero or the time budget runs out, then checks both sides.
class UploadBus {
public:
    static constexpr cpu::BusKind kind = cpu::BusKind::main;

    UploadBus(std::vector<std::uint8_t> rom, Apu& apu) : rom_(std::move(rom)), apu_(apu) {}

    std::uint8_t read(std::uint16_t address, std::uint8_t bank) {
        clock += 2;
        if (is_port(address, bank)) {
            clock_.run_until(apu_, clock);
            // The low two address bits choose the port, so the four ports repeat through $217F:
            // $2145 is port 1.
            return apu_.cpu_read_port(static_cast<std::uint8_t>(address & 3));
        }
        return peek(address, bank);
    }
    void write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
        clock += 2;
        if (is_port(address, bank)) {
            // Catching up before the write keeps the SPC700 from seeing the new value earlier than
            // the CPU sent it.
            clock_.run_until(apu_, clock);
            apu_.cpu_write_port(static_cast<std::uint8_t>(address & 3), value);
        } else if (std::uint8_t* cell = wram_cell(address, bank)) {
            *cell = value;
        }
    }
    // Unlike read, this neither moves the clock nor runs the sound unit. Unmapped addresses and
    // offsets past the end of the ROM give 0.
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) {
        if (std::uint8_t* cell = wram_cell(address, bank)) return *cell;
        if (address >= 0x8000 && (bank & 0x7F) < 0x7E) {
            // Each bank supplies 32 KiB from its upper half, so $01:8000 is offset 0x8000, and
            // bank $81 shows the same bytes.
            const std::size_t offset = (static_cast<std::size_t>(bank & 0x7F) << 15) | (address & 0x7FFF);
            return offset < rom_.size() ? rom_[offset] : 0;
        }
        if (is_port(address, bank)) return apu_.cpu_peek_port(static_cast<std::uint8_t>(address & 3));
        return 0;
    }

    unsigned access_time(std::uint16_t, std::uint8_t) const { return 8; }
    void add_cycles(std::uint64_t n) { clock += n; }
    bool take_nmi() { return false; }
    bool irq_line() const { return false; }
    std::uint64_t cycles_to_next_event() const { return 0; }
    void set_instruction_pc(std::uint32_t) {}
    void begin_instruction() {}
    void end_instruction() {}

    std::array<std::uint8_t, 0x20000> wram{};
    std::uint64_t clock = 0;

private:
    static bool is_port(std::uint16_t address, std::uint8_t bank) {
        return (bank & 0x7F) < 0x40 && address >= 0x2140 && address <= 0x217F;
    }
    std::uint8_t* wram_cell(std::uint16_t address, std::uint8_t bank) {
        // The low bank bit selects the 64 KiB half: $7F:0010 is index 0x10010.
        if (bank == 0x7E || bank == 0x7F) return &wram[static_cast<std::size_t>(bank & 1) << 16 | address];
        if ((bank & 0x7F) < 0x40 && address < 0x2000) return &wram[address];
        return nullptr;
    }

    std::vector<std::uint8_t> rom_;
    // Held by reference, so the sound unit must outlive the bus; the test creates it first for
    // that reason.
    Apu& apu_;
    ApuClock clock_;
};

}  // namespace
}  // namespace zelvo::snes::apu

// The namespaces are closed above so that this expands at global scope, where the class in the
// unnamed namespace can still be named through its enclosing one.
ZELVO_SNES_CPU_INSTANTIATE(zelvo::snes::apu::UploadBus);

namespace zelvo::snes::apu {
namespace {

TEST(UploadRom, SCpuUploadsAProgramAndStoresItsAnswerInWorkRam) {
    std::ifstream in(ZELVO_APU_UPLOAD_ROM, std::ios::binary);
    ASSERT_TRUE(in) << ZELVO_APU_UPLOAD_ROM;
    std::vector<std::uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rom.size() % 0x8000, 0u);

    auto apu = std::make_unique<Apu>();
    auto bus = std::make_unique<UploadBus>(std::move(rom), *apu);
    cpu::Cpu65816 cpu;
    cpu.power_on();
    // The vector at $00:FFFC comes from ROM offset 0x7FFC, so the bus must already hold the ROM.
    cpu.load_reset_vector(*bus);
    // At most two emulated seconds.
    while (bus->wram[1] == 0 && bus->clock < 2ull * 21477270) cpu.step(*bus);
    // Byte 1 is the completion flag and byte 0 the answer. If the budget ran out, the flag is
    // still 0 and this check fails.
    EXPECT_EQ(bus->wram[1], 0x01);
    EXPECT_EQ(bus->wram[0], 0x3F);
    EXPECT_EQ(apu->cpu_read_port(0), 0x3F);
    // This looks at sound RAM directly, to show that the upload itself arrived and not just the
    // answer on the port.
    EXPECT_EQ(apu->ram[0x0300], 0xE8);
    // The handshake takes a few frames of emulated time, not the whole budget.
    EXPECT_LT(bus->clock, 21477270u / 10);
}

}  // namespace
}  // namespace zelvo::snes::apu
