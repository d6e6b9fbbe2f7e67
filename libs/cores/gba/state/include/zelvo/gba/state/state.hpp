#pragma once
// The GBA savestate payload (payload version 2): the processor, the memories, the I/O image with the
// register values written into it, the frame, save RAM, the video status registers, the event
// clock with the four event deadlines and the DMA latches, as varints and byte lists without tags
// or padding. Decoding checks the encoding only; `validate` checks the values before a restore.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::gba::state {

inline constexpr std::uint16_t payload_version = 2;
inline constexpr std::size_t max_payload_size = 0x100000;

struct SlotState {
    std::uint32_t address = 0;
    std::uint32_t opcode = 0;
    friend bool operator==(const SlotState&, const SlotState&) = default;
};

struct LatchState {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint32_t count = 0;
    bool active = false;
    friend bool operator==(const LatchState&, const LatchState&) = default;
};

// The payload's fields in their order.
struct GbaState {
    std::array<std::uint32_t, 16> regs{};
    std::uint32_t cpsr = 0;
    std::array<std::uint32_t, 5> spsr{};  // FIQ, IRQ, Supervisor, Abort, Undefined
    std::array<std::array<std::uint32_t, 16>, 5> banked{};
    std::array<std::uint32_t, 16> user_banked{};
    std::array<std::optional<SlotState>, 3> pipeline{};  // execute, decode, fetch
    std::vector<std::uint8_t> ewram;
    std::vector<std::uint8_t> iwram;
    std::vector<std::uint8_t> io;
    std::vector<std::uint8_t> vram;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> oam;
    std::vector<std::uint32_t> frame;  // pixels, bytes R, G, B, A in memory order
    std::vector<std::uint8_t> sram;
    std::uint16_t dispstat = 0;
    std::uint16_t vcount = 0;
    std::uint16_t keyinput = 0;
    std::uint64_t cycles = 0;
    std::array<std::uint64_t, 4> event_due{};  // by event kind
    std::array<LatchState, 4> dma{};

    friend bool operator==(const GbaState&, const GbaState&) = default;
};

// The payload bytes.
std::vector<std::uint8_t> encode(const GbaState& state);

// Decodes a whole payload. Errors are the corrupt-state texts: "decoding GBA state: " and the
// reason, or "trailing GBA payload bytes" when bytes are left after the last field.
std::expected<GbaState, std::string> decode(std::span<const std::uint8_t> payload);

// The first fault of a decoded state, in the order the checks are made, or none.
std::optional<std::string_view> validate(const GbaState& state);

}  // namespace zelvo::gba::state
