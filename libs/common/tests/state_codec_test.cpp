#include "zelvo/common/state_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using zelvo::state_codec::Decoder;
using zelvo::state_codec::Encoder;
using zelvo::state_codec::Messages;

constexpr Messages messages{"end", "bool", "option", "over16", "over32", "over64"};

struct OverlongCase {
    unsigned bits;
    std::vector<std::uint8_t> bytes;
    std::string_view error;  // empty: the value reads
    std::uint64_t value;
};

// The last byte a width allows carries only the bits left over (2 of 16, 4 of 32, 1 of 64), and
// each width fails with its own message.
TEST(StateCodec, EachWidthStopsAtItsLastByteWithItsOwnMessage) {
    const OverlongCase cases[] = {
        {16, {0xFF, 0xFF, 0x03}, "", 0xFFFF},
        {16, {0xFF, 0xFF, 0x04}, "over16", 0},
        {16, {0x80, 0x80, 0x80, 0x00}, "over16", 0},
        {32, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "", 0xFFFFFFFF},
        {32, {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, "over32", 0},
        {64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "", 0xFFFFFFFFFFFFFFFF},
        {64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, "over64", 0},
        {32, {0x80, 0x80}, "end", 0},
    };
    for (const auto& c : cases) {
        Decoder d(c.bytes, messages);
        EXPECT_EQ(d.varint(c.bits), c.value) << c.bits << " bits, " << c.bytes.size() << " bytes";
        EXPECT_EQ(d.error(), c.error) << c.bits << " bits, " << c.bytes.size() << " bytes";
    }
}

TEST(StateCodec, EncoderOutputReadsBackAndTheFirstFailureStays) {
    std::vector<std::uint8_t> out;
    Encoder e(out);
    e.varint(300);
    e.flag(true);
    e.byte_sequence(std::vector<std::uint8_t>{7, 8});
    // 300 = 0b10_0101100: low seven bits with the continuation bit, then 2.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAC, 0x02, 0x01, 0x02, 0x07, 0x08}));

    out.push_back(2);  // a tag that is neither absent nor present
    Decoder d(out, messages);
    EXPECT_EQ(d.varint(16), 300u);
    EXPECT_TRUE(d.flag());
    std::vector<std::uint8_t> run;
    d.byte_sequence(run);
    EXPECT_EQ(run, (std::vector<std::uint8_t>{7, 8}));
    EXPECT_FALSE(d.failed());
    (void)d.tag();
    EXPECT_EQ(d.error(), "option");
    EXPECT_EQ(d.byte(), 0);
    EXPECT_EQ(d.remaining(), 0u);
    EXPECT_EQ(d.error(), "option");
}

}  // namespace
