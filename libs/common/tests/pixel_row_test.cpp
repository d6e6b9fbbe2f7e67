// The eight-pixel gather: each entry is the tag over its index's colour, and the clear mask marks
// exactly the pixels of index 0.

#include "zelvo/common/pixel_row.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

#if defined(__SSE2__)
TEST(PixelRow, GathersTagsAndMarksTheTransparentPixels) {
    std::array<std::uint16_t, 256> colours{};
    for (unsigned i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint16_t>(0x7F00 + i);
    // Pixels left to right: indices 0, 5, 255, 0, 1, 0, 128, 7.
    const std::uint64_t indices = 0x07'80'00'01'00'FF'05'00ull;
    const std::uint32_t tag = 0xAB000000u;
    const zelvo::RowEntries e = zelvo::gather_row(indices, colours.data(), tag);

    std::array<std::uint32_t, 8> entries;
    std::array<std::uint32_t, 8> clear;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries.data()), e.low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries.data() + 4), e.high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(clear.data()), e.clear_low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(clear.data() + 4), e.clear_high);

    const std::array<std::uint32_t, 8> expected = {0xAB007F00, 0xAB007F05, 0xAB007FFF, 0xAB007F00,
                                                   0xAB007F01, 0xAB007F00, 0xAB007F80, 0xAB007F07};
    const std::array<std::uint32_t, 8> expected_clear = {0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(clear, expected_clear);
}
#endif

}  // namespace
