// Mode 7 frames over random characters, maps and matrices, for each outside behaviour, with and
// without mirroring, EXTBG, direct colour and mosaic, against the pictures the renderer gave before
// its rows were made faster (the SHA-1 of each frame, kept below).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <span>

#include "zelvo/common/digest.hpp"
#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {
namespace {

// Draws a set of Mode 7 frames and compares the SHA-1 of the framebuffer with the digest stored
// for each case. A case starts from a new SnesPpu and the same random seed, so the frames share
// their VRAM, palette, matrix and scroll and differ only in the fields of this struct. Everything
// goes through the register ports: memory first, then the Mode 7 setup, then the screen is
// switched on and the rows are drawn in order.
struct Mode7Frame {
    const char* name;
    // Bits 6-7 choose what lies outside the plane (0x00 repeats it, 0x80 is transparent, 0xC0
    // shows character 0) and bit 0 mirrors horizontally.
    std::uint8_t m7sel;
    bool extbg;
    bool direct;
    std::uint8_t mosaic;  // MOSAIC: size in the high nibble, BG1 and BG2 enabled
    const char* sha1;
};

// The digests depend on the order of the random draws below as well as on the renderer, so an
// added, removed or moved draw changes them.
constexpr Mode7Frame frames[] = {
    {"repeat", 0x00, false, false, 0x00, "ffa1f46374455dffce23b9bd607d4d7d908a6be5"},
    {"repeat_mirrored", 0x01, false, false, 0x00, "95c60814594aeb4e41bf550345810c024b823a39"},
    {"transparent", 0x80, false, false, 0x00, "fa13a23ad78d70631be5e02312528af604fc974f"},
    {"transparent_mirrored", 0x81, false, false, 0x00, "27f964ad1f9c6e4895334aacfda5e01441029eca"},
    {"character0", 0xC0, false, false, 0x00, "6e71081e4e9b7f759ac417dffc15f4dd61970bb0"},
    {"character0_mirrored", 0xC1, false, false, 0x00, "2805bdea26458c8c508c69b713dcbddcc648427e"},
    {"extbg", 0x00, true, false, 0x00, "46082f57d4f685af06f53101faec9f843dd4902a"},
    {"extbg_transparent", 0x80, true, false, 0x00, "76f356218f4b27a60a3060db6f09aacdceab7b21"},
    {"direct", 0x00, false, true, 0x00, "cab084f93b9c27759d56c85402f3b75336a3e65d"},
    {"direct_character0", 0xC1, false, true, 0x00, "7d20b230310110eb2c95a6cfa5516c983b67a675"},
    {"mosaic", 0x00, false, false, 0x33, "8a5c53574ebfc71f895ece0d4f33e44de4021a71"},
    {"mosaic_extbg_mirrored", 0x81, true, false, 0x53, "39edad37c1d32d1da03342c8d7b50c0f9238467e"},
};

TEST(Mode7Rows, FramesMatchTheKeptPictures) {
    for (const Mode7Frame& f : frames) {
        SCOPED_TRACE(f.name);
        auto ppu = std::make_unique<SnesPpu>();
        const AccessContext context{};
        auto reg = [&](std::uint16_t address, std::uint8_t value) { ppu->write(address, value, context); };
        auto reg16 = [&](std::uint16_t address, std::uint16_t value) {
            // For ports that take two writes to the same address, low byte first.
            reg(address, static_cast<std::uint8_t>(value & 0xFF));
            reg(address, static_cast<std::uint8_t>(value >> 8));
        };
        // Seeded inside the loop, so that a case gives the same picture wherever it stands in the
        // table.
        std::mt19937 random(72);
        reg(0x2100, 0x80);
        // The address moves after the high byte, so each pair of writes below fills one word.
        reg(0x2115, 0x80);
        reg(0x2116, 0);
        reg(0x2117, 0);
        // Fills all 32K words. In Mode 7 the low bytes serve as the map and the high bytes as
        // character pixels.
        for (unsigned i = 0; i < 0x8000; ++i) {
            reg(0x2118, static_cast<std::uint8_t>(random()));
            // Some colour 0 pixels, so that transparency shows.
            const auto pixel = static_cast<std::uint8_t>(random());
            // One value in eight on average becomes 0; the draw is made either way, so the
            // sequence stays aligned.
            reg(0x2119, (pixel & 7) == 0 ? 0 : pixel);
        }
        reg(0x2121, 0);
        // Two bytes for each of the 256 colours; the port drops bit 15.
        for (unsigned i = 0; i < 512; ++i) reg(0x2122, static_cast<std::uint8_t>(random()));
        reg(0x2105, 0x07);
        reg(0x211A, f.m7sel);
        // A turned and scaled plane whose right and lower parts lie outside it.
        reg16(0x211B, static_cast<std::uint16_t>(0x0100 + (random() & 0xFF)));
        reg16(0x211C, static_cast<std::uint16_t>(random() & 0x7F));
        // Zero or negative, as a 16-bit two's complement value: a draw of 0x7F gives 0xFF81.
        reg16(0x211D, static_cast<std::uint16_t>(-static_cast<int>(random() & 0x7F)));
        reg16(0x211E, static_cast<std::uint16_t>(0x0100 + (random() & 0xFF)));
        reg16(0x211F, 0x0200);
        reg16(0x2120, 0x0200);
        reg16(0x210D, static_cast<std::uint16_t>(0x0280 + (random() & 0x7F)));
        reg16(0x210E, static_cast<std::uint16_t>(0x0280 + (random() & 0x3F)));
        reg(0x2133, f.extbg ? 0x40 : 0x00);
        reg(0x2130, f.direct ? 0x01 : 0x00);
        reg(0x2106, f.mosaic);
        // BG1 and BG2 are both on the main screen; in Mode 7, BG2 has a picture only with EXTBG.
        reg(0x212C, 0x03);
        reg(0x2100, 0x0F);
        for (unsigned row = 0; row < frame_height; ++row) ppu->render_line(row);
        // The pixels are hashed as they lie in memory, top byte included, so the digest also
        // depends on the host's byte order.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(ppu->framebuffer.data()),
                                                  ppu->framebuffer.size() * sizeof(std::uint32_t));
        EXPECT_EQ(digest::sha1_hex(bytes), f.sha1);
    }
}

}  // namespace
}  // namespace zelvo::snes::ppu
