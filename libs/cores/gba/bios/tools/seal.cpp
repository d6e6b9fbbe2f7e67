// Finishes the assembled system ROM image: checks its size and sets its last word so that the
// 32-bit sum of all words is the value the console's GetBiosChecksum reports.
//
//   zelvo_gba_bios_seal <raw image> <output image>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t image_size = 0x4000;
constexpr std::uint32_t checksum = 0xBAAE187F;

std::uint32_t word_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelvo_gba_bios_seal <raw image> <output image>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != image_size) {
        std::fprintf(stderr, "zelvo_gba_bios_seal: %s holds %zu bytes, expected %zu\n", argv[1], bytes.size(),
                     image_size);
        return 1;
    }
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset + 4 < image_size; offset += 4) sum += word_at(bytes, offset);
    const std::uint32_t balance = checksum - sum;
    for (unsigned i = 0; i < 4; ++i) bytes[image_size - 4 + i] = static_cast<unsigned char>(balance >> (8 * i));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
