#pragma once
// The fixture of the SNES video inspector tests: a debugger core over a small image, whose video
// memories the tests fill by hand and whose registers they write through the PPU's register port
// (no emulated time passes). Every expected pixel and text is worked out beside its case.

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "image.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug::test {

inline constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
    return r | g << 8 | b << 16 | a << 24;
}

// A BGR555 word from 5-bit channels.
inline constexpr std::uint16_t bgr(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint16_t>(r | g << 5 | b << 10);
}

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override { open({}); }

    void open(Header header) {
        auto cart = cartridge::SnesCartridge::load(image(header));
        ASSERT_TRUE(cart.has_value());
        core = std::make_unique<SnesDebugCore>(std::move(*cart), "video.sfc");
        video = core->video();
        ASSERT_NE(video, nullptr);
    }

    ppu::SnesPpu& ppu() { return *core->machine().ppu; }
    // A register write through the PPU's port, with no emulated time passing.
    void reg(std::uint16_t address, std::uint8_t value) {
        ASSERT_TRUE(ppu().write(address, value, core->machine().ppu_context()));
    }
    // Draws one row into the frame's row log with the registers as they stand.
    void draw_row(unsigned row) { ppu().render_line(row); }

    ResourceKey key(std::string_view id) {
        const auto k = video->resource_hash(SharedString(id));
        EXPECT_TRUE(k.has_value()) << id;
        return k.value_or(ResourceKey{});
    }

    std::unique_ptr<SnesDebugCore> core;
    const VideoInspector* video = nullptr;
};

inline std::string row_text(std::span<const FieldRow> rows) {
    std::string out;
    for (const auto& r : rows) out += r.label.str() + "=" + r.value.str() + ";";
    return out;
}

}  // namespace zelvo::snes::debug::test
