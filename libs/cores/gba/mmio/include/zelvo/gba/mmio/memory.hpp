#pragma once
// Little-endian loads and stores of 1, 2 or 4 bytes in a byte array, with the bounds test every
// GBA memory handler makes: an access whose last byte lies past the end reads 0 or is refused.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "zelvo/gba/mmio/access.hpp"

namespace zelvo::gba::mmio {

inline bool fits(std::size_t size, std::uint32_t offset, Width width) noexcept {
    return offset < size && size - offset >= width_bytes(width);
}

// The value at `offset`, 0 when the access runs past the end.
inline std::uint32_t load_le(std::span<const std::uint8_t> memory, std::uint32_t offset, Width width) noexcept {
    if (!fits(memory.size(), offset, width)) return 0;
    const std::uint8_t* p = memory.data() + offset;
    switch (width) {
        case Width::byte: return *p;
        case Width::halfword: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
            return v;
        }
        case Width::word: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
            return v;
        }
    }
    return 0;
}

// Stores `value`'s low bytes at `offset`; false (nothing stored) when the access runs past the end.
inline bool store_le(std::span<std::uint8_t> memory, std::uint32_t offset, Width width, std::uint32_t value) noexcept {
    if (!fits(memory.size(), offset, width)) return false;
    std::uint8_t* p = memory.data() + offset;
    switch (width) {
        case Width::byte: *p = static_cast<std::uint8_t>(value); break;
        case Width::halfword: {
            auto v = static_cast<std::uint16_t>(value);
            if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
            std::memcpy(p, &v, 2);
            break;
        }
        case Width::word: {
            std::uint32_t v = value;
            if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
            std::memcpy(p, &v, 4);
            break;
        }
    }
    return true;
}

}  // namespace zelvo::gba::mmio
