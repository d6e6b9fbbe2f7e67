// Our assembled 65C816 programs, run from their reset vector on the flat bus through the main
// processor's step: decimal mode, block moves, interrupts and vectors in both modes, WAI and STP,
// the emulation-mode stack rule, the call stack and master-cycle accounting.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "zelvo/snes/cpu/flat_bus.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"

namespace zelvo::snes::cpu {
namespace {

struct Program {
    FlatBus bus{8};
    Cpu65816 cpu;

    // Loads a 128 KiB LoROM image: 32 KiB per bank at $00-$03:8000.
    explicit Program(const std::string& name) {
        const std::filesystem::path path = std::filesystem::path(ZELVO_CPU_ROM_DIR) / ("cpu-" + name + ".sfc");
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(image.size(), 0x20000u) << path;
        for (std::size_t bank = 0; bank * 0x8000 < image.size(); ++bank) {
            const auto first = image.begin() + static_cast<std::ptrdiff_t>(bank * 0x8000);
            bus.load(static_cast<std::uint32_t>((bank << 16) | 0x8000),
                     std::vector<std::uint8_t>(first, first + 0x8000));
        }
        cpu.power_on();
        cpu.load_reset_vector(bus);
    }

    std::uint8_t at(std::uint32_t address) const { return bus.memory[address]; }
    std::uint16_t word(std::uint32_t address) const {
        return static_cast<std::uint16_t>(bus.memory[address] | (bus.memory[address + 1] << 8));
    }
    std::uint8_t opcode() const { return bus.memory[(static_cast<std::uint32_t>(cpu.regs.pb) << 16) | cpu.regs.pc]; }

    // Steps until STP (or the step budget runs out); `each` runs before every step.
    int run(const std::function<void(Program&)>& each = {}, int budget = 100000) {
        int steps = 0;
        while (cpu.regs.run_state != RunState::Stopped && steps < budget) {
            if (each) each(*this);
            cpu.step(bus);
            ++steps;
        }
        EXPECT_EQ(cpu.regs.run_state, RunState::Stopped) << "the program did not reach STP";
        return steps;
    }
};

TEST(RomPrograms, DecimalArithmetic) {
    Program p("decimal");
    p.run();
    EXPECT_EQ(p.at(0x0200), 0x10);
    EXPECT_EQ(p.at(0x0201), 0x2C);  // M, D, I
    EXPECT_EQ(p.at(0x0202), 0x00);
    EXPECT_EQ(p.at(0x0203), 0x2F);  // and C, Z
    EXPECT_EQ(p.at(0x0204), 0x09);
    EXPECT_EQ(p.at(0x0205), 0x2D);  // no borrow: C set
    EXPECT_EQ(p.word(0x0206), 0x1000);
    EXPECT_EQ(p.word(0x0208), 0x0999);
    EXPECT_EQ(p.at(0x020A), 0x0D);  // 16-bit: D, I, C
}

TEST(RomPrograms, BlockMovesOneBytePerStep) {
    Program p("block_move");
    int at_forward = 0;
    std::uint16_t forward_pc = 0;
    p.run([&](Program& prog) {
        if (prog.opcode() == 0x54) {
            forward_pc = prog.cpu.regs.pc;
            ++at_forward;
        }
    });
    EXPECT_EQ(at_forward, 16) << "MVN runs once per byte at pc " << forward_pc;
    const std::string message = "ZELVO BLOCK MOVE";
    for (std::size_t i = 0; i < message.size(); ++i) {
        EXPECT_EQ(p.at(0x7E2004 + static_cast<std::uint32_t>(i)), static_cast<std::uint8_t>(message[i])) << i;
    }
    EXPECT_EQ(p.word(0x0200), 0xFFFF);  // C after MVN
    EXPECT_EQ(p.word(0x0204), 0x2010);  // Y after MVN
    EXPECT_EQ(p.at(0x0206), 0x7E);      // DB = destination bank
    EXPECT_EQ(p.word(0x0208), 0xFFFF);
    EXPECT_EQ(p.word(0x020A), 0x1FFF);  // X after MVP
    EXPECT_EQ(p.word(0x020C), 0x2003);  // Y after MVP
}

TEST(RomPrograms, EmulationStackPageRule) {
    Program p("stack");
    p.run();
    EXPECT_EQ(p.at(0x0300), 0xFF);  // PHA at $0100 wrapped to $01FF
    EXPECT_EQ(p.at(0x0301), 0xFE);  // PEA left page 1 and came back to $01FE
    EXPECT_EQ(p.at(0x0302), 0x00);  // PLB from $0200 left S = $0100
    EXPECT_EQ(p.at(0x0303), 0x7E);
    EXPECT_EQ(p.at(0x0304), 0xFE);          // JSR at S = $0100
    EXPECT_EQ(p.at(0x0305), p.at(0x0309));  // return address high byte at $0100
    EXPECT_EQ(p.at(0x030A), p.at(0x0308));  // low byte at $01FF
    EXPECT_EQ(p.at(0x0306), 0x00);          // RTS back to S = $0100
    EXPECT_EQ(p.at(0x0307), 0x34);          // PEA wrote $00FF
}

TEST(RomPrograms, StatusSurvivesPushesPullsAndWidthChanges) {
    Program p("status");
    p.run();
    // Hand-traced from the program: each byte is P as PHP pushed it at that checkpoint.
    const std::vector<std::uint8_t> expected = {0x65, 0x65, 0x65, 0x45, 0xE7, 0x24, 0x00, 0x40, 0x70, 0x71};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p.at(0x0200 + static_cast<std::uint32_t>(i)), expected[i]) << "checkpoint " << i;
    }
}

