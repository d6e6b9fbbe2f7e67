#pragma once
// A small PNG encoder for RGBA pictures: screenshots of frames, and the pictures tests keep for a
// human look.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zelvo::png {

// 8-bit RGBA, rows top to bottom, 4 bytes per pixel.
std::vector<std::uint8_t> encode_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
bool write_rgba(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                std::uint32_t height);

}  // namespace zelvo::png
