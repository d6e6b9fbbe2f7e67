// The 65C816 register file and run state, in the order the savestate stores them.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelvo::snes::cpu {

enum class RunState : std::uint8_t { Running = 0, WaitingForInterrupt = 1, Stopped = 2 };

// "running", "waiting for interrupt", "stopped"; empty for a value outside the enumeration.
std::string_view run_state_name(RunState state);

// Status flag bits of `p`. In emulation mode bit 4 is the break flag and reads as set.
namespace flag {
inline constexpr std::uint8_t C = 0x01;
inline constexpr std::uint8_t Z = 0x02;
inline constexpr std::uint8_t I = 0x04;
inline constexpr std::uint8_t D = 0x08;
inline constexpr std::uint8_t X = 0x10;
inline constexpr std::uint8_t M = 0x20;
inline constexpr std::uint8_t V = 0x40;
inline constexpr std::uint8_t N = 0x80;
}  // namespace flag

// Power-on values: everything 0 but S = $01FF, emulation, P = $30, running.
struct Registers {
    std::uint16_t a = 0;  // C; low byte A, high byte B
    std::uint16_t x = 0;  // high byte 0 while the X flag is set
    std::uint16_t y = 0;
    std::uint8_t db = 0;
    std::uint16_t dp = 0;  // D
    std::uint8_t pb = 0;
    std::uint8_t p = 0x30;
    std::uint16_t pc = 0;
    std::uint16_t s = 0x01FF;  // high byte 1 while in emulation mode
    bool emulation = true;
    RunState run_state = RunState::Running;
    friend bool operator==(const Registers&, const Registers&) = default;
};

// 3 in emulation mode, otherwise (X << 1) | M: 0 both 16-bit, 1 8-bit A, 2 8-bit index, 3 both 8-bit.
constexpr std::uint8_t size_mode(const Registers& r) {
    if (r.emulation) return 3;
    return static_cast<std::uint8_t>(((r.p & flag::X) ? 2 : 0) | ((r.p & flag::M) ? 1 : 0));
}

// The end-of-instruction invariants: page-1 stack and forced M/X in emulation mode, index high
// bytes cleared while X is set.
constexpr void apply_invariants(Registers& r) {
    if (r.emulation) {
        r.p |= flag::X | flag::M;
        r.s = static_cast<std::uint16_t>(0x0100 | (r.s & 0x00FF));
    }
    if (r.p & flag::X) {
        r.x &= 0x00FF;
        r.y &= 0x00FF;
    }
}

}  // namespace zelvo::snes::cpu
