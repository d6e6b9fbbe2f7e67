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
    for (const std::uint8_t b : bytes) {
        const unsigned fill = static_cast<unsigned>(length_ & 7);
        tail_ |= static_cast<std::uint64_t>(b) << (8 * fill);
        ++length_;
        if (fill == 7) {
            compress(tail_);
            tail_ = 0;
        }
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
