/*
 * Encodes a 2 by 2 image and walks the PNG bytes by hand, from the header fields to the IDAT data
 * and its checksum. be32 reads the big-endian numbers of the format, and zlib inflates the rows
 * and computes the expected CRC.
 */
#include "zelvo/common/png.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

TEST(Png, EncodesRowsThatInflateBackToThePixels) {
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 1, 2, 3, 4};
    const auto png = zelvo::png::encode_rgba(rgba, 2, 2);
    ASSERT_GT(png.size(), 8u + 25u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(be32(png, 8), 13u);  // IHDR length
    EXPECT_EQ(be32(png, 16), 2u);  // width
    EXPECT_EQ(be32(png, 20), 2u);  // height
    // The IDAT chunk follows IHDR; its data inflates to filter bytes and the rows.
    const std::size_t idat = 8 + 12 + 13;
    ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    const std::uint32_t length = be32(png, idat);
    // Two rows of one filter byte and two 4-byte pixels: 2 * 9 = 18 bytes.
    std::vector<std::uint8_t> raw(2 * (1 + 8));
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, png.data() + idat + 8, length), Z_OK);
    ASSERT_EQ(raw_size, 18u);
    EXPECT_EQ(raw[0], 0);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.begin() + 8, raw.begin() + 1));
    // The first row fills bytes 0 to 8 and byte 9 is the second filter byte, so these pixels start
    // at 10.
    EXPECT_TRUE(std::equal(rgba.begin() + 8, rgba.end(), raw.begin() + 10));
    const std::size_t crc_at = idat + 8 + length;
    // A chunk's CRC covers its type and data but not its length field.
    EXPECT_EQ(be32(png, crc_at), static_cast<std::uint32_t>(crc32(0, png.data() + idat + 4, length + 4)));
}

}  // namespace
