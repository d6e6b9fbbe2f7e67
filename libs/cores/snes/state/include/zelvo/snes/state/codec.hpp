#pragma once
// The compact value encoding of SNES savestate payloads (version 1): single bytes, 0/1 flags,
// unsigned LEB128 integers with per-width byte limits, zigzag for signed values, optional tags,
// enumeration indexes and length-prefixed sequences. No names, tags or padding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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
inline constexpr std::size_t max_byte_reservation = 1u << 20;
inline constexpr std::size_t max_word_reservation = 524288;
inline constexpr std::size_t max_event_reservation = 21845;

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) noexcept : out_(out) {}

    void byte(std::uint8_t v) { out_.push_back(v); }
    void flag(bool v) { out_.push_back(v ? 1 : 0); }
    void u16(std::uint16_t v) { varint(v); }
    void u32(std::uint32_t v) { varint(v); }
    void u64(std::uint64_t v) { varint(v); }
    void i16(std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        varint(static_cast<std::uint16_t>((u << 1) ^ (v < 0 ? 0xFFFF : 0)));
    }
    void i32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        varint((u << 1) ^ (v < 0 ? 0xFFFFFFFFu : 0u));
    }
    // An enumeration's variant index (every index used is below 128).
    void variant(std::uint32_t index) { varint(index); }
    void absent() { out_.push_back(0); }
    void present() { out_.push_back(1); }
    void length(std::size_t n) { varint(n); }
    void bytes(std::span<const std::uint8_t> v) { out_.insert(out_.end(), v.begin(), v.end()); }
    // A sequence of bytes: its length, then the bytes.
    void byte_sequence(std::span<const std::uint8_t> v) {
        length(v.size());
        bytes(v);
    }

private:
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(v));
    }

    std::vector<std::uint8_t>& out_;
};

// Reads values in order. The first failure is kept and every later read returns zero without
// looking at the input, so a section can be read straight through and checked once.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) noexcept : in_(in) {}

    bool failed() const noexcept { return failed_; }
    std::string_view error() const noexcept { return error_; }
    // `why` is one of the static messages above.
    void fail(std::string_view why) noexcept {
        if (failed_) return;
        failed_ = true;
        error_ = why;
    }
    std::size_t remaining() const noexcept { return failed() ? 0 : in_.size() - pos_; }

    std::uint8_t byte() noexcept {
        if (failed()) return 0;
        if (pos_ >= in_.size()) {
            fail(message::end_of_buffer);
            return 0;
        }
        return in_[pos_++];
    }
    // Strict: only 0 and 1.
    bool flag() noexcept {
        const std::uint8_t b = byte();
        if (b > 1) fail(message::bad_bool);
        return b == 1;
    }
    // Lenient: 1 is set, every other byte clear.
    bool lenient_flag() noexcept { return byte() == 1; }
    std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(varint(3, 0x03)); }
    std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(varint(5, 0x0F)); }
    std::uint64_t u64() noexcept { return varint(10, 0x01); }
    std::int16_t i16() noexcept {
        const std::uint16_t z = u16();
        return static_cast<std::int16_t>((z >> 1) ^ static_cast<std::uint16_t>(-(z & 1)));
    }
    std::int32_t i32() noexcept {
        const std::uint32_t z = u32();
        return static_cast<std::int32_t>((z >> 1) ^ (0u - (z & 1u)));
    }
    // The optional tag: true for present.
    bool tag() noexcept {
        const std::uint8_t b = byte();
        if (b > 1) fail(message::bad_option);
        return b == 1;
    }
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
    void bytes(std::span<std::uint8_t> out) noexcept {
        if (failed()) return;
        if (in_.size() - pos_ < out.size()) {
            pos_ = in_.size();
            fail(message::end_of_buffer);
            return;
        }
        std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
        pos_ += out.size();
    }
    // A sequence of bytes into `out`, reserving at most 1 MiB before the bytes are there.
    void byte_sequence(std::vector<std::uint8_t>& out);

private:
    std::uint64_t varint(unsigned max_bytes, std::uint8_t last_max) noexcept;

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::string_view error_;
};

}  // namespace zelvo::snes::state
