#pragma once
// The compact value encoding of SNES savestate payloads (version 1): single bytes, 0/1 flags,
// unsigned LEB128 integers with per-width byte limits, zigzag for signed values, optional tags,
// enumeration indexes and length-prefixed sequences. No names, tags or padding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zelvo/common/state_codec.hpp"

namespace zelvo::snes::state {

// The decoder's messages; each load failure shows one of them behind "decoding state: ".
namespace message {
inline constexpr std::string_view end_of_buffer = "Hit the end of buffer, expected more data";
inline constexpr std::string_view bad_varint = "Found a varint that didn't terminate";
inline constexpr std::string_view bad_bool = "Found a bool that wasn't 0 or 1";
inline constexpr std::string_view bad_option = "Found an Option discriminant that wasn't 0 or 1";
inline constexpr std::string_view bad_value = "Deserialization failed";
// A state whose video RAM is not the machine's size.
inline constexpr std::string_view vram_length = "video RAM is not 32768 words";
inline constexpr std::string_view unknown_length = "The length of a sequence must be known";
}  // namespace message

// Reservation limits: a length read from the payload never reserves more than this up front.
inline constexpr std::size_t max_word_reservation = 524288;
inline constexpr std::size_t max_event_reservation = 21845;

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) noexcept : out_(out) {}

    void byte(std::uint8_t v) { out_.byte(v); }
    void flag(bool v) { out_.flag(v); }
    void u16(std::uint16_t v) { out_.varint(v); }
    void u32(std::uint32_t v) { out_.varint(v); }
    void u64(std::uint64_t v) { out_.varint(v); }
    void i16(std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        out_.varint(static_cast<std::uint16_t>((u << 1) ^ (v < 0 ? 0xFFFF : 0)));
    }
    void i32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        out_.varint((u << 1) ^ (v < 0 ? 0xFFFFFFFFu : 0u));
    }
    // An enumeration's variant index (every index used is below 128).
    void variant(std::uint32_t index) { out_.varint(index); }
    void absent() { out_.byte(0); }
    void present() { out_.byte(1); }
    void length(std::size_t n) { out_.varint(n); }
    void bytes(std::span<const std::uint8_t> v) { out_.bytes(v); }
    // A sequence of bytes: its length, then the bytes.
    void byte_sequence(std::span<const std::uint8_t> v) { out_.byte_sequence(v); }

private:
    state_codec::Encoder out_;
};

inline constexpr state_codec::Messages decode_messages{
    .end_of_buffer = message::end_of_buffer,
    .bad_bool = message::bad_bool,
    .bad_option = message::bad_option,
    .bad_varint16 = message::bad_varint,
    .bad_varint32 = message::bad_varint,
    .bad_varint64 = message::bad_varint,
};

// Reads values in order. The first failure is kept and every later read returns zero without
// looking at the input, so a section can be read straight through and checked once.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) noexcept : in_(in, decode_messages) {}

    bool failed() const noexcept { return in_.failed(); }
    std::string_view error() const noexcept { return in_.error(); }
    // `why` is one of the static messages above.
    void fail(std::string_view why) noexcept { in_.fail(why); }
    std::size_t remaining() const noexcept { return in_.remaining(); }

    std::uint8_t byte() noexcept { return in_.byte(); }
    // Strict: only 0 and 1.
    bool flag() noexcept { return in_.flag(); }
    // Lenient: 1 is set, every other byte clear.
    bool lenient_flag() noexcept { return in_.byte() == 1; }
    std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(in_.varint(16)); }
    std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(in_.varint(32)); }
    std::uint64_t u64() noexcept { return in_.varint(64); }
    std::int16_t i16() noexcept {
        const std::uint16_t z = u16();
        return static_cast<std::int16_t>((z >> 1) ^ static_cast<std::uint16_t>(-(z & 1)));
    }
    std::int32_t i32() noexcept {
        const std::uint32_t z = u32();
        return static_cast<std::int32_t>((z >> 1) ^ (0u - (z & 1u)));
    }
    // The optional tag: true for present.
    bool tag() noexcept { return in_.tag(); }
    // An enumeration index below `count`.
    std::uint32_t variant(std::uint32_t count) noexcept {
        const std::uint32_t v = u32();
        if (!failed() && v >= count) {
            fail(message::bad_value);
            return 0;
        }
        return v;
    }
    std::uint64_t length() noexcept { return u64(); }
    void bytes(std::span<std::uint8_t> out) noexcept { in_.bytes(out); }
    // A sequence of bytes into `out`; a length beyond the input reserves nothing.
    void byte_sequence(std::vector<std::uint8_t>& out) { in_.byte_sequence(out); }

private:
    state_codec::Decoder in_;
};

}  // namespace zelvo::snes::state
