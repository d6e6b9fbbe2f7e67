/*
 * Passes a ROM file's bytes on to a new core, with an unopenable file travelling as an empty
 * vector.
 */
#pragma once
// Our test ROMs as the build assembled them, and a core over one of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/gba/core/core.hpp"

namespace zelvo::gba::core::testing {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    // Binary mode prevents newline translation; a failed open makes the first iterator equal the
    // end.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> test_rom(const std::string& name) {
    auto bytes = read_file(std::string(ZELVO_GBA_CORE_TEST_ROMS) + "/" + name);
    // Non-fatal, since ASSERT_* needs a void function: the caller still receives the empty vector.
    EXPECT_FALSE(bytes.empty()) << "test ROM " << name << " was not built";
    return bytes;
}

inline std::unique_ptr<GbaCore> core_for(const std::string& name) {
    return GbaCore::create(test_rom(name), SharedString(name));
}

// Takes a full bus address, not an offset.
inline std::uint32_t ewram32(const GbaCore& core, std::uint32_t address) { return core.bus.peek32(address); }

}  // namespace zelvo::gba::core::testing
