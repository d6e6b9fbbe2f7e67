#include "zelvo/common/siphash.hpp"

namespace zelvo::digest {

void SipHasher13::compress(std::uint64_t m) noexcept {
    SipState s{v0_, v1_, v2_, v3_ ^ m};
    s.round();
    v0_ = s.v0 ^ m;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    // Bytes into the tail until it is a whole word, then whole words straight from the input (little-endian, as
    // the tail takes them), then the rest into the tail: the same words compressed as byte by byte.
    while (i < n && (length_ & 7) != 0) {
        tail_ |= static_cast<std::uint64_t>(bytes[i++]) << (8 * (length_ & 7));
        if ((++length_ & 7) == 0) {
            compress(tail_);
            tail_ = 0;
        }
    }
    for (; n - i >= 8; i += 8) {
        std::uint64_t word = 0;
        for (unsigned k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
        compress(word);
        length_ += 8;
    }
    for (; i < n; ++i) {
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ & 7));
        ++length_;
    }
}

void SipHasher13::write_le(std::uint64_t v, unsigned bytes) noexcept {
    std::uint8_t buf[8];
    for (unsigned i = 0; i < bytes; ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * i));
    write(std::span<const std::uint8_t>(buf, bytes));
}

std::uint64_t SipHasher13::finish() const noexcept {
    const std::uint64_t last = tail_ | (length_ << 56);
    SipState s{v0_, v1_, v2_, v3_ ^ last};
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) noexcept {
    SipHasher13 h;
    h.write(bytes);
    return h.finish();
}

}  // namespace zelvo::digest
