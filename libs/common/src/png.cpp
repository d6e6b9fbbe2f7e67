/*
 * Turns 8-bit RGBA pixels into a PNG image in memory and can write that image to a path. Encoding
 * puts a filter byte before each row, deflates the rows as one stream with zlib and then appends
 * three chunks to the signature. One helper adds the length and the CRC of a chunk, so its callers
 * pass only type and payload.
 */
#include "zelvo/common/png.hpp"

#include <zlib.h>

#include <array>
#include <fstream>

#include "zelvo/common/fatal.hpp"

namespace zelvo::png {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the four type letters and the data but not the length, which is why start is
    // taken after put32.
    put32(out, static_cast<std::uint32_t>(::crc32_z(0, out.data() + start, out.size() - start)));
}

}  // namespace

std::vector<std::uint8_t> encode_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    // The row slices below rely on this: a picture of 2 by 3 pixels must bring exactly 24 bytes.
    if (rgba.size() != std::size_t{width} * height * 4) fatal("PNG pixels do not match the picture size");
    // Each row starts with filter type 0.
    std::vector<std::uint8_t> raw;
    raw.reserve((std::size_t{width} * 4 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgba.subspan(std::size_t{y} * width * 4, std::size_t{width} * 4);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // packed_size goes in as the buffer's capacity and comes back from compress2 as the bytes
    // really used, so the resize must follow that call.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        fatal("PNG compression failed");
    }
    packed.resize(packed_size);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

bool write_rgba(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                std::uint32_t height) {
    const auto bytes = encode_rgba(rgba, width, height);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace zelvo::png
