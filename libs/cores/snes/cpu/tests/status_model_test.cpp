// The status byte through long random runs of the push, pull, width and mode instructions,
// against a small model written from the processor's data sheet: PHP/PLP, REP/SEP, PHA/PLA,
// PHX/PLX, PHY/PLY at both widths, XCE both ways, the flag instructions and immediate loads;
// NMI and IRQ entry and RTI in both modes; BIT (immediate, absolute, absolute indexed) and binary
// ADC/SBC at both widths, their flags from signed and unsigned arithmetic. Every register is
// compared after every instruction, so a flag lost by one combination shows at the instruction
// that lost it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "machine.hpp"

namespace zelvo::snes::cpu {
namespace {

using testing::Machine;

// Keeps a second, plain-integer copy of the processor's registers and stack, and moves it in step
// with the real interpreter. Each loop pass picks an operation at random, encodes it into bytes
// and applies the same effect to the model. It then lets fix() enforce the mode rules and runs the
// bytes, or an interrupt entry, on the CPU. The model's stack is separate from bus memory, so the
// two sides share no state and meet only in the assertions. Both start each pass at the same pc
// and bank, which the loop restores after checking them.
struct Model {
    std::uint16_t a = 0, x = 0, y = 0, s = 0x01FF, pc = 0x8000;
    std::uint8_t pb = 0x01;
    std::uint8_t p = 0x34;
    bool e = true;
    // One byte for every 16-bit value of s, so native-mode wraparound at either end still indexes
    // inside the vector.
    std::vector<std::uint8_t> stack = std::vector<std::uint8_t>(0x10000, 0);

