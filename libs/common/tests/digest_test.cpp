/*
 * Checks the SHA-1 hex digest and the CRC-32 of short texts against well-known values, with empty
 * input among them so that the no-data case is covered too.
 */
#include "zelvo/common/digest.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Digest, KnownVectors) {
    EXPECT_EQ(zelvo::digest::sha1_hex(bytes_of("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(zelvo::digest::sha1_hex(bytes_of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(zelvo::digest::crc32(bytes_of("")), 0u);
    EXPECT_EQ(zelvo::digest::crc32(bytes_of("123456789")), 0xCBF43926u);
}

}  // namespace
