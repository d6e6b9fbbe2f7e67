#pragma once
// One character row of 8 pixels at once: its colour indices as eight bytes, leftmost pixel in the
// lowest, and an object's entries written over a packed line with one gather and masked stores.

#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "line.hpp"
#include "zelvo/common/pixel_row.hpp"

namespace zelvo::gba::ppu {

// The 16-colour row's 4 bytes (the even column in the low nibble) as eight index bytes.
constexpr std::uint64_t spread_nibbles(std::uint32_t row) noexcept {
#if defined(__SSE2__)
    if
        !consteval {
            // Low and high nibbles of each byte interleaved.
            const __m128i v = _mm_cvtsi32_si128(static_cast<int>(row));
            const __m128i low4 = _mm_set1_epi8(0x0F);
            const __m128i even = _mm_and_si128(v, low4);
            const __m128i odd = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
            std::uint64_t indices;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&indices), _mm_unpacklo_epi8(even, odd));
            return indices;
        }
#endif
    std::uint64_t v = row;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
    return v;
}
static_assert(spread_nibbles(0x76543210u) == 0x0706050403020100ull);
static_assert(spread_nibbles(0xF000000Au) == 0x0F0000000000000Aull);

template <unsigned Bytes>
inline std::uint64_t load_row(const std::uint8_t* at) noexcept {
    if constexpr (Bytes == 4) {
        std::uint32_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    } else {
        std::uint64_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
}

// Eight entries of an object over what the line holds: a pixel whose index is not 0 replaces an
// entry of lower rank only, so an earlier object of the same priority stays in front.
inline void put_row_over(std::uint32_t* at, std::uint64_t indices, const std::uint16_t* colours,
                         std::uint32_t tag) noexcept {
    const std::uint32_t rank = tag & packed::rank_mask;
#if defined(__SSE2__)
    const RowEntries e = gather_row(indices, colours, tag);
    auto* const out = reinterpret_cast<__m128i*>(at);
    const __m128i ranks = _mm_set1_epi32(static_cast<int>(rank));
    const __m128i old_low = _mm_loadu_si128(out);
    const __m128i old_high = _mm_loadu_si128(out + 1);
    const __m128i take_low = _mm_andnot_si128(e.clear_low, _mm_cmplt_epi32(old_low, ranks));
    const __m128i take_high = _mm_andnot_si128(e.clear_high, _mm_cmplt_epi32(old_high, ranks));
    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(take_low, e.low), _mm_andnot_si128(take_low, old_low)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_and_si128(take_high, e.high), _mm_andnot_si128(take_high, old_high)));
#else
    for (unsigned j = 0; j < 8; ++j) {
        const auto index = static_cast<std::uint8_t>(indices >> (8 * j));
        if (index != 0 && at[j] < rank) at[j] = tag | colours[index];
    }
#endif
}

// An OBJ-window object's row: 1 in the mask where its index is not 0.
inline void mark_row(std::uint8_t* at, std::uint64_t indices) noexcept {
    for (unsigned j = 0; j < 8; ++j) {
        if (static_cast<std::uint8_t>(indices >> (8 * j)) != 0) at[j] = 1;
    }
}

}  // namespace zelvo::gba::ppu
