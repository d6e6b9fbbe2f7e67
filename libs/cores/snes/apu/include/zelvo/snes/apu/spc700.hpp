#pragma once
// The SPC700 sound processor: its registers, the decoded-instruction record shared with the
// disassembler, the opcode tables and the cycle table. Execution lives in the audio unit (apu.hpp),
// whose bus the instructions use.

#include <array>
#include <cstdint>

namespace zelvo::snes::apu {

class Apu;

// PSW bits, from bit 7 down.
namespace psw {
inline constexpr std::uint8_t n = 0x80;
inline constexpr std::uint8_t v = 0x40;
inline constexpr std::uint8_t p = 0x20;  // direct page $0100-$01FF when set
inline constexpr std::uint8_t b = 0x10;
inline constexpr std::uint8_t h = 0x08;
inline constexpr std::uint8_t i = 0x04;
inline constexpr std::uint8_t z = 0x02;
inline constexpr std::uint8_t c = 0x01;
}  // namespace psw

// Instruction families (`SpcInstruction::op`). The numbering of `variant` and `select` within
// each family is fixed, since the disassembler reads it:
//  0 MovLoad   select: 0 A,#imm 1 A,(X) 2 A,(X)+ 3 A,dp 4 A,dp+X 5 A,!abs 6 A,!abs+X 7 A,!abs+Y
//              8 A,[dp+X] 9 A,[dp]+Y 10 X,#imm 11 X,dp 12 X,dp+Y 13 X,!abs 14 Y,#imm 15 Y,dp
//              16 Y,dp+X 17 Y,!abs
//  1 MovStore  select: 0 (X),A 1 (X)+,A 2 dp,A 3 dp+X,A 4 !abs,A 5 !abs+X,A 6 !abs+Y,A
//              7 [dp+X],A 8 [dp]+Y,A 9 dp,X 10 dp+Y,X 11 !abs,X 12 dp,Y 13 dp+X,Y 14 !abs,Y
//  2 Transfer  variant: 0 A=X 1 A=Y 2 X=A 3 Y=A 4 X=SP 5 SP=X
//  3 MovMem    variant: 0 dp,dp 1 dp,#imm            (select = o1, byte = o2 = destination)
//  4 Word      variant: 0 MOVW YA,dp 1 MOVW dp,YA 2 INCW 3 DECW 4 ADDW 5 SUBW 6 CMPW
//  5 Alu       select = base + form: OR 0, AND 12, EOR 24, CMP 36, ADC 54, SBC 66; forms 0 #imm
//              1 (X) 2 dp 3 dp+X 4 !abs 5 !abs+X 6 !abs+Y 7 [dp+X] 8 [dp]+Y 9 (X),(Y) 10 dp,dp
//              11 dp,#imm; 48-53 CMP X,#imm / X,dp / X,!abs / Y,#imm / Y,dp / Y,!abs
//  6 MulDiv    variant: 0 MUL 1 DIV
//  7 Decimal   variant: 0 DAA 1 DAS
//  8 Shift     select: 0-3 ASL A/dp/dp+X/!abs, 4-7 LSR, 8-11 ROL, 12-15 ROR, 16 XCN
//  9 IncDecReg variant: 0 INC A 1 INC X 2 INC Y 3 DEC A 4 DEC X 5 DEC Y
// 10 IncDecMem select: 0-2 INC dp/dp+X/!abs, 3-5 DEC
// 11 Branch    variant: 0 BRA 1 BEQ 2 BNE 3 BCS 4 BCC 5 BVS 6 BVC 7 BMI 8 BPL
// 12 TestBranch variant: 0-7 BBS bit, 8-15 BBC bit, 16 CBNE dp, 17 CBNE dp+X, 18 DBNZ dp, 19 DBNZ Y
// 13 Call      select: 0 CALL !abs, 1 PCALL, 2-17 TCALL 0-15
// 14 Return    variant: 0 RET 1 RETI
// 15 Flag      variant: 0 CLRC 1 SETC 2 NOTC 3 CLRV 4 CLRP 5 SETP 6 EI 7 DI
// 16 Bit       select: 0-7 SET1 dp.b, 8-15 CLR1 dp.b, 16 TSET1, 17 TCLR1, 18 OR1, 19 OR1 /,
//              20 AND1, 21 AND1 /, 22 EOR1, 23 MOV1 C,m.b, 24 MOV1 m.b,C, 25 NOT1
// 17 Sleep     variant: 0 SLEEP 1 STOP
// 18 Brk, 19 Jmp, 20 JmpIndexed, 21 Nop, 22-25 POP A/PSW/X/Y, 26-29 PUSH A/PSW/X/Y
enum SpcFamily : std::uint8_t {
    MovLoad = 0,
    MovStore,
    Transfer,
    MovMem,
    Word,
    Alu,
    MulDiv,
    Decimal,
    Shift,
    IncDecReg,
    IncDecMem,
    Branch,
    TestBranch,
    Call,
    Return,
    Flag,
    Bit,
    Sleep,
    Brk,
    Jmp,
    JmpIndexed,
    Nop,
    PopA,
    PopPsw,
    PopX,
    PopY,
    PushA,
    PushPsw,
    PushX,
    PushY,
};

// Operand placement per family:
//  0, 1, 8, 10, 16: `byte` = o1 (direct page or immediate) or `word` = o1o2 (absolute, m.b)
//  3, 12, 19, 20:   `select` = o1, `byte` = o2 (DBNZ Y: `select` = the displacement)
//  4, 11:           `select` = `byte` = o1
//  5:               `byte` = o1 or `word` = o1o2; dp,dp and dp,#imm: `byte` = o1, `word` = o2
//  13:              `word` = o1o2 for CALL, `byte` = o1 for PCALL
struct SpcInstruction {
    std::uint8_t op = Nop;
    std::uint8_t variant = 0;
    std::uint8_t select = 0;
    std::uint8_t byte = 0;
    std::uint16_t word = 0;
    std::uint8_t length = 1;
    // The operand bytes as they follow the opcode (unused ones 0), for the disassembler.
    std::array<std::uint8_t, 2> operands{};

    friend bool operator==(const SpcInstruction&, const SpcInstruction&) = default;
};

// Base cost in SPC700 cycles (1.024 MHz) of every opcode; a taken branch adds 2.
extern const std::array<std::uint8_t, 256> spc_cycle_table;

// Length in bytes (1-3) of every opcode.
extern const std::array<std::uint8_t, 256> spc_length_table;

// Execution context of one instruction: the next program counter is preset to the instruction's
// address plus its length; jumps, calls, returns and taken branches overwrite it.
struct SpcContext {
    Apu& apu;
    std::uint16_t next_pc;
    bool taken;
};

struct Spc700 {
    std::uint16_t pc = 0xFFC0;
    std::uint8_t a = 0;
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint8_t sp = 0;
    std::uint8_t psw = 0;

    // Reads the opcode and its operands through `Apu::peek` (16-bit wrap); no side effects.
    static SpcInstruction decode(std::uint16_t address, const Apu& apu) noexcept;
    // Decodes from already fetched bytes; the unused ones are ignored.
    static SpcInstruction decode_bytes(std::uint8_t opcode, std::uint8_t o1, std::uint8_t o2) noexcept;
    // Runs one decoded instruction on the context's audio unit.
    static void execute(SpcContext& context, const SpcInstruction& instruction) noexcept;
};

}  // namespace zelvo::snes::apu
