// One S-DSP voice's sample path: BRR block decoding into the doubled ring and the four-tap
// Gaussian interpolation over it.
#include <algorithm>

#include "zelvo/snes/apu/dsp.hpp"

namespace zelvo::snes::apu::dsp::voice {

bool decode_brr(Voice& v, std::span<const std::uint8_t, 65536> ram, std::uint16_t loop_address) noexcept {
    const std::uint8_t h = ram[v.brr_addr];
    const unsigned shift = h >> 4;
    const unsigned filter = (h >> 2) & 3;
    const std::uint8_t d0 = ram[static_cast<std::uint16_t>(v.brr_addr + v.brr_offset)];
    const std::uint8_t d1 = ram[static_cast<std::uint16_t>(v.brr_addr + v.brr_offset + 1)];
    const unsigned nibbles[4] = {static_cast<unsigned>(d0 >> 4), d0 & 0x0Fu, static_cast<unsigned>(d1 >> 4),
                                 d1 & 0x0Fu};
    const std::size_t pos = static_cast<std::size_t>(v.buffer_pos);
    for (std::size_t k = 0; k < 4; ++k) {
        const std::int32_t s = static_cast<std::int32_t>(nibbles[k] ^ 8) - 8;
        // Shifts 13-15 are out of the chip's range: it keeps only the sign, as -2048 or 0.
        std::int32_t x = shift <= 12 ? (s * (1 << shift)) >> 1 : (s & ~0x7FF);
        // The ring is doubled, so the two previous entries are always at +11 and +10.
        const std::int32_t p1 = v.brr_buffer[pos + k + 11];
        const std::int32_t p2 = v.brr_buffer[pos + k + 10];
        switch (filter) {
            case 1: x += (p1 >> 1) + ((-p1) >> 5); break;
            case 2: x += p1 - (p2 >> 1) + (p2 >> 5) + ((p1 * -3) >> 6); break;
            case 3: x += p1 - (p2 >> 1) + ((p1 * -13) >> 7) + (((p2 >> 1) * 3) >> 4); break;
            default: break;
        }
        x = std::clamp(x, -32768, 32767);
        // Clamped to 16 bits, then doubled and cut to 16 bits again: 32767 becomes -2.
        const std::int32_t stored = static_cast<std::int16_t>(static_cast<std::uint16_t>(x * 2));
        v.brr_buffer[pos + k] = stored;
        v.brr_buffer[pos + k + 12] = stored;
    }
    v.buffer_pos = (v.buffer_pos + 4) % 12;
    v.brr_offset = static_cast<std::uint16_t>(v.brr_offset + 2);
    if (v.brr_offset >= 9) {
        v.brr_addr = (h & 1) ? loop_address : static_cast<std::uint16_t>(v.brr_addr + 9);
        v.brr_offset = 1;
        return true;
    }
    return false;
}

std::int32_t interpolate(const Voice& v) noexcept {
    const std::size_t i = static_cast<std::size_t>(v.interp_pos >> 12) + static_cast<std::size_t>(v.buffer_pos);
    const std::size_t f = static_cast<std::size_t>((v.interp_pos >> 4) & 0xFF);
    const auto& g = gauss_table;
    const auto& b = v.brr_buffer;
    std::int32_t out = ((g[255 - f] * b[i]) >> 11) + ((g[511 - f] * b[i + 1]) >> 11) + ((g[256 + f] * b[i + 2]) >> 11);
    // The chip's adder is 16 bits wide for the first three taps and saturates only on the last.
    out = static_cast<std::int16_t>(static_cast<std::uint16_t>(out));
    out += (g[f] * b[i + 3]) >> 11;
    out = std::clamp(out, -32768, 32767);
    return out & ~1;
}

}  // namespace zelvo::snes::apu::dsp::voice
