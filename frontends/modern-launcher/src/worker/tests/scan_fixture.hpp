#pragma once
// A temporary folder tree with copies of the demo ROMs for the worker tests.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::launcher::worker::testing {

inline std::vector<std::uint8_t> demo_bytes(const char* path) {
    return zelvo::core_factory::read_rom_limited(path).value();
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The GBA demo with another header title (12 bytes at 0xA0), so it is a game the database does not
// know and its title comes from the header.
inline std::vector<std::uint8_t> gba_titled(const std::string& title) {
    auto bytes = demo_bytes(ZELVO_DEMO_GBA);
    for (std::size_t i = 0; i < 12; ++i) {
        bytes[0xA0 + i] = i < title.size() ? static_cast<std::uint8_t>(title[i]) : 0;
    }
    return bytes;
}

struct TempTree {
    std::filesystem::path root;
    TempTree() {
        std::random_device device;
        root = std::filesystem::temp_directory_path() /
               ("zelvo-worker-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
        std::filesystem::create_directories(root);
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
};

}  // namespace zelvo::launcher::worker::testing
