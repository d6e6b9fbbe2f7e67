#pragma once
// The value encoding both consoles' savestate payloads use: single bytes, 0/1 flags and optional
// tags, unsigned LEB128 integers no longer than their width allows, and length-prefixed byte runs.
// Each console keeps its own messages; the decoder reports the ones it is given.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zelvo::state_codec {

class Encoder {
public:
    explicit Encoder(std::vector<std::uint8_t>& out) noexcept : out_(out) {}

    void byte(std::uint8_t v) { out_.push_back(v); }
    void flag(bool v) { out_.push_back(v ? 1 : 0); }
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void bytes(std::span<const std::uint8_t> v) { out_.insert(out_.end(), v.begin(), v.end()); }
    // A run of bytes: its length, then the bytes.
    void byte_sequence(std::span<const std::uint8_t> v) {
        varint(v.size());
        bytes(v);
    }

private:
    std::vector<std::uint8_t>& out_;
};

// The texts a decoder fails with; each must outlive the decoder.
struct Messages {
    std::string_view end_of_buffer;
    std::string_view bad_bool;
    std::string_view bad_option;
    // An integer longer than its width allows, for 16, 32 and 64 bits.
    std::string_view bad_varint16;
    std::string_view bad_varint32;
    std::string_view bad_varint64;
};

// Reads values in order. The first failure is kept and every later read returns zero without
// looking at the input, so a section can be read straight through and checked once.
class Decoder {
public:
    Decoder(std::span<const std::uint8_t> in, const Messages& messages) noexcept : in_(in), messages_(&messages) {}

    bool failed() const noexcept { return failed_; }
    std::string_view error() const noexcept { return error_; }
    void fail(std::string_view why) noexcept {
        if (failed_) return;
        failed_ = true;
        error_ = why;
    }
    std::size_t remaining() const noexcept { return failed() ? 0 : in_.size() - pos_; }
    bool at_end() const noexcept { return pos_ == in_.size(); }
    const Messages& messages() const noexcept { return *messages_; }

    std::uint8_t byte() noexcept {
        if (failed()) return 0;
        if (pos_ >= in_.size()) {
            fail(messages_->end_of_buffer);
            return 0;
        }
        return in_[pos_++];
    }
    // Strict: only 0 and 1.
    bool flag() noexcept {
        const std::uint8_t b = byte();
        if (b > 1) fail(messages_->bad_bool);
        return b == 1;
    }
    // The optional tag: true for present.
    bool tag() noexcept {
        const std::uint8_t b = byte();
        if (b > 1) fail(messages_->bad_option);
        return b == 1;
    }
    // An unsigned of `bits` (16, 32 or 64) bits: at most ceil(bits / 7) bytes, the last of which
    // may only carry the bits that remain, and no continuation.
    std::uint64_t varint(unsigned bits) noexcept {
        const unsigned max_bytes = (bits + 6) / 7;
        const unsigned last_max = (1u << (bits - 7 * (max_bytes - 1))) - 1;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < max_bytes; ++i) {
            const std::uint8_t b = byte();
            if (failed()) return 0;
            if (i + 1 == max_bytes) {
                if (b > last_max) {
                    fail(bits == 16   ? messages_->bad_varint16
                         : bits == 32 ? messages_->bad_varint32
                                      : messages_->bad_varint64);
                    return 0;
                }
                return value | (static_cast<std::uint64_t>(b) << (7 * i));
            }
            value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return value;
        }
        return value;
    }
    void bytes(std::span<std::uint8_t> out) noexcept {
        if (failed()) return;
        if (in_.size() - pos_ < out.size()) {
            pos_ = in_.size();
            fail(messages_->end_of_buffer);
            return;
        }
        std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
        pos_ += out.size();
    }
    // A length-prefixed run of bytes into `out`. A length beyond the input fails before anything
    // is reserved, so a corrupt length never allocates.
    void byte_sequence(std::vector<std::uint8_t>& out) {
        out.clear();
        const std::uint64_t n = varint(64);
        if (failed()) return;
        if (n > remaining()) {
            pos_ = in_.size();
            fail(messages_->end_of_buffer);
            return;
        }
        out.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += static_cast<std::size_t>(n);
    }

private:
    std::span<const std::uint8_t> in_;
    const Messages* messages_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::string_view error_;
};

}  // namespace zelvo::state_codec
