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

#if defined(__SSE2__)
namespace detail {
// The eight colours of `indices` widened to entries under `tag`, and the mask of the pixels whose
// index is 0, both as two registers of four.
struct RowEntries {
    __m128i low;
    __m128i high;
    __m128i clear_low;
    __m128i clear_high;
};

inline RowEntries row_entries(std::uint64_t indices, const std::uint16_t* colours, std::uint32_t tag) noexcept {
    std::array<std::uint8_t, 8> c;
    std::memcpy(c.data(), &indices, sizeof indices);
    __m128i gathered = _mm_cvtsi32_si128(colours[c[0]]);
    gathered = _mm_insert_epi16(gathered, colours[c[1]], 1);
    gathered = _mm_insert_epi16(gathered, colours[c[2]], 2);
    gathered = _mm_insert_epi16(gathered, colours[c[3]], 3);
    gathered = _mm_insert_epi16(gathered, colours[c[4]], 4);
    gathered = _mm_insert_epi16(gathered, colours[c[5]], 5);
    gathered = _mm_insert_epi16(gathered, colours[c[6]], 6);
    gathered = _mm_insert_epi16(gathered, colours[c[7]], 7);
    const __m128i zero = _mm_setzero_si128();
    const __m128i clear8 = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.data())), zero);
    const __m128i clear16 = _mm_unpacklo_epi8(clear8, clear8);
    const __m128i tags = _mm_set1_epi32(static_cast<int>(tag));
    return RowEntries{
        .low = _mm_or_si128(_mm_unpacklo_epi16(gathered, zero), tags),
        .high = _mm_or_si128(_mm_unpackhi_epi16(gathered, zero), tags),
        .clear_low = _mm_unpacklo_epi16(clear16, clear16),
        .clear_high = _mm_unpackhi_epi16(clear16, clear16),
    };
}
}  // namespace detail
#endif

// Eight entries of an object over what the line holds: a pixel whose index is not 0 replaces an
// entry of lower rank only, so an earlier object of the same priority stays in front.
inline void put_row_over(std::uint32_t* at, std::uint64_t indices, const std::uint16_t* colours,
                         std::uint32_t tag) noexcept {
    const std::uint32_t rank = tag & packed::rank_mask;
#if defined(__SSE2__)
    const detail::RowEntries e = detail::row_entries(indices, colours, tag);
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
