// The SPC700 text builder, one case per decoded family. Which operands are looked up in the I/O
// table follows the hardware's addressing: a plain direct-page byte or an absolute word can name a
// register of the I/O page; an indexed, indirect or bit-addressed operand and an immediate cannot
// be known to land there, so they stay digits.

#include <algorithm>
#include <array>
#include <string_view>

#include "zelvo/snes/disasm/hex_text.hpp"
#include "zelvo/snes/disasm/spc700.hpp"
#include "zelvo/snes/registers/catalogue.hpp"

namespace zelvo::snes::disasm {

namespace {

using apu::SpcInstruction;

// The word of the three-byte forms, first operand byte low; the decoder files jmp's word under
// other fields, so it is taken from the bytes themselves.
std::uint16_t operand_word(const SpcInstruction& ins) {
    // Low byte first: operand bytes 0x34, 0x12 give 0x1234. The shift happens in int, so the cast
    // only narrows the result back.
    return static_cast<std::uint16_t>(ins.operands[0] | (ins.operands[1] << 8));
}

// Operand shapes of the SPC700's addressing forms.
enum class Mode : std::uint8_t { Imm, IndX, IndXInc, Dp, DpX, DpY, Abs, AbsX, AbsY, IdxInd, IndIdx };

// Collects one instruction's text. Each append returns the builder, so a chained call reads in the
// order the text is printed; take() ends the chain by giving the text away.
class Builder {
public:
    explicit Builder(const SpcInstruction& ins) : ins_(ins) { out_.reserve(24); }

