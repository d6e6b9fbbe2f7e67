// Variable-length integers and byte sequences of the savestate payload.

#include "zelvo/snes/state/codec.hpp"

namespace zelvo::snes::state {

std::uint64_t Reader::varint(unsigned max_bytes, std::uint8_t last_max) noexcept {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < max_bytes; ++i) {
        const std::uint8_t b = byte();
        if (failed()) return 0;
        if (i + 1 == max_bytes) {
            // The last byte may only carry the bits left of the width, and no continuation.
            if (b > last_max) {
                fail(message::bad_varint);
                return 0;
            }
            return value | (static_cast<std::uint64_t>(b) << (7 * i));
        }
        value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return value;
    }
    return value;
}

void Reader::byte_sequence(std::vector<std::uint8_t>& out) {
    out.clear();
    const std::uint64_t n = length();
    if (failed()) return;
    if (n > remaining()) {
        // Fewer bytes than announced: nothing is reserved, and the read fails at the end.
        pos_ = in_.size();
        fail(message::end_of_buffer);
        return;
    }
    out.reserve(std::min<std::size_t>(static_cast<std::size_t>(n), max_byte_reservation));
    out.insert(out.end(), in_.begin() + static_cast<std::ptrdiff_t>(pos_),
               in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += static_cast<std::size_t>(n);
}

}  // namespace zelvo::snes::state
