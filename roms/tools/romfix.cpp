// Finishes ROM images assembled by the build: SNES internal-header checksums, the GBA header
// complement, and the DAT block that names an image in our own game database.
//
//   romfix snes <image> <header-offset>   checksum and complement at header+0x1C
//   romfix gba <image>                    complement byte at 0xBD
//   romfix dat <image> <game-name> <file-name>   prints a catalogue block on standard output

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "zelvo/common/digest.hpp"

namespace {

std::vector<std::uint8_t> read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "romfix: cannot read %s\n", path);
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "romfix: cannot write %s\n", path);
        std::exit(1);
    }
}

int fix_snes(const char* path, unsigned long header) {
    auto rom = read_all(path);
    if (rom.size() < header + 0x20) {
        std::fprintf(stderr, "romfix: %s is too short for a header at 0x%lX\n", path, header);
        return 1;
    }
    // The four checksum bytes always add up to 0x1FE once complement and checksum agree.
    rom[header + 0x1C] = 0xFF;
    rom[header + 0x1D] = 0xFF;
    rom[header + 0x1E] = 0x00;
    rom[header + 0x1F] = 0x00;
    std::uint32_t sum = 0;
    for (auto b : rom) sum += b;
    const std::uint16_t checksum = static_cast<std::uint16_t>(sum);
    const std::uint16_t complement = static_cast<std::uint16_t>(~checksum);
    rom[header + 0x1C] = complement & 0xFF;
    rom[header + 0x1D] = complement >> 8;
    rom[header + 0x1E] = checksum & 0xFF;
    rom[header + 0x1F] = checksum >> 8;
    write_all(path, rom);
    return 0;
}

int fix_gba(const char* path) {
    auto rom = read_all(path);
    if (rom.size() < 0xC0) {
        std::fprintf(stderr, "romfix: %s is too short for a GBA header\n", path);
        return 1;
    }
    unsigned sum = 0;
    for (std::size_t i = 0xA0; i <= 0xBC; ++i) sum += rom[i];
    rom[0xBD] = static_cast<std::uint8_t>(-(sum + 0x19));
    write_all(path, rom);
    return 0;
}

int print_dat(const char* path, const char* game, const char* file) {
    const auto rom = read_all(path);
    std::string sha1 = zelvo::digest::sha1_hex(rom);
    for (auto& c : sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::printf("game (\n\tname \"%s\"\n\trom ( name \"%s\" size %zu crc %08X sha1 %s )\n)\n", game, file, rom.size(),
                zelvo::digest::crc32(rom), sha1.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "snes" && argc == 4) return fix_snes(argv[2], std::strtoul(argv[3], nullptr, 0));
    if (mode == "gba" && argc == 3) return fix_gba(argv[2]);
    if (mode == "dat" && argc == 5) return print_dat(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: romfix snes <image> <header-offset> | gba <image> | dat <image> <game> <file>\n");
    return 2;
}
