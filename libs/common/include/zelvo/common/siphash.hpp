#pragma once
// SipHash-1-3 with both 64-bit keys zero: the change keys of the debugger's cached views (code
// listings, video images). Fed incrementally, so a key over several fields needs no buffer.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvo::digest {

// The four-word state of SipHash and its round; keyed users (the debugger's location sets) build on it.
struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

class SipHasher13 {
public:
    void write(std::span<const std::uint8_t> bytes) noexcept;
    // Integers are fed little-endian in their own width.
    void write_u8(std::uint8_t v) noexcept { write(std::span<const std::uint8_t>(&v, 1)); }
    void write_u16(std::uint16_t v) noexcept { write_le(v, 2); }
    void write_u32(std::uint32_t v) noexcept { write_le(v, 4); }
    void write_u64(std::uint64_t v) noexcept { write_le(v, 8); }
    // The digest of everything written so far; the hasher may go on being fed afterwards.
    std::uint64_t finish() const noexcept;

private:
    void write_le(std::uint64_t v, unsigned bytes) noexcept;
    void compress(std::uint64_t m) noexcept;

    std::uint64_t v0_ = 0x736f6d6570736575ull;
    std::uint64_t v1_ = 0x646f72616e646f6dull;
    std::uint64_t v2_ = 0x6c7967656e657261ull;
    std::uint64_t v3_ = 0x7465646279746573ull;
    std::uint64_t tail_ = 0;  // bytes not yet compressed, little-endian
    std::uint64_t length_ = 0;
};

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace zelvo::digest
