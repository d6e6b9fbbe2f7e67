#pragma once
// Digests that identify ROM images: SHA-1 as lower-case hexadecimal text and the standard
// reflected CRC-32 (polynomial 0xEDB88320, as zlib computes it).

#include <cstdint>
#include <span>
#include <string>

namespace zelvo::digest {

std::string sha1_hex(std::span<const std::uint8_t> bytes);
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace zelvo::digest
