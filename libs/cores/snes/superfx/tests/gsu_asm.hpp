#pragma once
// Opcode bytes of the GSU instructions our test programs use.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zelvo::snes::superfx::gsu {

using u8 = std::uint8_t;

inline constexpr u8 stop = 0x00;
inline constexpr u8 nop = 0x01;
inline constexpr u8 cache = 0x02;
inline constexpr u8 lsr = 0x03;
inline constexpr u8 rol = 0x04;
inline constexpr u8 bra = 0x05;
inline constexpr u8 bne = 0x08;
inline constexpr u8 beq = 0x09;
inline constexpr u8 loop = 0x3C;
inline constexpr u8 alt1 = 0x3D;
inline constexpr u8 alt2 = 0x3E;
inline constexpr u8 alt3 = 0x3F;
inline constexpr u8 plot = 0x4C;  // ALT1: RPIX
inline constexpr u8 swap = 0x4D;
inline constexpr u8 color = 0x4E;  // ALT1: CMODE
inline constexpr u8 not_ = 0x4F;
inline constexpr u8 merge = 0x70;
inline constexpr u8 sbk = 0x90;
inline constexpr u8 sex = 0x95;
inline constexpr u8 asr = 0x96;  // ALT1: DIV2
inline constexpr u8 ror = 0x97;
inline constexpr u8 lob = 0x9E;
inline constexpr u8 fmult = 0x9F;  // ALT1: LMULT
inline constexpr u8 hib = 0xC0;
inline constexpr u8 getc = 0xDF;  // ALT2: RAMB, ALT3: ROMB
inline constexpr u8 getb = 0xEF;  // ALT1: GETBH, ALT2: GETBL, ALT3: GETBS

constexpr u8 to(unsigned n) { return static_cast<u8>(0x10 | n); }
constexpr u8 with(unsigned n) { return static_cast<u8>(0x20 | n); }
constexpr u8 stw(unsigned n) { return static_cast<u8>(0x30 | n); }  // ALT1: STB
constexpr u8 ldw(unsigned n) { return static_cast<u8>(0x40 | n); }  // ALT1: LDB
constexpr u8 add(unsigned n) { return static_cast<u8>(0x50 | n); }  // ALT1 ADC, ALT2 ADD #n, ALT3 ADC #n
constexpr u8 sub(unsigned n) { return static_cast<u8>(0x60 | n); }  // ALT1 SBC, ALT2 SUB #n, ALT3 CMP
constexpr u8 and_(unsigned n) { return static_cast<u8>(0x70 | n); }
constexpr u8 mult(unsigned n) { return static_cast<u8>(0x80 | n); }
constexpr u8 link(unsigned n) { return static_cast<u8>(0x90 | n); }
constexpr u8 jmp(unsigned n) { return static_cast<u8>(0x90 | n); }  // R8-R13; ALT1: LJMP
constexpr u8 ibt(unsigned n) { return static_cast<u8>(0xA0 | n); }  // ALT1/ALT3 LMS, ALT2 SMS
constexpr u8 from(unsigned n) { return static_cast<u8>(0xB0 | n); }
constexpr u8 or_(unsigned n) { return static_cast<u8>(0xC0 | n); }
constexpr u8 inc(unsigned n) { return static_cast<u8>(0xD0 | n); }
constexpr u8 dec(unsigned n) { return static_cast<u8>(0xE0 | n); }
constexpr u8 iwt(unsigned n) { return static_cast<u8>(0xF0 | n); }  // ALT1/ALT3 LM, ALT2 SM

// IWT Rn, #value with its two operand bytes.
inline std::vector<u8> iwt16(unsigned n, std::uint16_t value) {
    return {iwt(n), static_cast<u8>(value), static_cast<u8>(value >> 8)};
}

inline std::vector<u8> program(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace zelvo::snes::superfx::gsu
