// The status byte through long random runs of the push, pull, width and mode instructions,
// against a small model written from the processor's data sheet: PHP/PLP, REP/SEP, PHA/PLA,
// PHX/PLX, PHY/PLY at both widths, XCE both ways, the flag instructions and immediate loads.
// Every register is compared after every instruction, so a flag lost by one combination shows
// at the instruction that lost it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "machine.hpp"

namespace zelvo::snes::cpu {
namespace {

using testing::Machine;

struct Model {
    std::uint16_t a = 0, x = 0, y = 0, s = 0x01FF;
    std::uint8_t p = 0x34;
    bool e = true;
    std::vector<std::uint8_t> stack = std::vector<std::uint8_t>(0x10000, 0);

    bool m8() const { return (p & 0x20) != 0; }
    bool x8() const { return (p & 0x10) != 0; }
    void fix() {
        if (e) {
            p |= 0x30;
            s = static_cast<std::uint16_t>(0x0100 | (s & 0xFF));
        }
        if (x8()) {
            x &= 0xFF;
            y &= 0xFF;
        }
    }
    void push(std::uint8_t v) {
        stack[s] = v;
        s = e ? static_cast<std::uint16_t>(0x0100 | ((s - 1) & 0xFF)) : static_cast<std::uint16_t>(s - 1);
    }
    std::uint8_t pull() {
        s = e ? static_cast<std::uint16_t>(0x0100 | ((s + 1) & 0xFF)) : static_cast<std::uint16_t>(s + 1);
        return stack[s];
    }
    void nz(unsigned v, bool eight) {
        const bool n = eight ? (v & 0x80) != 0 : (v & 0x8000) != 0;
        const bool z = eight ? (v & 0xFF) == 0 : (v & 0xFFFF) == 0;
        p = static_cast<std::uint8_t>((p & ~0x82) | (n ? 0x80 : 0) | (z ? 0x02 : 0));
    }
    void push_reg(std::uint16_t v, bool eight) {
        if (!eight) push(static_cast<std::uint8_t>(v >> 8));
        push(static_cast<std::uint8_t>(v));
    }
    std::uint16_t pull_reg(bool eight) {
        unsigned v = pull();
        if (!eight) v |= static_cast<unsigned>(pull()) << 8;
        nz(v, eight);
        return static_cast<std::uint16_t>(v);
    }
};

TEST(StatusModel, RandomPushPullWidthRunsKeepEveryFlag) {
    std::mt19937 rng(20261217);
    Machine<> m;
    m.bus.record = false;
    Model model;
    m.cpu.regs.p = model.p;
    constexpr std::uint32_t code_at = 0x018000;
    m.cpu.regs.pb = 0x01;
    m.cpu.regs.pc = 0x8000;
    for (int i = 0; i < 20000; ++i) {
        const auto pick = rng() % 16;
        const auto v8 = static_cast<std::uint8_t>(rng());
        const auto v16 = static_cast<std::uint16_t>(rng());
        std::vector<std::uint8_t> bytes;
        switch (pick) {
            case 0:
                bytes = {0x08};
                model.push(model.p);
                break;  // PHP
            case 1:     // PLP
                bytes = {0x28};
                model.p = model.pull();
                break;
            case 2:
                bytes = {0xC2, v8};
                model.p = static_cast<std::uint8_t>(model.p & ~v8);
                break;  // REP
            case 3:
                bytes = {0xE2, v8};
                model.p = static_cast<std::uint8_t>(model.p | v8);
                break;  // SEP
            case 4:
                bytes = {0x48};
                model.push_reg(model.a, model.m8());
                break;  // PHA
            case 5: {   // PLA
                bytes = {0x68};
                const bool eight = model.m8();
                const std::uint16_t v = model.pull_reg(eight);
                model.a = eight ? static_cast<std::uint16_t>((model.a & 0xFF00) | v) : v;
                break;
            }
            case 6:
                bytes = {0xDA};
                model.push_reg(model.x, model.x8());
                break;  // PHX
            case 7:
                bytes = {0xFA};
                model.x = model.pull_reg(model.x8());
                break;  // PLX
            case 8:
                bytes = {0x5A};
                model.push_reg(model.y, model.x8());
                break;  // PHY
            case 9:
                bytes = {0x7A};
                model.y = model.pull_reg(model.x8());
                break;  // PLY
            case 10: {  // XCE
                bytes = {0xFB};
                const bool c = (model.p & 1) != 0;
                model.p = static_cast<std::uint8_t>((model.p & ~1) | (model.e ? 1 : 0));
                model.e = c;
                break;
            }
            case 11:
                bytes = {0xB8};
                model.p &= static_cast<std::uint8_t>(~0x40);
                break;  // CLV
            case 12:
                bytes = {0x38};
                model.p |= 0x01;
                break;  // SEC
            case 13:
                bytes = {0x18};
                model.p &= static_cast<std::uint8_t>(~0x01);
                break;  // CLC
            case 14:    // LDA #
                if (model.m8()) {
                    bytes = {0xA9, v8};
                    model.a = static_cast<std::uint16_t>((model.a & 0xFF00) | v8);
                    model.nz(v8, true);
                } else {
                    bytes = {0xA9, static_cast<std::uint8_t>(v16), static_cast<std::uint8_t>(v16 >> 8)};
                    model.a = v16;
                    model.nz(v16, false);
                }
                break;
            default:  // LDX #
                if (model.x8()) {
                    bytes = {0xA2, v8};
                    model.x = v8;
                    model.nz(v8, true);
                } else {
                    bytes = {0xA2, static_cast<std::uint8_t>(v16), static_cast<std::uint8_t>(v16 >> 8)};
                    model.x = v16;
                    model.nz(v16, false);
                }
                break;
        }
        model.fix();
        m.bus.load(code_at, bytes);
        m.cpu.regs.pc = 0x8000;
        m.cpu.execute(m.bus);
        const Registers& r = m.cpu.regs;
        ASSERT_EQ(r.p, model.p) << "step " << i << " opcode " << std::hex << int(bytes[0]);
        ASSERT_EQ(r.emulation, model.e) << "step " << i;
        ASSERT_EQ(r.s, model.s) << "step " << i;
        ASSERT_EQ(r.a, model.a) << "step " << i;
        ASSERT_EQ(r.x, model.x) << "step " << i;
        ASSERT_EQ(r.y, model.y) << "step " << i;
        ASSERT_EQ(m.bus.memory[model.s], model.stack[model.s]) << "step " << i;
    }
}

}  // namespace
}  // namespace zelvo::snes::cpu
