#pragma once
// Eight pixels of a character row at once, for the picture units' renderers: the colours of eight
// index bytes gathered from a palette, widened to 32-bit line entries under a tag, with the mask
// of the transparent pixels (index 0).

#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo {

#if defined(__SSE2__)
// Pixels 0-3 in `low`, 4-7 in `high`; the clear masks are all ones where the index is 0.
struct RowEntries {
    __m128i low;
    __m128i high;
    __m128i clear_low;
    __m128i clear_high;
};

// `indices` holds eight palette indices, the leftmost pixel in the lowest byte; each entry is
// `tag | colours[index]`.
inline RowEntries gather_row(std::uint64_t indices, const std::uint16_t* colours, std::uint32_t tag) noexcept {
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
#endif

}  // namespace zelvo
