// The 65C816 instruction set as constant data: mnemonics, addressing modes, the opcode matrix,
// the instruction forms ordered by (mnemonic, mode), their semantic tags and the flow classes the
// disassembler colours by. The interpreter decodes through the same tables.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Hot decode and timing helpers are forced inline into each opcode's function.
#if defined(__GNUC__)
#define ZELVO_CPU_INLINE inline __attribute__((always_inline))
#else
#define ZELVO_CPU_INLINE inline
#endif

namespace zelvo::snes::cpu {

// The 92 mnemonics, numbered alphabetically from 1 (0 means none).
enum class Mnemonic : std::uint8_t {
    None = 0,
    ADC,
    AND,
    ASL,
    BCC,
    BCS,
    BEQ,
    BIT,
    BMI,
    BNE,
    BPL,
    BRA,
    BRK,
    BRL,
    BVC,
    BVS,
    CLC,
    CLD,
    CLI,
    CLV,
    CMP,
    COP,
    CPX,
    CPY,
    DEC,
    DEX,
    DEY,
    EOR,
    INC,
    INX,
    INY,
    JML,
    JMP,
    JSL,
    JSR,
    LDA,
    LDX,
    LDY,
    LSR,
    MVN,
    MVP,
    NOP,
    ORA,
    PEA,
    PEI,
    PER,
    PHA,
    PHB,
    PHD,
    PHK,
    PHP,
    PHX,
    PHY,
    PLA,
    PLB,
    PLD,
    PLP,
    PLX,
    PLY,
    REP,
    ROL,
    ROR,
    RTI,
    RTL,
    RTS,
    SBC,
    SEC,
    SED,
    SEI,
    SEP,
    STA,
    STP,
    STX,
    STY,
    STZ,
    TAX,
    TAY,
    TCD,
    TCS,
    TDC,
    TRB,
    TSB,
    TSC,
    TSX,
    TXA,
    TXS,
    TXY,
    TYA,
    TYX,
    WAI,
    WDM,
    XBA,
    XCE,
};
inline constexpr std::size_t MNEMONIC_COUNT = 92;

enum class AddressingMode : std::uint8_t {
    Implied = 0,
    Accumulator = 1,
    AbsoluteLong = 2,
    Absolute = 3,
    AbsoluteX = 4,
    AbsoluteY = 5,
    AbsoluteLongX = 6,
    BlockMove = 7,
    Direct = 8,
    DirectX = 9,
    DirectY = 10,
    AbsoluteIndirectLong = 11,
    AbsoluteIndexedIndirect = 12,
    DirectIndirectLong = 13,
    DirectIndirectLongY = 14,
    DirectIndirect = 15,
    DirectIndexedIndirect = 16,
    DirectIndirectY = 17,
    ImmediateM = 18,
    ImmediateX = 19,
    AbsoluteIndirect = 20,
    StackRelativeIndirectY = 21,
    Relative = 22,
    RelativeLong = 23,
    StackRelative = 24,
};
inline constexpr std::size_t ADDRESSING_MODE_COUNT = 25;

// Operand bytes of each mode; the immediate modes list their 8-bit size, and Implied excludes the
// signature / mask byte of BRK, COP, WDM, REP and SEP (see operand_bytes).
inline constexpr std::array<std::uint8_t, ADDRESSING_MODE_COUNT> MODE_OPERAND_BYTES{
    0, 0, 3, 2, 2, 2, 3, 2, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 2, 1};

// Lower-case mnemonic texts by id (index 0 is empty).
inline constexpr std::array<std::string_view, MNEMONIC_COUNT + 1> MNEMONIC_TEXTS{
    "",    "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl", "bra", "brk", "brl", "bvc", "bvs",
    "clc", "cld", "cli", "clv", "cmp", "cop", "cpx", "cpy", "dec", "dex", "dey", "eor", "inc", "inx", "iny", "jml",
    "jmp", "jsl", "jsr", "lda", "ldx", "ldy", "lsr", "mvn", "mvp", "nop", "ora", "pea", "pei", "per", "pha", "phb",
    "phd", "phk", "php", "phx", "phy", "pla", "plb", "pld", "plp", "plx", "ply", "rep", "rol", "ror", "rti", "rtl",
    "rts", "sbc", "sec", "sed", "sei", "sep", "sta", "stp", "stx", "sty", "stz", "tax", "tay", "tcd", "tcs", "tdc",
    "trb", "tsb", "tsc", "tsx", "txa", "txs", "txy", "tya", "tyx", "wai", "wdm", "xba", "xce"};

struct OpcodeEntry {
    Mnemonic mnemonic;
    AddressingMode mode;
};

namespace opcode_matrix_detail {
using enum Mnemonic;
inline constexpr AddressingMode Imp = AddressingMode::Implied, Acc = AddressingMode::Accumulator,
                                Al = AddressingMode::AbsoluteLong, Abs = AddressingMode::Absolute,
                                AbsX = AddressingMode::AbsoluteX, AbsY = AddressingMode::AbsoluteY,
                                AlX = AddressingMode::AbsoluteLongX, Blk = AddressingMode::BlockMove,
                                D = AddressingMode::Direct, DX = AddressingMode::DirectX, DY = AddressingMode::DirectY,
                                AbsIL = AddressingMode::AbsoluteIndirectLong,
                                AbsXI = AddressingMode::AbsoluteIndexedIndirect,
                                DIL = AddressingMode::DirectIndirectLong, DILY = AddressingMode::DirectIndirectLongY,
                                DI = AddressingMode::DirectIndirect, DXI = AddressingMode::DirectIndexedIndirect,
                                DIY = AddressingMode::DirectIndirectY, ImmM = AddressingMode::ImmediateM,
                                ImmX = AddressingMode::ImmediateX, AbsI = AddressingMode::AbsoluteIndirect,
                                SRIY = AddressingMode::StackRelativeIndirectY, Rel = AddressingMode::Relative,
                                RelL = AddressingMode::RelativeLong, SR = AddressingMode::StackRelative;

// The WDC opcode matrix, row = high nibble. BRK, COP, WDM, REP and SEP are Implied with a one-byte
// operand; the accumulator shifts and steps are Accumulator; BIT #imm is ImmediateM.
inline constexpr std::array<OpcodeEntry, 256> MATRIX{{
    /* 0x */ {BRK, Imp},  {ORA, DXI}, {COP, Imp},  {ORA, SR},   {TSB, D},   {ORA, D},     {ASL, D},
    {ORA, DIL},           {PHP, Imp}, {ORA, ImmM}, {ASL, Acc},  {PHD, Imp}, {TSB, Abs},   {ORA, Abs},
    {ASL, Abs},           {ORA, Al},
    /* 1x */ {BPL, Rel},  {ORA, DIY}, {ORA, DI},   {ORA, SRIY}, {TRB, D},   {ORA, DX},    {ASL, DX},
    {ORA, DILY},          {CLC, Imp}, {ORA, AbsY}, {INC, Acc},  {TCS, Imp}, {TRB, Abs},   {ORA, AbsX},
    {ASL, AbsX},          {ORA, AlX},
    /* 2x */ {JSR, Abs},  {AND, DXI}, {JSL, Al},   {AND, SR},   {BIT, D},   {AND, D},     {ROL, D},
    {AND, DIL},           {PLP, Imp}, {AND, ImmM}, {ROL, Acc},  {PLD, Imp}, {BIT, Abs},   {AND, Abs},
    {ROL, Abs},           {AND, Al},
    /* 3x */ {BMI, Rel},  {AND, DIY}, {AND, DI},   {AND, SRIY}, {BIT, DX},  {AND, DX},    {ROL, DX},
    {AND, DILY},          {SEC, Imp}, {AND, AbsY}, {DEC, Acc},  {TSC, Imp}, {BIT, AbsX},  {AND, AbsX},
    {ROL, AbsX},          {AND, AlX},
    /* 4x */ {RTI, Imp},  {EOR, DXI}, {WDM, Imp},  {EOR, SR},   {MVP, Blk}, {EOR, D},     {LSR, D},
    {EOR, DIL},           {PHA, Imp}, {EOR, ImmM}, {LSR, Acc},  {PHK, Imp}, {JMP, Abs},   {EOR, Abs},
    {LSR, Abs},           {EOR, Al},
    /* 5x */ {BVC, Rel},  {EOR, DIY}, {EOR, DI},   {EOR, SRIY}, {MVN, Blk}, {EOR, DX},    {LSR, DX},
    {EOR, DILY},          {CLI, Imp}, {EOR, AbsY}, {PHY, Imp},  {TCD, Imp}, {JMP, Al},    {EOR, AbsX},
    {LSR, AbsX},          {EOR, AlX},
    /* 6x */ {RTS, Imp},  {ADC, DXI}, {PER, RelL}, {ADC, SR},   {STZ, D},   {ADC, D},     {ROR, D},
    {ADC, DIL},           {PLA, Imp}, {ADC, ImmM}, {ROR, Acc},  {RTL, Imp}, {JMP, AbsI},  {ADC, Abs},
    {ROR, Abs},           {ADC, Al},
    /* 7x */ {BVS, Rel},  {ADC, DIY}, {ADC, DI},   {ADC, SRIY}, {STZ, DX},  {ADC, DX},    {ROR, DX},
    {ADC, DILY},          {SEI, Imp}, {ADC, AbsY}, {PLY, Imp},  {TDC, Imp}, {JMP, AbsXI}, {ADC, AbsX},
    {ROR, AbsX},          {ADC, AlX},
    /* 8x */ {BRA, Rel},  {STA, DXI}, {BRL, RelL}, {STA, SR},   {STY, D},   {STA, D},     {STX, D},
    {STA, DIL},           {DEY, Imp}, {BIT, ImmM}, {TXA, Imp},  {PHB, Imp}, {STY, Abs},   {STA, Abs},
    {STX, Abs},           {STA, Al},
    /* 9x */ {BCC, Rel},  {STA, DIY}, {STA, DI},   {STA, SRIY}, {STY, DX},  {STA, DX},    {STX, DY},
    {STA, DILY},          {TYA, Imp}, {STA, AbsY}, {TXS, Imp},  {TXY, Imp}, {STZ, Abs},   {STA, AbsX},
    {STZ, AbsX},          {STA, AlX},
    /* Ax */ {LDY, ImmX}, {LDA, DXI}, {LDX, ImmX}, {LDA, SR},   {LDY, D},   {LDA, D},     {LDX, D},
    {LDA, DIL},           {TAY, Imp}, {LDA, ImmM}, {TAX, Imp},  {PLB, Imp}, {LDY, Abs},   {LDA, Abs},
    {LDX, Abs},           {LDA, Al},
    /* Bx */ {BCS, Rel},  {LDA, DIY}, {LDA, DI},   {LDA, SRIY}, {LDY, DX},  {LDA, DX},    {LDX, DY},
    {LDA, DILY},          {CLV, Imp}, {LDA, AbsY}, {TSX, Imp},  {TYX, Imp}, {LDY, AbsX},  {LDA, AbsX},
    {LDX, AbsY},          {LDA, AlX},
    /* Cx */ {CPY, ImmX}, {CMP, DXI}, {REP, Imp},  {CMP, SR},   {CPY, D},   {CMP, D},     {DEC, D},
    {CMP, DIL},           {INY, Imp}, {CMP, ImmM}, {DEX, Imp},  {WAI, Imp}, {CPY, Abs},   {CMP, Abs},
    {DEC, Abs},           {CMP, Al},
    /* Dx */ {BNE, Rel},  {CMP, DIY}, {CMP, DI},   {CMP, SRIY}, {PEI, DI},  {CMP, DX},    {DEC, DX},
    {CMP, DILY},          {CLD, Imp}, {CMP, AbsY}, {PHX, Imp},  {STP, Imp}, {JML, AbsIL}, {CMP, AbsX},
    {DEC, AbsX},          {CMP, AlX},
    /* Ex */ {CPX, ImmX}, {SBC, DXI}, {SEP, Imp},  {SBC, SR},   {CPX, D},   {SBC, D},     {INC, D},
    {SBC, DIL},           {INX, Imp}, {SBC, ImmM}, {NOP, Imp},  {XBA, Imp}, {CPX, Abs},   {SBC, Abs},
    {INC, Abs},           {SBC, Al},
    /* Fx */ {BEQ, Rel},  {SBC, DIY}, {SBC, DI},   {SBC, SRIY}, {PEA, Abs}, {SBC, DX},    {INC, DX},
    {SBC, DILY},          {SED, Imp}, {SBC, AbsY}, {PLX, Imp},  {XCE, Imp}, {JSR, AbsXI}, {SBC, AbsX},
    {INC, AbsX},          {SBC, AlX},
}};
}  // namespace opcode_matrix_detail

// Mnemonic and addressing mode of each opcode byte.
inline constexpr const std::array<OpcodeEntry, 256>& OPCODES = opcode_matrix_detail::MATRIX;

// An instruction form: 1..256, the place of its opcode when the 256 (mnemonic, mode) pairs are
// sorted ascending; 0 is "no form" and indexes the empty row 0 of the per-form tables.
using InstructionForm = std::uint16_t;

namespace forms_detail {
constexpr std::array<std::uint8_t, 256> sorted_opcodes() {
    std::array<std::uint8_t, 256> order{};
    for (unsigned i = 0; i < 256; ++i) order[i] = static_cast<std::uint8_t>(i);
    std::sort(order.begin(), order.end(), [](std::uint8_t l, std::uint8_t r) {
        const auto key = [](std::uint8_t op) {
            return (static_cast<unsigned>(OPCODES[op].mnemonic) << 8) | static_cast<unsigned>(OPCODES[op].mode);
        };
        return key(l) < key(r);
    });
    return order;
}
inline constexpr std::array<std::uint8_t, 256> SORTED = sorted_opcodes();

constexpr std::array<std::uint16_t, 256> opcode_forms() {
    std::array<std::uint16_t, 256> forms{};
    for (unsigned n = 0; n < 256; ++n) forms[SORTED[n]] = static_cast<std::uint16_t>(n + 1);
    return forms;
}
constexpr std::array<std::uint8_t, 257> form_mnemonics() {
    std::array<std::uint8_t, 257> out{};
    for (unsigned n = 0; n < 256; ++n) out[n + 1] = static_cast<std::uint8_t>(OPCODES[SORTED[n]].mnemonic);
    return out;
}
constexpr std::array<std::uint8_t, 257> form_modes() {
    std::array<std::uint8_t, 257> out{};
    for (unsigned n = 0; n < 256; ++n) out[n + 1] = static_cast<std::uint8_t>(OPCODES[SORTED[n]].mode);
    return out;
}
}  // namespace forms_detail

inline constexpr std::array<std::uint16_t, 256> OPCODE_FORMS = forms_detail::opcode_forms();
inline constexpr std::array<std::uint8_t, 257> FORM_MNEMONICS = forms_detail::form_mnemonics();
inline constexpr std::array<std::uint8_t, 257> FORM_MODES = forms_detail::form_modes();

// The 20 semantic tag texts.
namespace tag {
inline constexpr std::string_view load = "load", store = "store", push = "push", pop = "pop", block_move = "block_move",
                                  alu = "alu", compare = "compare", mem_step = "mem_step", bit_modify = "bit_modify",
                                  reg_step = "reg_step", transfer = "transfer", branches = "branches", jump = "jump",
                                  call = "call", sw_trap = "sw_trap", flag_ops = "flag_ops", flag_mask = "flag_mask",
                                  ret = "ret", shift = "shift", halt = "halt";
}  // namespace tag

namespace forms_detail {
// The one tag a mnemonic gives its forms (inc and dec depend on the mode), empty for none.
constexpr std::string_view tag_of(Mnemonic m, AddressingMode mode) {
    using enum Mnemonic;
    switch (m) {
        case ADC:
        case AND:
        case EOR:
        case ORA:
        case SBC: return tag::alu;
        case ASL:
        case LSR:
        case ROL:
        case ROR: return tag::shift;
        case CMP:
        case CPX:
        case CPY: return tag::compare;
        case LDA:
        case LDX:
        case LDY: return tag::load;
        case STA:
        case STX:
        case STY:
        case STZ: return tag::store;
        case PEA:
        case PEI:
        case PER:
        case PHA:
        case PHB:
        case PHD:
        case PHK:
        case PHP:
        case PHX:
        case PHY: return tag::push;
        case PLA:
        case PLB:
        case PLD:
        case PLP:
        case PLX:
        case PLY: return tag::pop;
        case MVN:
        case MVP: return tag::block_move;
        case INC:
        case DEC: return mode == AddressingMode::Accumulator ? tag::reg_step : tag::mem_step;
        case DEX:
        case DEY:
        case INX:
        case INY: return tag::reg_step;
        case TRB:
        case TSB: return tag::bit_modify;
        case TAX:
        case TAY:
        case TCD:
        case TCS:
        case TDC:
        case TSC:
        case TSX:
        case TXA:
        case TXS:
        case TXY:
        case TYA:
        case TYX: return tag::transfer;
        case BCC:
        case BCS:
        case BEQ:
        case BMI:
        case BNE:
        case BPL:
        case BRA:
        case BRL:
        case BVC:
        case BVS: return tag::branches;
        case JML:
        case JMP: return tag::jump;
        case JSL:
        case JSR: return tag::call;
        case RTI:
        case RTL:
        case RTS: return tag::ret;
        case BRK:
        case COP: return tag::sw_trap;
        case CLC:
        case CLD:
        case CLI:
        case CLV:
        case SEC:
        case SED:
        case SEI: return tag::flag_ops;
        case REP:
        case SEP: return tag::flag_mask;
        case STP:
        case WAI: return tag::halt;
        default: return {};
    }
}
// Storage of the tag rows: each row is a span into this table (one text or none).
constexpr std::array<std::string_view, 257> form_tag_texts() {
    std::array<std::string_view, 257> out{};
    for (unsigned n = 0; n < 256; ++n) out[n + 1] = tag_of(OPCODES[SORTED[n]].mnemonic, OPCODES[SORTED[n]].mode);
    return out;
}
inline constexpr std::array<std::string_view, 257> FORM_TAG_TEXTS = form_tag_texts();
constexpr std::array<std::span<const std::string_view>, 257> form_tags() {
    std::array<std::span<const std::string_view>, 257> out{};
    for (unsigned n = 1; n < 257; ++n) {
        if (!FORM_TAG_TEXTS[n].empty()) out[n] = std::span<const std::string_view>(&FORM_TAG_TEXTS[n], 1);
    }
    return out;
}
}  // namespace forms_detail

// The semantic tags of each form, in row order (at most one per row in these tables).
inline constexpr std::array<std::span<const std::string_view>, 257> FORM_TAGS = forms_detail::form_tags();

// Per-mnemonic tables, stored for ids 4..71 only (index = id - 4).
inline constexpr std::uint8_t MNEMONIC_TABLE_FIRST = 4;
inline constexpr std::uint8_t MNEMONIC_TABLE_LAST = 71;

namespace forms_detail {
constexpr std::uint8_t flow_selector_of(Mnemonic m) {
    using enum Mnemonic;
    switch (m) {
        case BCC:
        case BCS:
        case BEQ:
        case BMI:
        case BNE:
        case BPL:
        case BVC:
        case BVS: return 1;
        case BRA:
        case BRL: return 2;
        case JML:
        case JMP: return 3;
        case JSL:
        case JSR: return 4;
        case RTI:
        case RTL:
        case RTS:
        case STP: return 5;
        default: return 0;
    }
}
constexpr std::array<std::uint8_t, MNEMONIC_TABLE_LAST - MNEMONIC_TABLE_FIRST + 1> mnemonic_table(bool conditional) {
    std::array<std::uint8_t, MNEMONIC_TABLE_LAST - MNEMONIC_TABLE_FIRST + 1> out{};
    for (unsigned id = MNEMONIC_TABLE_FIRST; id <= MNEMONIC_TABLE_LAST; ++id) {
        const std::uint8_t flow = flow_selector_of(static_cast<Mnemonic>(id));
        out[id - MNEMONIC_TABLE_FIRST] = conditional ? static_cast<std::uint8_t>(flow == 1) : flow;
    }
    return out;
}
}  // namespace forms_detail

// 1 for the eight conditional branches.
inline constexpr auto MNEMONIC_CONDITIONAL = forms_detail::mnemonic_table(true);
// Flow selector: 0 none, 1 conditional branch, 2 branch always, 3 jump, 4 call, 5 return or stop.
inline constexpr auto MNEMONIC_FLOW = forms_detail::mnemonic_table(false);

// The lookups of the two per-mnemonic tables; 0 outside ids 4..71.
constexpr std::uint8_t mnemonic_conditional(std::uint8_t id) {
    return id < MNEMONIC_TABLE_FIRST || id > MNEMONIC_TABLE_LAST ? 0 : MNEMONIC_CONDITIONAL[id - MNEMONIC_TABLE_FIRST];
}
constexpr std::uint8_t mnemonic_flow(std::uint8_t id) {
    return id < MNEMONIC_TABLE_FIRST || id > MNEMONIC_TABLE_LAST ? 0 : MNEMONIC_FLOW[id - MNEMONIC_TABLE_FIRST];
}

// Flow class of a line from an explicit tag row: 0 transfer of control, 1 data movement, 2
// arithmetic and logic, 3 register transfer, 4 other, 5 no instruction.
constexpr std::uint8_t flow_class_of_tags(std::span<const std::string_view> tags, std::uint8_t selector,
                                          std::uint8_t mnemonic) {
    constexpr std::uint8_t stp = static_cast<std::uint8_t>(Mnemonic::STP);
    if (selector != 0 && mnemonic != stp) return 0;
    if (selector == 0 && mnemonic == 0) return 5;
    for (const std::string_view t : tags) {
        // Compared by length first, then the whole text.
        const auto is = [t](std::string_view name) { return t.size() == name.size() && t == name; };
        if (is(tag::pop) || is(tag::load) || is(tag::push) || is(tag::store) || is(tag::block_move)) return 1;
        if (is(tag::alu) || is(tag::shift) || is(tag::compare) || is(tag::mem_step) || is(tag::reg_step) ||
            is(tag::bit_modify))
            return 2;
        if (is(tag::transfer)) return 3;
        if (is(tag::ret) || is(tag::jump) || is(tag::call) || is(tag::branches)) return 0;
    }
    if (mnemonic == static_cast<std::uint8_t>(Mnemonic::BIT)) return 2;
    if (mnemonic == static_cast<std::uint8_t>(Mnemonic::XBA)) return 3;
    return 4;
}

// Flow class by the form's row of FORM_TAGS; a form beyond 256 has no row and is read as empty.
constexpr std::uint8_t flow_class(std::uint16_t form, std::uint8_t selector, std::uint8_t mnemonic) {
    const std::span<const std::string_view> tags =
        form < FORM_TAGS.size() ? FORM_TAGS[form] : std::span<const std::string_view>{};
    return flow_class_of_tags(tags, selector, mnemonic);
}

constexpr std::string_view mnemonic_text(Mnemonic m) {
    return MNEMONIC_TEXTS[static_cast<std::uint8_t>(m) <= MNEMONIC_COUNT ? static_cast<std::uint8_t>(m) : 0];
}

// Operand bytes of an opcode's form at 8-bit widths (immediates) and with the one-byte operand of
// BRK, COP, WDM, REP and SEP.
constexpr unsigned base_operand_bytes(Mnemonic m, AddressingMode mode) {
    if (mode == AddressingMode::Implied) {
        return m == Mnemonic::BRK || m == Mnemonic::COP || m == Mnemonic::WDM || m == Mnemonic::REP ||
                       m == Mnemonic::SEP
                   ? 1
                   : 0;
    }
    return MODE_OPERAND_BYTES[static_cast<std::uint8_t>(mode)];
}

}  // namespace zelvo::snes::cpu