TEST(RomPrograms, CallStackKeeps257Of513NestedCalls) {
    Program p("calls");
    std::size_t at_bottom = 0;
    p.run([&](Program& prog) {
        if (prog.opcode() == 0x42) at_bottom = prog.cpu.call_stack.size();
    });
    EXPECT_EQ(at_bottom, 257u);
    EXPECT_TRUE(p.cpu.call_stack.empty());
    EXPECT_EQ(p.cpu.regs.s, 0x1FFF);
}

TEST(RomPrograms, MasterCyclesPerInstruction) {
    Program p("timing");
    p.bus.set_access_time(0x002100, 0x0021FF, 6);
    const std::vector<std::uint64_t> expected = {
        30,  // LDA $2100
        14,  // NOP
        16,  // LDA #$12
        24,  // STA $0010
        14,
        14,
        6 * 3 + 4,          // CLC, XCE, REP #$20
        6 * 5 + 2 + 2 + 2,  // LDA $2100, 16-bit
    };
    for (const std::uint64_t cycles : expected) {
        const std::uint64_t before = p.bus.clock;
        p.cpu.step(p.bus);
        EXPECT_EQ(p.bus.clock - before, cycles);
    }
    EXPECT_EQ(p.opcode(), 0xDB);
}

TEST(RomPrograms, InterruptsAndVectorsInBothModes) {
    Program p("interrupts");
    int waits = 0;
    bool was_waiting = false;
    p.run([&](Program& prog) {
        const bool waiting = prog.cpu.regs.run_state == RunState::WaitingForInterrupt;
        if (waiting && !was_waiting) {
            ++waits;
            if (waits == 1) {
                prog.bus.nmi_pending = true;
            } else {
                prog.bus.irq = true;
            }
        }
        was_waiting = waiting;
        if (prog.bus.memory[0x0400] != 0) {
            prog.bus.irq = false;
            prog.bus.memory[0x0400] = 0;
        }
    });
    EXPECT_EQ(waits, 3);
    // Emulation BRK and COP: flags with B set, return address past the signature byte.
    EXPECT_EQ(p.at(0x0220) & 0x30, 0x30);
    EXPECT_EQ(p.word(0x0221), p.word(0x0250));
    EXPECT_EQ(p.word(0x0225), p.word(0x0252));
    // Native BRK: flags with D, return address, program bank 0; entered with I set and D clear.
    EXPECT_EQ(p.at(0x0230) & 0x08, 0x08);
    EXPECT_EQ(p.word(0x0231), p.word(0x0254));
    EXPECT_EQ(p.at(0x0233), 0x00);
    EXPECT_EQ(p.at(0x0238) & 0x0C, 0x04);
    EXPECT_EQ(p.at(0x0239) & 0x08, 0x08);  // RTI restored D
    EXPECT_EQ(p.word(0x0234), p.word(0x0256));
    // NMI from WAI, handler once; the masked IRQ ended WAI without its handler, the unmasked once.
    EXPECT_EQ(p.at(0x0210), 1);
    EXPECT_EQ(p.at(0x0211), 1);
    EXPECT_EQ(p.at(0x0212), 1);
    EXPECT_EQ(p.at(0x0214), 1);
    EXPECT_EQ(p.at(0x0216), 1);
    EXPECT_EQ(p.cpu.nmi_count, 1u);
    EXPECT_EQ(p.cpu.irq_count, 1u);
}

}  // namespace
}  // namespace zelvo::snes::cpu
