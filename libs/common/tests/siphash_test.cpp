#include "zelvo/common/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

namespace {

using zelvo::digest::siphash13;
using zelvo::digest::SipHasher13;

std::vector<std::uint8_t> owned_bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

// Expected digests from CPython 3.11, whose bytes hash is SipHash-1-3 with zero keys when
// PYTHONHASHSEED=0: `PYTHONHASHSEED=0 python3 -c 'print(hash(b"abc"))'` (signed 64-bit).
struct Vector {
    std::vector<std::uint8_t> input;
    std::int64_t python_hash;
};

TEST(SipHash13, MatchesPythonBytesHash) {
    const Vector vectors[] = {
        {owned_bytes("a"), 4644417185603328019},
        {owned_bytes("abc"), -4594863902769663758},
        {owned_bytes("12345678"), 3785724242978802311},  // exactly one block, empty tail
        {owned_bytes("123456789abcdef"), -913037096377707736},
        {owned_bytes("The quick brown fox jumps over the lazy dog"), -8217249817990249186},
        {std::vector<std::uint8_t>{0}, 7541581120933061747},
        {counting(7), 3389392686435873370},
        {counting(64), 8493894268803903686},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(static_cast<std::int64_t>(siphash13(v.input)), v.python_hash) << v.input.size() << " bytes";
    }
}

TEST(SipHash13, PiecewiseFeedingEqualsOneCall) {
    const auto all = counting(64);
    SipHasher13 h;
    h.write(std::span(all).first(3));
    h.write(std::span(all).subspan(3, 20));
    h.write(std::span(all).subspan(23));
    EXPECT_EQ(h.finish(), siphash13(all));

    // Integers go in little-endian: 0x0706050403020100 then 0x0B0A0908 are bytes 0 to 11.
    SipHasher13 ints;
    ints.write_u64(0x0706050403020100ull);
    ints.write_u32(0x0B0A0908u);
    EXPECT_EQ(ints.finish(), siphash13(std::span(all).first(12)));
}

// A write takes whole words straight from its input between the bytes that fill the tail and those left in it:
// every way of cutting the input in three pieces gives the digest of one call.
TEST(SipHash13, EveryCutOfTheInputGivesTheSameDigest) {
    const auto all = counting(41);
    const std::uint64_t whole = siphash13(all);
    for (std::size_t a = 0; a <= all.size(); ++a) {
        for (std::size_t b = a; b <= all.size(); ++b) {
            SipHasher13 h;
            h.write(std::span(all).first(a));
            h.write(std::span(all).subspan(a, b - a));
            h.write(std::span(all).subspan(b));
            ASSERT_EQ(h.finish(), whole) << a << " " << b;
        }
    }
}

}  // namespace
