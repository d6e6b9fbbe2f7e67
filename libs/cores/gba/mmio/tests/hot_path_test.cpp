// Accesses on the processor's common paths (RAM, VRAM, ROM) go through a direct region entry and
// allocate nothing.

#include <gtest/gtest.h>

#include <memory>

#include "wired_bus.hpp"
#include "zelvo/gba/gamepak/gamepak.hpp"
#include "zelvo/test-support/allocations.hpp"

namespace zelvo::gba::mmio {
namespace {

TEST(HotPath, RamVramAndRomAccessesAreDirectAndAllocateNothing) {
    auto bus = std::make_unique<GbaBus>();
    // The size must be a power of two, because FlatMemory derives its address mask from size minus
    // one.
    testing::FlatMemory vram{0x20000};
    bus->map_range(0x06000000, 0x06FFFFFF, region_handler(vram));
    auto pak = std::make_unique<gamepak::GamePak>(std::vector<std::uint8_t>(0x1000, 0x11));
    pak->map_into(*bus);
    // A block is the top byte of the address, so 0x08 and 0x0D check two different cartridge
    // blocks.
    for (unsigned block : {0x02u, 0x03u, 0x06u, 0x08u, 0x0Du}) EXPECT_TRUE(bus->regions()[block].direct) << block;

    // The count is taken only after setup, since building the bus, the memories and the pak
    // allocates.
    const std::size_t before = test_support::allocation_count();
    std::uint32_t sum = 0;
    // Steps of 4 keep the 32-bit accesses aligned, and the limit of 4096 stays within the
    // 0x1000-byte image.
    for (std::uint32_t i = 0; i < 4096; i += 4) {
        bus->write32(0x02000000 + i, i);
        bus->write16(0x03000000 + i, i);
        bus->write16(0x06000000 + i, i);
        sum += bus->read32(0x02000000 + i) + bus->read16(0x03000000 + i) + bus->read16(0x06000000 + i);
        sum += bus->read32(0x08000000 + i) + bus->read16(0x0A000000 + i) + bus->read8(0x0C000000 + i);
        sum += bus->peek32(0x08000000 + i);
    }
    EXPECT_EQ(test_support::allocation_count(), before);
    EXPECT_NE(sum, 0u);
}

}  // namespace
}  // namespace zelvo::gba::mmio
