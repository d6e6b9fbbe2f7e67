/*
 * Checks the byte codec beneath the state sections from both ends: values go through a Writer and
 * are compared with exact bytes, and hand-made bytes go through a Reader. Integers are stored
 * seven bits to a byte, low group first, with the top bit set while more bytes follow. A Reader
 * does not throw on bad input but remembers its first error, so these tests read first and look at
 * failed() or error() afterwards.
 */
#include "zelvo/snes/state/codec.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "state_support.hpp"

namespace {

using namespace zelvo::snes::state;
using zelvo::snes::state::support::Bytes;
using zelvo::snes::state::support::written;

struct UnsignedCase {
    std::uint64_t value;
    Bytes bytes;
};

class UnsignedEncoding : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(UnsignedEncoding, WritesLeb128AndReadsItBack) {
    const auto& c = GetParam();
    EXPECT_EQ(written([&](Writer& w) { w.u64(c.value); }), c.bytes);
    Reader r(c.bytes);
    EXPECT_EQ(r.u64(), c.value);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.remaining(), 0u);
}

// 300 is 2 * 128 + 44: the low group 0x2C gains the continuation bit and becomes 0xAC, then 0x02
// ends the value. The all-ones value needs ten bytes, nine for 63 bits and one for the last.
INSTANTIATE_TEST_SUITE_P(
    Values, UnsignedEncoding,
    ::testing::Values(UnsignedCase{0, {0x00}}, UnsignedCase{127, {0x7F}}, UnsignedCase{128, {0x80, 0x01}},
                      UnsignedCase{300, {0xAC, 0x02}}, UnsignedCase{65535, {0xFF, 0xFF, 0x03}},
                      UnsignedCase{0xFFFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}},
                      UnsignedCase{~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}));

// Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short. -256 becomes 511,
// written as 0xFF, 0x03.
TEST(Codec, ZigzagSignedValues) {
    EXPECT_EQ(written([](Writer& w) { w.i32(-1); }), (Bytes{0x01}));
    EXPECT_EQ(written([](Writer& w) { w.i32(1); }), (Bytes{0x02}));
    EXPECT_EQ(written([](Writer& w) { w.i32(-32768); }), (Bytes{0xFF, 0xFF, 0x03}));
    EXPECT_EQ(written([](Writer& w) { w.i16(-256); }), (Bytes{0xFF, 0x03}));
    // The smallest value is spelt as a subtraction because 2147483648 does not fit an int literal.
    for (const std::int32_t v : {0, 1, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1, -12345}) {
        const Bytes b = written([&](Writer& w) { w.i32(v); });
        Reader r(b);
        EXPECT_EQ(r.i32(), v);
    }
    for (const std::int16_t v : {std::int16_t{0}, std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{-256}}) {
        const Bytes b = written([&](Writer& w) { w.i16(v); });
        Reader r(b);
        EXPECT_EQ(r.i16(), v);
    }
}

struct LimitCase {
    const char* name;
    int width;  // 16, 32, 64
    Bytes bytes;
    bool ok;
};

class IntegerLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(IntegerLimits, LongOrOversizedIntegersDoNotTerminate) {
    const auto& c = GetParam();
    Reader r(c.bytes);
    if (c.width == 16) (void)r.u16();
    if (c.width == 32) (void)r.u32();
    if (c.width == 64) (void)r.u64();
    EXPECT_EQ(!r.failed(), c.ok);
    if (!c.ok) {
        EXPECT_EQ(r.error(), message::bad_varint);
    }
}

// Two bytes give a u16 14 bits, so its third may add only two more: 3 fits, 4 would be bit 16. By
// the same count the fifth byte of a u32 stops at 15 and the tenth of a u64 at 1. The four-byte
// u16 is refused for its length, though its value is zero.
INSTANTIATE_TEST_SUITE_P(
    Widths, IntegerLimits,
    ::testing::Values(
        LimitCase{"u16_third_byte_3", 16, {0xFF, 0xFF, 0x03}, true},
        LimitCase{"u16_third_byte_4", 16, {0xFF, 0xFF, 0x04}, false},
        LimitCase{"u16_four_bytes", 16, {0x80, 0x80, 0x80, 0x00}, false},
        LimitCase{"u32_fifth_byte_15", 32, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true},
        LimitCase{"u32_fifth_byte_16", 32, {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, false},
        LimitCase{"u64_tenth_byte_1", 64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, true},
        LimitCase{"u64_tenth_byte_2", 64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, false}),
    [](const ::testing::TestParamInfo<LimitCase>& param_info) { return std::string(param_info.param.name); });

TEST(Codec, EndOfBufferInsideAValue) {
    const Bytes b{0x80};
    Reader r(b);
    (void)r.u32();
    EXPECT_EQ(r.error(), message::end_of_buffer);
    // The first failure stays; later reads give zero.
    EXPECT_EQ(r.byte(), 0);
    EXPECT_EQ(r.error(), message::end_of_buffer);
}

TEST(Codec, StrictAndLenientFlagsAndOptionalTags) {
    const Bytes b{0, 1, 2, 7, 1};
    Reader r(b);
    EXPECT_FALSE(r.flag());
    EXPECT_TRUE(r.flag());
    // Reading 2 here raises no error, while flag() and tag() below each refuse the same byte with
    // a message of their own.
    EXPECT_FALSE(r.lenient_flag());  // 2 is clear
    EXPECT_FALSE(r.failed());
    EXPECT_FALSE(r.lenient_flag());
    EXPECT_TRUE(r.lenient_flag());
    const Bytes bad_bool{2};
    Reader strict(bad_bool);
    (void)strict.flag();
    EXPECT_EQ(strict.error(), message::bad_bool);
    Reader option(bad_bool);
    (void)option.tag();
    EXPECT_EQ(option.error(), message::bad_option);
}

// The argument is the number of variants, so variant(3) accepts 0 to 2.
TEST(Codec, EnumerationIndexOutOfRangeIsTheGenericFailure) {
    const Bytes b{2, 3};
    Reader r(b);
    EXPECT_EQ(r.variant(3), 2u);
    EXPECT_FALSE(r.failed());
    (void)r.variant(3);
    EXPECT_EQ(r.error(), message::bad_value);
}

TEST(Codec, ByteSequenceLongerThanTheInputReservesNothing) {
    // Announces 2^40 bytes and carries three.
    const Bytes b{0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 1, 2, 3};
    Reader r(b);
    std::vector<std::uint8_t> out;
    r.byte_sequence(out);
    EXPECT_EQ(r.error(), message::end_of_buffer);
    // Zero capacity shows that the announced length was refused before the vector allocated for
    // it.
    EXPECT_EQ(out.capacity(), 0u);

    const Bytes ok{3, 9, 8, 7, 0xAA};
    Reader good(ok);
    good.byte_sequence(out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 8, 7}));
    // The length 3 takes 9, 8, 7 and leaves 0xAA unread.
    EXPECT_EQ(good.remaining(), 1u);
}

}  // namespace
