#pragma once
// A debugger core over an empty ROM whose video memory the tests fill through memory patches,
// the way the debugger's memory view writes it, and whose registers they set on the bus.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "zelvo/gba/debug/core.hpp"
#include "zelvo/gba/debug/video.hpp"

namespace zelvo::gba::debug::testing {

class VideoFixture : public ::testing::Test {
public:
    std::unique_ptr<GbaDebugCore> core =
        std::make_unique<GbaDebugCore>(std::vector<std::uint8_t>(0x400, 0), SharedString("video.gba"));
    core::GbaCore& m = core->machine();

    void patch(std::uint32_t address, std::vector<std::uint8_t> bytes) {
        ASSERT_EQ(core->patch_memory("gba.bus", address, bytes), bytes.size());
    }
    void patch16(std::uint32_t address, std::uint16_t value) {
        patch(address, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    }
    // Background colour `index` (0-255), or object colour with 256 added.
    void colour(unsigned index, std::uint16_t value) { patch16(0x05000000 + 2 * index, value); }
    void reg(std::uint32_t address, std::uint16_t value) { m.bus.write16(address, value); }
};

// Opaque RGBA words of a few colours, worked out by hand from (c << 3) | (c >> 2) per channel.
inline constexpr std::uint32_t red = 0xFF0000FFu;    // 0x001F
inline constexpr std::uint32_t green = 0xFF00FF00u;  // 0x03E0
inline constexpr std::uint32_t blue = 0xFFFF0000u;   // 0x7C00
inline constexpr std::uint32_t white = 0xFFFFFFFFu;  // 0x7FFF
inline constexpr std::uint32_t clear = 0;

}  // namespace zelvo::gba::debug::testing
