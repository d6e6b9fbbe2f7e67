/*
 * Pins down the envelope around a core's state: a 28-byte little-endian header, then optional RGBA
 * pixels, then the payload. write_envelope builds it and read_envelope takes it apart, while a
 * helper builds headers by hand so that the reader also gets ones the writer refuses to make. Some
 * cases break several rules at once to fix which check reports first. The payload that comes back
 * points into the input, so the input has to outlive it.
 */
#include "zelvo/core-api/savestate.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zelvo;
using namespace zelvo::savestate;

// Puts the magic at offset 0, version at 4, flags at 6, width at 16, height at 18, payload length
// at 20, payload version at 24 and reserved at 26. No pixels or payload follow, so a caller that
// declares them must append them or expect a truncated result.
std::vector<std::uint8_t> header(std::uint16_t version, std::uint16_t flags, std::uint16_t w, std::uint16_t h,
                                 std::uint32_t payload_len, std::uint16_t payload_version, std::uint16_t reserved) {
    std::vector<std::uint8_t> b = {'Z', 'V', 'S', 'T'};
    auto p16 = [&](std::uint16_t v) {
        b.push_back(v & 0xFF);
        b.push_back(v >> 8);
    };
    auto p32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
    };
    p16(version);
    p16(flags);
    p32(0x11223344);
    p32(0x100000);
    p16(w);
    p16(h);
    p32(payload_len);
    p16(payload_version);
    p16(reserved);
    return b;
}

TEST(Envelope, RoundTripWithThumbnail) {
    std::vector<std::uint8_t> rgba(3 * 2 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> payload = {9, 8, 7};
    SavestateEnvelope in{System::Gba, 0xDEADBEEF, 12345, 2, Thumbnail{rgba, 3, 2}, payload};
    auto bytes = write_envelope(in);
    ASSERT_TRUE(bytes) << bytes.error().message();
    // The header takes 28 bytes, the 3 x 2 pixels of 4 bytes each take 24, and the payload takes
    // 3, so the payload starts at 52.
    ASSERT_EQ(bytes->size(), 28u + 24u + 3u);
    EXPECT_EQ((*bytes)[6], 3);  // flags: 2 | GBA
    auto out = read_envelope(*bytes);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->system, System::Gba);
    EXPECT_EQ(out->rom_crc32, 0xDEADBEEFu);
    EXPECT_EQ(out->rom_size, 12345u);
    EXPECT_EQ(out->payload_version, 2);
    ASSERT_TRUE(out->thumbnail);
    EXPECT_EQ(out->thumbnail->width, 3u);
    EXPECT_EQ(out->thumbnail->height, 2u);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), out->thumbnail->rgba.begin()));
    EXPECT_EQ(out->payload.data(), bytes->data() + 52);  // borrowed, not copied
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out->payload.begin()));
    ASSERT_TRUE(read_thumbnail(*bytes));
}

TEST(Envelope, WithoutThumbnailPayloadStartsAtHeaderEnd) {
    const std::vector<std::uint8_t> payload = {1, 2, 3, 4};
    auto bytes = write_envelope({System::Snes, 1, 2, 1, std::nullopt, payload});
    ASSERT_TRUE(bytes);
    EXPECT_EQ((*bytes)[6], 2);
    auto out = read_envelope(*bytes);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->system, System::Snes);
    EXPECT_FALSE(out->thumbnail);
    EXPECT_EQ(out->payload.data(), bytes->data() + 28);
    EXPECT_FALSE(read_thumbnail(*bytes));

    // A 0 x 0 thumbnail is written as an absent one; an empty payload is valid.
    auto empty = write_envelope({System::Snes, 1, 2, 5, Thumbnail{{}, 0, 0}, {}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 28u);
    EXPECT_TRUE(read_envelope(*empty));
}