    Builder& text(std::string_view s) {
        out_.append(s);
        return *this;
    }
    // Digits only, with no "$" and no register lookup; the caller writes whatever stands in front,
    // such as "#$" or "[$".
    Builder& digits2(std::uint8_t v) {
        append_hex(out_, v, 2);
        return *this;
    }
    // A direct-page byte that may name a register.
    Builder& dp(std::uint8_t v) {
        // The sigil is written before the lookup, so names and digits both carry it. The byte
        // widens to a page-zero address: 0xF2 is looked up as $00F2, whatever page the direct page
        // is on.
        out_.push_back('$');
        if (const auto* reg = apu::io_register(v)) {
            out_.append(reg->name);
        } else {
            append_hex(out_, v, 2);
        }
        return *this;
    }
    // A word that may name a register: absolute operands and branch destinations.
    Builder& word(std::uint16_t v) {
        // The full word is looked up, so $00F2 prints as a register name while $01F2 prints as
        // four digits. A branch destination inside the I/O page is named the same way.
        out_.push_back('$');
        if (const auto* reg = apu::io_register(v)) {
            out_.append(reg->name);
        } else {
            append_hex(out_, v, 4);
        }
        return *this;
    }
    // append_decimal writes at most two digits, so v must stay below 100.
    Builder& number(unsigned v) {
        append_decimal(out_, v);
        return *this;
    }
    // For the carry bit operations, whose word packs a bit number above a 13-bit address. It is
    // not a plain address, so it is never looked up as a register.
    Builder& raw_word(std::uint16_t v) {
        out_.push_back('$');
        append_hex(out_, v, 4);
        return *this;
    }
    // Writes the operand that starts at the first operand byte. Instructions with a second
    // operand, such as memory to memory moves, place their bytes themselves through dp() and
    // digits2().
    Builder& mode(Mode m) {
        const std::uint8_t b = ins_.operands[0];
        switch (m) {
            case Mode::Imm: return text("#$").digits2(b);
            case Mode::IndX: return text("(x)");
            case Mode::IndXInc: return text("(x)+");
            case Mode::Dp: return dp(b);
            case Mode::DpX: return text("$").digits2(b).text(",x");
            case Mode::DpY: return text("$").digits2(b).text(",y");
            case Mode::Abs: return word(operand_word(ins_));
            // An absolute base is still looked up when an index follows, so it can print as a
            // register name plus ",x". The indexed direct-page forms print digits.
            case Mode::AbsX: return word(operand_word(ins_)).text(",x");
            case Mode::AbsY: return word(operand_word(ins_)).text(",y");
            case Mode::IdxInd: return text("[$").digits2(b).text("+x]");
            case Mode::IndIdx: return text("[$").digits2(b).text("]+y");
        }
        return *this;
    }
    // Destination of a branch whose displacement is operand byte `index`.
    Builder& relative(std::uint16_t address, unsigned index) {
        // The displacement is signed and counts from the next instruction: at $0200 with length 2,
        // byte 0xFE is -2 and gives $0200. The sum is cut to 16 bits, so it wraps at the ends of
        // the address space.
        const auto displacement = static_cast<std::int8_t>(ins_.operands[index]);
        return word(static_cast<std::uint16_t>(address + ins_.length + displacement));
    }
    // Moves the buffer out, so this must be the last call on the builder.
    std::string take() { return std::move(out_); }

private:
    // Held by reference: the instruction must outlive the builder.
    const SpcInstruction& ins_;
    std::string out_;
};

struct RegMode {
    std::string_view reg;
    Mode mode;
};

// Load and store forms in the decoder's select order.
constexpr std::array<RegMode, 18> load_forms{{
    {"a", Mode::Imm},
    {"a", Mode::IndX},
    {"a", Mode::IndXInc},
    {"a", Mode::Dp},
    {"a", Mode::DpX},
    {"a", Mode::Abs},
    {"a", Mode::AbsX},
    {"a", Mode::AbsY},
    {"a", Mode::IdxInd},
    {"a", Mode::IndIdx},
    {"x", Mode::Imm},
    {"x", Mode::Dp},
    {"x", Mode::DpY},
    {"x", Mode::Abs},
    {"y", Mode::Imm},
    {"y", Mode::Dp},
    {"y", Mode::DpX},
    {"y", Mode::Abs},
}};
// Stores have no immediate forms, so the numbering differs from the loads: select 2 is "(x)+" in
// load_forms but a direct-page byte here.
constexpr std::array<RegMode, 15> store_forms{{
    {"a", Mode::IndX},
    {"a", Mode::IndXInc},
    {"a", Mode::Dp},
    {"a", Mode::DpX},
    {"a", Mode::Abs},
    {"a", Mode::AbsX},
    {"a", Mode::AbsY},
    {"a", Mode::IdxInd},
    {"a", Mode::IndIdx},
    {"x", Mode::Dp},
    {"x", Mode::DpY},
    {"x", Mode::Abs},
    {"y", Mode::Dp},
    {"y", Mode::DpX},
    {"y", Mode::Abs},
}};
// The nine forms with the accumulator as destination, which open each block of twelve ALU selects.
// The other three of a block have no entry here and are written out in alu().
constexpr std::array<Mode, 9> alu_modes{Mode::Imm,  Mode::IndX, Mode::Dp,     Mode::DpX,   Mode::Abs,
                                        Mode::AbsX, Mode::AbsY, Mode::IdxInd, Mode::IndIdx};
constexpr std::array<std::string_view, 6> transfers{"mov a, x", "mov a, y",  "mov x, a",
                                                    "mov y, a", "mov x, sp", "mov sp, x"};
// "movw" stands twice because variant 0 loads ya and variant 1 stores it; spc700_text picks the
// operand order from the variant.
constexpr std::array<std::string_view, 7> word_ops{"movw", "movw", "incw", "decw", "addw", "subw", "cmpw"};
constexpr std::array<std::string_view, 5> shifts{"asl", "lsr", "rol", "ror", "xcn"};
constexpr std::array<Mode, 4> shift_modes{Mode::Dp, Mode::Dp, Mode::DpX, Mode::Abs};  // [0] is the accumulator
constexpr std::array<std::string_view, 6> register_steps{"inc a", "inc x", "inc y", "dec a", "dec x", "dec y"};
constexpr std::array<Mode, 3> memory_step_modes{Mode::Dp, Mode::DpX, Mode::Abs};
constexpr std::array<std::string_view, 9> branches{"bra", "beq", "bne", "bcs", "bcc", "bvs", "bvc", "bmi", "bpl"};
constexpr std::array<std::string_view, 8> flags{"clrc", "setc", "notc", "clrv", "clrp", "setp", "ei", "di"};
// Indexed by the distance from PopA, so the order must match the decoder's enumerators from PopA
// to PushY.
constexpr std::array<std::string_view, 8> stack_ops{"pop a",  "pop psw",  "pop x",  "pop y",
                                                    "push a", "push psw", "push x", "push y"};

// ALU select bases: or, and, eor, cmp (then cmp x / cmp y at 48), adc, sbc.
std::string_view alu_mnemonic(unsigned select) {
    // Each operation spans twelve selects except cmp, which spans eighteen (36 to 53) because its
    // x and y forms are filed with it. That is why adc starts at 54.
    if (select < 12) return "or";
    if (select < 24) return "and";
    if (select < 36) return "eor";
    if (select < 54) return "cmp";
    if (select < 66) return "adc";
    return "sbc";
}

void alu(Builder& b, const SpcInstruction& ins) {
    const unsigned select = ins.select;
    const std::uint8_t first = ins.operands[0];
    const std::uint8_t second = ins.operands[1];
    b.text(alu_mnemonic(select)).text(" ");
    // Three modes for x, then the same three for y: select 52 gives n = 4, so "cmp y, " with a
    // direct-page operand.
    if (select >= 48 && select < 54) {
        const unsigned n = select - 48;
        constexpr std::array<Mode, 3> modes{Mode::Imm, Mode::Dp, Mode::Abs};
        b.text(n < 3 ? "x, " : "y, ").mode(modes[n % 3]);
        return;
    }
    // The six cmp x and cmp y selects break the step of twelve, so later selects count from 54.
    // Select 60 gives form 6, "adc a, " with an absolute word indexed by y.
    const unsigned form = select < 48 ? select % 12 : (select - 54) % 12;
    switch (form) {
        case 9: b.text("(x), (y)"); return;
        // The destination is the second byte and is written first.
        case 10: b.dp(second).text(", ").dp(first); return;
        // The immediate is encoded before the destination: bytes 0x05, 0x20 at select 11 print as
        // "or $20, #$05".
        case 11: b.dp(second).text(", #$").digits2(first); return;
        default: b.text("a, ").mode(alu_modes[form]); return;
    }
}

void bit_operation(Builder& b, const SpcInstruction& ins) {
    const unsigned select = ins.select;
    // Eight selects per operation, one for each bit: select 10 is clr1 on bit 2. The address stays
    // digits here.
    if (select < 16) {
        b.text(select < 8 ? "set1 $" : "clr1 $").digits2(ins.operands[0]).text(".").number(select & 7);
        return;
    }
    // tset1 and tclr1 take a plain absolute address, which may name a register; the others take
    // the packed address and bit word and print it raw.
    switch (select) {
        case 16: b.text("tset1 ").word(operand_word(ins)); return;
        case 17: b.text("tclr1 ").word(operand_word(ins)); return;
        case 18: b.text("or1 c, ").raw_word(operand_word(ins)); return;
        case 19: b.text("or1 c, /").raw_word(operand_word(ins)); return;
        case 20: b.text("and1 c, ").raw_word(operand_word(ins)); return;
        case 21: b.text("and1 c, /").raw_word(operand_word(ins)); return;
        case 22: b.text("eor1 c, ").raw_word(operand_word(ins)); return;
        case 23: b.text("mov1 c, ").raw_word(operand_word(ins)); return;
        case 24: b.text("mov1 ").raw_word(operand_word(ins)).text(", c"); return;
        default: b.text("not1 ").raw_word(operand_word(ins)); return;
    }
}

}  // namespace

// Picks the wording by family, then by variant or select. The modulo on table lookups keeps an
// unexpected number inside the table. The address matters only to branch destinations, and a
// family without a case gives an empty text.
std::string spc700_text(const apu::SpcInstruction& ins, std::uint16_t address) {
    using namespace apu;
    Builder b(ins);
    const unsigned v = ins.variant;
    const unsigned select = ins.select;
    switch (ins.op) {
        case MovLoad: {
            const RegMode f = load_forms[select % load_forms.size()];
            b.text("mov ").text(f.reg).text(", ").mode(f.mode);
            break;
        }
        case MovStore: {
            const RegMode f = store_forms[select % store_forms.size()];
            b.text("mov ").mode(f.mode).text(", ").text(f.reg);
            break;
        }
        case Transfer: b.text(transfers[v % transfers.size()]); break;
        case MovMem:
            // Destination (second byte) first, then the source or the immediate (first byte).
            b.text("mov ").dp(ins.operands[1]).text(", ");
            // Variant 0 copies from another direct-page byte; other variants store an immediate.
            if (v == 0) {
                b.dp(ins.operands[0]);
            } else {
                b.text("#$").digits2(ins.operands[0]);
            }
            break;
        case Word:
            b.text(word_ops[v % word_ops.size()]).text(" ");
            // Variants 0 and 4 to 6 (load, addw, subw, cmpw) have ya on the left, variant 1 stores
            // ya, and incw and decw take the memory word alone.
            if (v == 0 || v >= 4) {
                b.text("ya, ").dp(ins.operands[0]);
            } else if (v == 1) {
                b.dp(ins.operands[0]).text(", ya");
            } else {
                b.dp(ins.operands[0]);
            }
            break;
        case Alu: alu(b, ins); break;
        case MulDiv: b.text(v == 0 ? "mul ya" : "div ya, x"); break;
        case Decimal: b.text(v == 0 ? "daa a" : "das a"); break;
        case Shift: {
            // Four selects per operation: select 9 is 9 / 4 = 2, "rol", in mode 1, a direct-page
            // byte. The clamp sends everything from 16 up to "xcn".
            b.text(shifts[std::min<unsigned>(select / 4, 4)]);
            // Remainder 0 is the accumulator form. xcn has no other form, so it takes "a" whatever
            // its remainder.
            if (select % 4 == 0 || select >= 16) {
                b.text(" a");
            } else {
                b.text(" ").mode(shift_modes[select % 4]);
            }
            break;
        }
        case IncDecReg: b.text(register_steps[v % register_steps.size()]); break;
        case IncDecMem: b.text(select < 3 ? "inc " : "dec ").mode(memory_step_modes[select % 3]); break;
        case Branch: b.text(branches[v % branches.size()]).text(" ").relative(address, 0); break;
        case TestBranch:
            // Variants 0 to 15 hold the operation and the bit: 9 is bbc on bit 1. The displacement
            // is operand byte 1 because the tested address comes first.
            if (v < 16) {
                b.text(v < 8 ? "bbs $" : "bbc $").digits2(ins.operands[0]).text(".").number(v & 7).text(", ");
                b.relative(address, 1);
            } else if (v == 16) {
                b.text("cbne ").dp(ins.operands[0]).text(", ").relative(address, 1);
            } else if (v == 17) {
                b.text("cbne $").digits2(ins.operands[0]).text(",x, ").relative(address, 1);
            } else if (v == 18) {
                b.text("dbnz ").dp(ins.operands[0]).text(", ").relative(address, 1);
            } else {
                // No address byte precedes the displacement here, so it is operand byte 0.
                b.text("dbnz y, ").relative(address, 0);
            }
            break;
        case Call:
            if (select == 0) {
                b.text("call ").word(operand_word(ins));
            } else if (select == 1) {
                // The page byte as written, not the $FFxx address it calls.
                b.text("pcall $").digits2(ins.operands[0]);
            } else {
                // Selects 0 and 1 are call and pcall, so the table calls start at 2: select 5 is
                // "tcall 3".
                b.text("tcall ").number(select - 2);
            }
            break;
        case Return: b.text(v == 0 ? "ret" : "reti"); break;
        case Flag: b.text(flags[v % flags.size()]); break;
        case Bit: bit_operation(b, ins); break;
        case Sleep: b.text(v == 0 ? "sleep" : "stop"); break;
        case Brk: b.text("brk"); break;
        case Jmp: b.text("jmp ").word(operand_word(ins)); break;
        case JmpIndexed: b.text("jmp [").word(operand_word(ins)).text("+x]"); break;
        case Nop: b.text("nop"); break;
        default:
            // The range check keeps the index from going below zero; it relies on PopA to PushY
            // being consecutive.
            if (ins.op >= PopA && ins.op <= PushY) b.text(stack_ops[ins.op - PopA]);
            break;
    }
    return b.take();
}

// Returns a copy of the name, so the result does not depend on the register table.
std::optional<std::string> spc700_io_name(std::uint16_t value) {
    if (const auto* reg = apu::io_register(value)) return std::string(reg->name);
    return std::nullopt;
}

}  // namespace zelvo::snes::disasm
