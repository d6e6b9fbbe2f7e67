// The C flag the ARM7TDMI's Booth multiplier leaves after a multiply with S set: a by-product of
// its internal adders that depends on the operands and on how many rounds the multiplier ran.

#include "zelvo/gba/cpu/arm7.hpp"

namespace zelvo::gba::cpu {

namespace {

// Sign-extends the low `bits` bits of x, relying on unsigned wraparound. For sext(0x1FF, 9), m is
// 0x100, the XOR gives 0xFF and the subtraction gives 0xFFFFFFFF.
constexpr std::uint32_t sext(std::uint32_t x, unsigned bits) {
    std::uint32_t m = 1u << (bits - 1);
    x &= (m << 1) - 1;
    return (x ^ m) - m;
}

constexpr bool negative(std::uint32_t x) { return static_cast<std::int32_t>(x) < 0; }

constexpr std::uint64_t bit(std::uint64_t x, unsigned n) { return (x >> n) & 1; }

// Keeps bits 2 to 32, moved down by two for the next two-bit Booth step; the callers fill bit 31
// and above themselves.
constexpr std::uint64_t low31(std::uint64_t x) { return (x >> 2) & 0x7FFFFFFF; }

}  // namespace

// Returns the carry for a times b, where b is the multiplier whose size decides the number of
// rounds. The first test catches a top byte other than 0x00 or 0xFF; the answer is then true just
// when b starts with the bits 10, as 0x80000000 does and 0xC0000000 does not.
bool Arm7::mul_carry(std::uint32_t a, std::uint32_t b) {
    // A multiplier with significant top bits runs all four rounds; the carry then has a closed form.
    if (b - 0x01000000u < 0xFE000000u) return static_cast<std::int32_t>(b) < -0x40000000;
    a |= 1;
    std::uint32_t c = sext(b, 9), d = sext(b, 7), e = sext(b, 5), f = sext(b, 3);
    std::uint32_t bit0 = b & 1;
    // Each line XORs a partial product with the two words whose sum is the product so far. The
    // order matters: the second line needs the new p but the q from before.
    auto mix = [a](std::uint32_t& p, std::uint32_t& q, std::uint32_t k, std::uint32_t z) {
        p = ((q - p) * a) ^ k ^ (a * p - k);
        q = ((z - q) * a) ^ p ^ (a * q - p);
    };
    mix(f, e, (a * (bit0 + f)) ^ (0u - bit0 * a), d);
    d = ((c - d) * a) ^ e ^ (a * d - e);
    std::uint32_t h = a * c - d;
    if (b == c) return negative(h);

    // Reaching this point means b does not fit in 9 signed bits. The next eight bits are handled
    // the same way, and b == l ends it for values such as 0x1234.
    std::uint32_t l = sext(b, 17), m = sext(b, 15), o = sext(b, 13), r = sext(b, 11);
    h = h ^ ((r - c) * a) ^ d;
    mix(r, o, h, m);
    m = ((l - m) * a) ^ o ^ (a * m - o);
    std::uint32_t t = a * l - m;
    if (b == l) return negative(t);

    std::uint32_t u = sext(b, 23), v = sext(b, 21), w = sext(b, 19), y = sext(b, 25);
    t = t ^ ((w - l) * a) ^ m;
    mix(w, v, t, u);
    return negative(a * y - (((y - u) * a) ^ v ^ (a * u - v)));
}

bool Arm7::long_mul_carry(std::uint32_t a, std::uint32_t b, std::uint64_t accumulator, bool is_signed) {
    auto extend = [is_signed](std::uint32_t v) -> std::uint64_t {
        return is_signed ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)))
                         : static_cast<std::uint64_t>(v);
    };
    const std::uint64_t m = extend(a);
    std::int64_t x = static_cast<std::int64_t>(extend(b));
    const std::uint64_t p1 = m, p2 = 2 * m, n2 = ~(2 * m), n1 = ~m;
    // Booth recoding: three overlapping multiplier bits choose 0, m, 2m or a negative multiple,
    // which is held as a plain complement.
    auto sel = [&](std::uint64_t n) -> std::uint64_t {
        switch (n & 7) {
            case 1:
            case 2: return p1;
            case 3: return p2;
            case 4: return n2;
            case 5:
            case 6: return n1;
            default: return 0;
        }
    };
    constexpr std::uint64_t carry_mask = 0x1FFFFFFFEull;

    // The digit groups start at bit 0 and weigh 2, so an odd b needs m taken off once. For b = 3
    // the first digit gives 4m, and removing m leaves 3m.
    std::uint64_t l = (b & 1) != 0 ? n1 >> 1 : 0;
    std::uint64_t s = accumulator >> 1;
    std::uint64_t h = accumulator >> 34;
    std::uint64_t d1 = b & 7;
    unsigned position = 30;
    for (unsigned k = 1;; ++k) {
        std::uint64_t r = sel(d1);
        std::uint64_t t = ((bit(h, 0) + (1 - bit(r, 33)) + (1 - bit(l, 32))) << 31) | low31(l ^ s ^ r);
        // This is the majority of the three inputs, the carries of the sum above. A carry weighs
        // double, so it moves down by one where the sum moves by two.
        std::uint64_t u =
            (static_cast<std::uint64_t>(bit(h, 1) == 0) << 32) | ((((l & r) | (s & (l | r))) & carry_mask) >> 1);

        std::uint64_t v = sel(static_cast<std::uint64_t>(x >> 2));
        std::uint64_t w = (((bit(h, 2) != 0 ? 2u : 1u) + (1 - bit(v, 33)) - (u >> 32)) << 31) | low31(t ^ u ^ v);
        u = (static_cast<std::uint64_t>(bit(h, 3) == 0) << 32) | ((((u & v) | (t & (u | v))) & carry_mask) >> 1);

        std::uint64_t q = sel(static_cast<std::uint64_t>(x >> 4));
        std::uint64_t bb =
            (static_cast<std::uint64_t>(bit(h, 5) == 0) << 32) | ((((u & q) | (w & (u | q))) & carry_mask) >> 1);
        w = (((bit(h, 4) != 0 ? 2u : 1u) + (1 - bit(q, 33)) - (u >> 32)) << 31) | low31(w ^ u ^ q);

        std::uint64_t sv = sel(static_cast<std::uint64_t>(x >> 6));
        l = (static_cast<std::uint64_t>(bit(h, 7) == 0) << 32) | ((((bb & sv) | (w & (bb | sv))) & carry_mask) >> 1);

        // Stops once the bits above this round's eight are zero, or are sign copies in a signed
        // multiply. For b = 0x1234 that is round two, so bit 14 is read.
        if (static_cast<std::uint64_t>(x) < 256 || (is_signed && (x >> 8) == -1)) {
            constexpr unsigned positions[] = {22, 14, 6, 30};
            position = positions[k - 1];
            break;
        }
        s = low31(w ^ bb ^ sv) | (((bit(h, 6) != 0 ? 2u : 1u) + (1 - bit(sv, 33)) - (1 - bit(h, 5))) << 31);
        h >>= 8;
        d1 = static_cast<std::uint64_t>(x >> 8) & 7;
        x >>= 8;
        if (k + 1 > 4) {
            position = 30;
            break;
        }
    }
    return bit(l, position) != 0;
}

}  // namespace zelvo::gba::cpu
