// Properties every one of the 256 opcodes keeps in emulation mode and in the four native size
// modes, from pseudo-random register states: the register invariants hold afterwards, straight-
// line instructions advance pc by their decoded length, and the master cycles on a fixed-time bus
// are 6 per cycle plus the access time above 6 of every byte touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "zelvo/snes/cpu/flat_bus.hpp"
#include "zelvo/snes/cpu/forms.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"
#include "zelvo/snes/cpu/operand.hpp"

namespace zelvo::snes::cpu {
namespace {

// Instructions that set pc themselves (or, for the block moves, may stay on it).
bool moves_pc(Mnemonic m) {
    using enum Mnemonic;
    return mnemonic_flow(static_cast<std::uint8_t>(m)) != 0 || m == BRK || m == COP || m == MVN || m == MVP;
}

class AllOpcodes : public ::testing::TestWithParam<int> {};

TEST_P(AllOpcodes, KeepInvariantsLengthsAndMasterCycles) {
    constexpr std::uint8_t access_time = 8;
    static FlatBus bus(access_time);
    const int mode = GetParam();  // 0-3 native size modes, 4 emulation
    std::mt19937 rng(1234u + static_cast<unsigned>(mode));
    const auto byte = [&rng] { return static_cast<std::uint8_t>(rng()); };
    const auto word = [&rng] { return static_cast<std::uint16_t>(rng()); };
    for (int round = 0; round < 8; ++round) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            Cpu65816 cpu;
            Registers& r = cpu.regs;
            r.a = word();
            r.x = word();
            r.y = word();
            r.dp = round % 2 == 0 ? static_cast<std::uint16_t>(word() & 0xFF00) : word();
            r.db = byte();
            r.pb = byte();
            r.pc = word();
            r.s = word();
            r.emulation = mode == 4;
            r.p = static_cast<std::uint8_t>((byte() & 0xCF) |
                                            (mode == 4 ? 0x30 : (mode & 2 ? 0x10 : 0) | (mode & 1 ? 0x20 : 0)));
            apply_invariants(r);
            const std::uint32_t at = (static_cast<std::uint32_t>(r.pb) << 16) | r.pc;
            bus.memory[at] = static_cast<std::uint8_t>(opcode);
            for (unsigned i = 1; i <= 3; ++i) {
                bus.memory[(at & 0xFF0000) | ((at + i) & 0xFFFF)] = byte();
            }
            const std::uint8_t sm = size_mode(r);
            const std::uint16_t pc_before = r.pc;
            bus.clock = 0;
            bus.reads = bus.writes = bus.peeks = 0;

            const unsigned cycles = cpu.execute(bus);

            SCOPED_TRACE(::testing::Message() << "opcode " << opcode << " size mode " << int(sm) << " round " << round);
            EXPECT_GE(cycles, 2u);
            EXPECT_LE(cycles, 10u);
            if (r.emulation) {
                EXPECT_EQ(r.s >> 8, 1);
                EXPECT_EQ(r.p & 0x30, 0x30);
            }
            if (r.p & flag::X) {
                EXPECT_EQ(r.x >> 8, 0);
                EXPECT_EQ(r.y >> 8, 0);
            }
            if (!moves_pc(OPCODES[opcode].mnemonic)) {
                EXPECT_EQ(r.pc,
                          static_cast<std::uint16_t>(pc_before + opcode_length(sm, static_cast<std::uint8_t>(opcode))));
            }
            const std::uint64_t touched = bus.reads + bus.writes + bus.peeks;
            EXPECT_EQ(bus.clock, 6ull * cycles + (access_time - 6ull) * touched);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SizeModes, AllOpcodes, ::testing::Values(0, 1, 2, 3, 4), [](const auto& case_info) {
    return case_info.param == 4 ? std::string("emulation") : "native_size_mode_" + std::to_string(case_info.param);
});

}  // namespace
}  // namespace zelvo::snes::cpu