TEST(Envelope, WriterChecksInOrder) {
    const std::vector<std::uint8_t> four(4);
    struct Case {
        SavestateEnvelope e;
        const char* text;
    };
    // Payload version 0 is reported before the 70000-wide thumbnail, and a dimension too large for
    // 16 bits before the missing pixels. For 0 x 224 the empty pixels would match the product of
    // 0, yet it is refused: only 0 x 0 counts as absent. 2 x 1 needs 8 bytes and gets 4.
    const Case cases[] = {
        {{System::Snes, 0, 0, 0, Thumbnail{{}, 70000, 70000}, {}},
         "Corrupt savestate: payload version zero is reserved"},
        {{System::Snes, 0, 0, 1, Thumbnail{{}, 65536, 1}, {}},
         "Corrupt savestate: thumbnail width exceeds envelope limits"},
        {{System::Snes, 0, 0, 1, Thumbnail{{}, 1, 65536}, {}},
         "Corrupt savestate: thumbnail height exceeds envelope limits"},
        {{System::Snes, 0, 0, 1, Thumbnail{{}, 0, 224}, {}},
         "Corrupt savestate: thumbnail dimensions do not match its pixels"},
        {{System::Snes, 0, 0, 1, Thumbnail{four, 2, 1}, {}},
         "Corrupt savestate: thumbnail dimensions do not match its pixels"},
    };
    for (const auto& c : cases) {
        auto r = write_envelope(c.e);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.text);
    }
}

TEST(Envelope, ReaderChecksInOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    auto truncated_magic = header(7, 2, 0, 0, 0, 1, 0);
    truncated_magic.resize(27);
    auto bad_magic = header(7, 2, 0, 0, 0, 1, 0);
    bad_magic[0] = 'X';
    auto too_long = header(7, 2, 0, 0, 2, 1, 0);
    too_long.insert(too_long.end(), {1, 2, 3});
    auto too_short = header(7, 2, 0, 0, 2, 1, 0);
    too_short.push_back(1);
    auto thumb_short = header(7, 2, 1, 1, 0, 1, 0);  // a 1 x 1 thumbnail needs 4 more bytes
    // The version 6 row also has bad flags, half a thumbnail size, payload version 0 and reserved
    // 9, so the version must be checked before these. Flags pass only as 2 or 3. A declared
    // payload length of 2 must match exactly: 3 bytes are trailing, 1 is truncated.
    const Case cases[] = {
        {"27 bytes", truncated_magic, "Savestate is truncated"},
        {"magic", bad_magic, "Not a Zelvo savestate"},
        {"version 6 first", header(6, 0, 0, 224, 0, 0, 9), "Savestate version 6, expected 7"},
        {"payload version 0", header(7, 2, 0, 0, 0, 0, 0),
         "Corrupt savestate: invalid payload version or reserved header bits"},
        {"reserved 1", header(7, 2, 0, 0, 0, 1, 1),
         "Corrupt savestate: invalid payload version or reserved header bits"},
        {"flags 0", header(7, 0, 0, 0, 0, 1, 0), "Savestate is for a different system"},
        {"flags 1", header(7, 1, 0, 0, 0, 1, 0), "Savestate is for a different system"},
        {"flags 7", header(7, 7, 0, 0, 0, 1, 0), "Savestate is for a different system"},
        {"width 0 height 224", header(7, 2, 0, 224, 0, 1, 0), "Corrupt savestate: incomplete thumbnail dimensions"},
        {"one byte too many", too_long, "Corrupt savestate: trailing bytes after state payload"},
        {"one byte too few", too_short, "Savestate is truncated"},
        {"thumbnail missing", thumb_short, "Savestate is truncated"},
    };
    for (const auto& c : cases) {
        auto r = read_envelope(c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.text) << c.name;
        EXPECT_FALSE(read_thumbnail(c.bytes)) << c.name;
    }
    // A matching magic is enough here, so these 27 bytes pass although read_envelope calls them
    // truncated; 3 bytes cannot hold the magic.
    EXPECT_TRUE(is_savestate(truncated_magic));
    EXPECT_FALSE(is_savestate(bad_magic));
    EXPECT_FALSE(is_savestate(std::vector<std::uint8_t>{'Z', 'V', 'S'}));
    EXPECT_TRUE(read_envelope(header(7, 3, 0, 0, 0, 1, 0)));  // GBA flags pass the envelope
}

TEST(Envelope, HugeDeclaredSizesDoNotOverflow) {
    // 65535 x 65535 x 4 is 17179344900, more than 32 bits hold, and the payload length adds
    // 4294967295. A sum that wrapped round could seem to fit the 28 bytes given.
    auto bytes = header(7, 2, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 1, 0);
    auto r = read_envelope(bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SavestateError::Kind::Truncated);
}

TEST(SavestateError, Texts) {
    EXPECT_EQ(SavestateError::not_supported().message(), "This core does not support savestates");
    // The version found comes first, the expected one second.
    EXPECT_EQ(SavestateError::payload_version(3, 1).message(), "Core payload version 3, expected 1");
    EXPECT_EQ(SavestateError::wrong_rom().message(), "Savestate belongs to a different ROM");
}

}  // namespace
