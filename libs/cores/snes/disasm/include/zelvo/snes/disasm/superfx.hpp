#pragma once
// The SuperFX (GSU) disassembler: the 96 instruction forms of the eight prefix states (ALT1, ALT2
// and the B flag of "with"), their texts, and the listing that carries the prefix state from line
// to line, starting from the GSU's live status register. Memory is read only through the GSU's
// side-effect-free peek. Linked by the debugger's build only.

#include <cstdint>
#include <vector>

#include "zelvo/models/debugger/disasm.hpp"
#include "zelvo/models/debugger/tokenize.hpp"
#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/cpu/disasm.hpp"
#include "zelvo/snes/superfx/superfx.hpp"

namespace zelvo::snes::superfx {

// The mnemonic identity of a form: forms that differ only in operand kind (add rN, add #N) share
// one; jmp r8 to r13, ljmp r8 to r13 and link #1 to #4 are each their own.
enum class Operation : std::uint8_t {
    Stop,
    Nop,
    Cache,
    Lsr,
    Rol,
    Bra,
    Bge,
    Blt,
    Bne,
    Beq,
    Bpl,
    Bmi,
    Bcc,
    Bcs,
    Bvc,
    Bvs,
    To,
    With,
    Stw,
    Stb,
    Loop,
    Alt1,
    Alt2,
    Alt3,
    Ldw,
    Ldb,
    Plot,
    Rpix,
    Swap,
    Color,
    Cmode,
    Not,
    Add,
    Adc,
    Sub,
    Sbc,
    Cmp,
    Merge,
    And,
    Bic,
    Mult,
    Umult,
    Sbk,
    Link1,
    Link2,
    Link3,
    Link4,
    Sex,
    Asr,
    Div2,
    Ror,
    JmpR8,
    JmpR9,
    JmpR10,
    JmpR11,
    JmpR12,
    JmpR13,
    LjmpR8,
    LjmpR9,
    LjmpR10,
    LjmpR11,
    LjmpR12,
    LjmpR13,
    Lob,
    Fmult,
    Lmult,
    Ibt,
    Lms,
    Sms,
    From,
    Hib,
    Or,
    Xor,
    Inc,
    Getc,
    Ramb,
    Romb,
    Dec,
    Getb,
    Getbh,
    Getbl,
    Getbs,
    Iwt,
    Lm,
    Sm,
    Move,
    Moves,
};
inline constexpr unsigned operation_count = 87;

// The semantic tag of a form (at most one each).
enum class FormTag : std::uint8_t {
    None,
    Alu,
    PrefixAlt,
    Shift,
    Branches,
    Bitmap,
    RegStep,
    MulDiv,
    PrefixReg,
    RomRead,
    ByteOps,
    LoadImm,
    Jump,
    LoadRam,
    Call,
    LoopCtl,
    MoveReg,
    Bank,
    StoreRam,
    Halt,
};

// A form number, 1 to 96.
using Form = std::uint16_t;
inline constexpr unsigned form_count = 96;

// The prefix state index: ALT1 + 2 × ALT2 + 4 × B.
constexpr unsigned state_index(bool alt1, bool alt2, bool b) noexcept {
    return (alt1 ? 1u : 0u) | (alt2 ? 2u : 0u) | (b ? 4u : 0u);
}

// The form of an opcode in a prefix state (0 to 7), from the interpreter's own decode tables.
Form form_of(std::uint8_t opcode, unsigned state) noexcept;
Operation operation_of(Form form) noexcept;
FormTag tag_of(Form form) noexcept;

// The GSU's address space as the disassembler reads it: ROM and Game Pak RAM through the GSU's
// map, 0 outside it.
struct GsuBus {
    const cartridge::SnesCartridge& cart;
    std::uint8_t peek(std::uint8_t bank, std::uint16_t offset) const noexcept { return gsu_peek(cart, bank, offset); }
};

using InstructionText = cpu::disasm::InstructionText;

namespace opcode_text {
// One builder per form: the text and the length (1 to 3) of the instruction at bank:offset, operand
// bytes read from the bus at offset + 1 and + 2 (wrapping within the bank).
using Builder = InstructionText (*)(std::uint8_t opcode, const GsuBus& bus, std::uint8_t bank, std::uint16_t offset);
Builder builder(Form form) noexcept;
}  // namespace opcode_text

// The line's flow: Jump for the forms tagged jump, Branch for the branches and loop, Return for
// stop, otherwise None.
models::debugger::FlowKind flow_class(Operation operation, Form form) noexcept;

// The colour class of the mnemonic.
models::debugger::TokenKind mnemonic_kind(Operation operation, Form form) noexcept;

// Registers r0 to r15; nothing is a symbol.
const models::debugger::TokenizerConfig& tokenizer_config() noexcept;

// `count` lines from bank:offset of `start` (bits 16-23 and 0-15), the first decoded with the
// prefixes of `sfr` (ALT1 bit 8, ALT2 bit 9, B bit 12); offsets wrap within the bank.
std::vector<models::debugger::DisasmLine> disassemble(const cartridge::SnesCartridge& cart, std::uint16_t sfr,
                                                      std::uint32_t start, std::uint64_t count);
// The same from the GSU's live status register; the GSU is not changed.
std::vector<models::debugger::DisasmLine> disassemble(const SuperFx& gsu, const cartridge::SnesCartridge& cart,
                                                      std::uint32_t start, std::uint64_t count);

}  // namespace zelvo::snes::superfx