    bool m8() const { return (p & 0x20) != 0; }
    bool x8() const { return (p & 0x10) != 0; }
    // Restores what the mode and width bits force on the registers; the operations themselves
    // don't do it. Emulation mode holds bits 0x30 set and S in page 1, so S = 0x1FF3 becomes
    // 0x01F3. An 8-bit index width drops the high bytes of X and Y for good: 0x1234 becomes
    // 0x0034, and widening later doesn't bring 0x12 back. The high byte of A is left alone.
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
    // Stores first, then decrements, so s names the next free slot. In emulation mode only the low
    // byte counts: from 0x0100 it goes to 0x01FF, not 0x00FF.
    void push(std::uint8_t v) {
        stack[s] = v;
        s = e ? static_cast<std::uint16_t>(0x0100 | ((s - 1) & 0xFF)) : static_cast<std::uint16_t>(s - 1);
    }
    std::uint8_t pull() {
        s = e ? static_cast<std::uint16_t>(0x0100 | ((s + 1) & 0xFF)) : static_cast<std::uint16_t>(s + 1);
        return stack[s];
    }
    // The caller passes the width because it differs by register: bit 0x20 of P rules A, bit 0x10
    // rules X and Y.
    void nz(unsigned v, bool eight) {
        const bool n = eight ? (v & 0x80) != 0 : (v & 0x8000) != 0;
        const bool z = eight ? (v & 0xFF) == 0 : (v & 0xFFFF) == 0;
        p = static_cast<std::uint8_t>((p & ~0x82) | (n ? 0x80 : 0) | (z ? 0x02 : 0));
    }
    // The high byte goes first, so the low byte ends at the lower address and pull_reg can read it
    // back first.
    void push_reg(std::uint16_t v, bool eight) {
        if (!eight) push(static_cast<std::uint8_t>(v >> 8));
        push(static_cast<std::uint8_t>(v));
    }
    // Binary ADC (and SBC through the complement): carry from the unsigned sum, overflow when the
    // signed sum leaves the signed range of the width.
    void add(unsigned v, bool subtract) {
        const bool eight = m8();
        const unsigned mask = eight ? 0xFF : 0xFFFF;
        const int c = p & 1;
        const unsigned ua = a & mask;
        const unsigned uv = v & mask;
        const auto sgn = [eight](unsigned u) { return eight ? int(std::int8_t(u)) : int(std::int16_t(u)); };
        // Two sums are kept because carry and overflow ask different questions. With 8-bit A =
        // 0x7F plus 0x01 and carry clear, the unsigned sum 128 fits in 0xFF, so no carry, while
        // the signed sum 128 exceeds 127, so overflow is set.
        long wide_sum;
        int signed_sum;
        if (subtract) {
            // A clear carry means a borrow, so it takes one more away. 0x00 - 0x01 with carry set
            // gives -1: carry ends clear and the masked result is 0xFF.
            wide_sum = long(ua) - long(uv) - (1 - c);
            signed_sum = sgn(ua) - sgn(uv) - (1 - c);
        } else {
            wide_sum = long(ua) + long(uv) + c;
            signed_sum = sgn(ua) + sgn(uv) + c;
        }
        const bool carry = subtract ? wide_sum >= 0 : wide_sum > long(mask);
        const bool overflow =
            eight ? (signed_sum < -128 || signed_sum > 127) : (signed_sum < -32768 || signed_sum > 32767);
        const unsigned r = static_cast<unsigned>(wide_sum) & mask;
        // An 8-bit result replaces only the low byte; the high byte of A survives.
        a = eight ? static_cast<std::uint16_t>((a & 0xFF00) | r) : static_cast<std::uint16_t>(r);
        p = static_cast<std::uint8_t>((p & ~0x41) | (carry ? 1 : 0) | (overflow ? 0x40 : 0));
        nz(r, eight);
    }
    void bit(unsigned v, bool immediate) {
        const bool eight = m8();
        const unsigned mask = eight ? 0xFF : 0xFFFF;
        // Zero comes from A AND the operand, while N and V below come from the operand alone,
        // whatever A holds.
        p = static_cast<std::uint8_t>((p & ~0x02) | ((a & v & mask) == 0 ? 0x02 : 0));
        if (immediate) return;
        // Shifting an 8-bit operand up lets one expression serve both widths: 0x40 becomes 0x4000,
        // and its bit 14 lands on V.
        const unsigned top = eight ? v << 8 : v;  // bits 15 and 14 of the aligned value
        p = static_cast<std::uint8_t>((p & ~0xC0) | ((top >> 8) & 0xC0));
    }
    // NMI or IRQ entry: the break bit is pushed clear in emulation mode.
    void interrupt(std::uint16_t handler) {
        if (!e) push(pb);
        push(static_cast<std::uint8_t>(pc >> 8));
        push(static_cast<std::uint8_t>(pc));
        push(e ? static_cast<std::uint8_t>(p & ~0x10) : p);
        p = static_cast<std::uint8_t>((p | 0x04) & ~0x08);
        pb = 0;
        pc = handler;
    }
    // Pulls in the reverse order of interrupt(). The mode, not the pulled P, decides whether a
    // bank byte follows.
    void rti() {
        p = pull();
        pc = pull();
        pc = static_cast<std::uint16_t>(pc | (pull() << 8));
        if (!e) pb = pull();
    }
    std::uint16_t pull_reg(bool eight) {
        unsigned v = pull();
        if (!eight) v |= static_cast<unsigned>(pull()) << 8;
        nz(v, eight);
        return static_cast<std::uint16_t>(v);
    }
};

TEST(StatusModel, RandomPushPullWidthRunsKeepEveryFlag) {
    // A fixed seed makes each run the same, so the step number in a failure message leads back to
    // the same instruction.
    std::mt19937 rng(20261217);
    Machine<> m;
    // The loop calls the CPU directly instead of through exec(), which is what clears the access
    // log.
    m.bus.record = false;
    Model model;
    m.cpu.regs.p = model.p;
    // Bank 1 keeps the instruction bytes out of bank 0, where the stack lives.
    constexpr std::uint32_t code_at = 0x018000;
    m.cpu.regs.pb = 0x01;
    m.cpu.regs.pc = 0x8000;
    for (int i = 0; i < 20000; ++i) {
        // Values 0 to 21; 15 has no label of its own and falls to the default, LDX.
        const auto pick = rng() % 22;
        const auto v8 = static_cast<std::uint8_t>(rng());
        const auto v16 = static_cast<std::uint16_t>(rng());
        // Left empty by the interrupt cases, which is how the code after the switch tells them
        // from instructions.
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
                // In emulation mode fix() puts bits 0x30 back, so a REP can't widen the registers
                // there.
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
                // With A = 0x1234, pulling 0x56 at 8 bits gives 0x1256.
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
                // Carry and the mode flag trade places. Entering emulation, fix() then narrows the
                // registers and S; leaving it, bits 0x30 stay set, so the widths remain 8-bit
                // until something clears them.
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
                // The operand length must follow the model's current width, because the expected
                // pc is taken from the byte count.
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
            case 16:    // ADC #
            case 17: {  // SBC #
                // SEP, PLP and RTI can all set D with random bits, and add() models binary
                // arithmetic only.
                if (model.p & 0x08) {
                    bytes = {0xD8};  // CLD: decimal results are the suites' and the vectors' part
                    model.p &= static_cast<std::uint8_t>(~0x08);
                    break;
                }
                const std::uint8_t op = pick == 16 ? 0x69 : 0xE9;
                bytes = model.m8() ? std::vector<std::uint8_t>{op, v8}
                                   : std::vector<std::uint8_t>{op, static_cast<std::uint8_t>(v16),
                                                               static_cast<std::uint8_t>(v16 >> 8)};
                model.add(model.m8() ? v8 : v16, pick == 17);
                break;
            }
            case 18: {  // BIT #, BIT abs, BIT abs,X (data bank 0, operand $4000 out of the stack's way)
                const auto form = rng() % 3;
                if (form == 0) {
                    bytes = model.m8() ? std::vector<std::uint8_t>{0x89, v8}
                                       : std::vector<std::uint8_t>{0x89, static_cast<std::uint8_t>(v16),
                                                                   static_cast<std::uint8_t>(v16 >> 8)};
                    model.bit(model.m8() ? v8 : v16, true);
                    break;
                }
                // The index is added without wrapping at the bank end: X = 0xFFFF gives 0x13FFF,
                // in bank 1 but still below the code at 0x018000.
                const std::uint32_t at = 0x4000u + (form == 2 ? model.x : 0u);
                m.bus.memory[at] = static_cast<std::uint8_t>(v16);
                m.bus.memory[at + 1] = static_cast<std::uint8_t>(v16 >> 8);
                bytes = {static_cast<std::uint8_t>(form == 1 ? 0x2C : 0x3C), 0x00, 0x40};
                model.bit(model.m8() ? (v16 & 0xFF) : v16, false);
                break;
            }
            case 19:  // NMI or IRQ entry between instructions
            case 20: {
                const bool nmi = pick == 19;
                const std::uint16_t vec = model.e ? (nmi ? 0xFFFA : 0xFFFE) : (nmi ? 0xFFEA : 0xFFEE);
                // A random target from 0x9000 to 0x9FFF, never the 0x8000 where instructions
                // start.
                const std::uint16_t handler = static_cast<std::uint16_t>(0x9000 + (rng() & 0x0FFF));
                m.bus.memory[vec] = static_cast<std::uint8_t>(handler);
                m.bus.memory[vec + 1] = static_cast<std::uint8_t>(handler >> 8);
                model.interrupt(handler);
                break;
            }
            case 21:
                bytes = {0x40};  // RTI
                // This pulls whatever lies on the stack, often not an interrupt frame, so P, pc
                // and the native bank may take arbitrary values.
                model.rti();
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
        // Must run before the comparison, since the cases above may leave P, S or the index
        // registers in a state the mode forbids.
        model.fix();
        if (bytes.empty()) {
            // Neither interrupt() nor fix() changes e, so this picks the same vector that the case
            // filled in.
            m.cpu.interrupt(m.bus, model.e ? (pick == 19 ? 0xFFFA : 0xFFFE) : (pick == 19 ? 0xFFEA : 0xFFEE));
        } else {
            m.bus.load(code_at, bytes);
            m.cpu.execute(m.bus);
            // RTI has already set pc from the stack; the other instructions here run straight on,
            // to 0x8001, 0x8002 or 0x8003.
            if (bytes[0] != 0x40) model.pc = static_cast<std::uint16_t>(0x8000 + bytes.size());
        }
        const Registers& r = m.cpu.regs;
        // pc and pb are checked first because the lines below overwrite them on both sides.
        ASSERT_EQ(r.pc, model.pc) << "step " << i;
        ASSERT_EQ(r.pb, model.pb) << "step " << i;
        // Every instruction runs from $01:8000: the return address the next entry pushes.
        m.cpu.regs.pc = 0x8000;
        m.cpu.regs.pb = 0x01;
        model.pc = 0x8000;
        model.pb = 0x01;
        ASSERT_EQ(r.p, model.p) << "step " << i << " opcode " << std::hex << (bytes.empty() ? -1 : int(bytes[0]));
        ASSERT_EQ(r.emulation, model.e) << "step " << i;
        ASSERT_EQ(r.s, model.s) << "step " << i;
        ASSERT_EQ(r.a, model.a) << "step " << i;
        ASSERT_EQ(r.x, model.x) << "step " << i;
        ASSERT_EQ(r.y, model.y) << "step " << i;
        // S names the free slot, so after a pull this is the last byte pulled. Bytes just pushed
        // lie above it and are compared through the registers when a later pull reads them.
        ASSERT_EQ(m.bus.memory[model.s], model.stack[model.s]) << "step " << i;
    }
}

}  // namespace
}  // namespace zelvo::snes::cpu
