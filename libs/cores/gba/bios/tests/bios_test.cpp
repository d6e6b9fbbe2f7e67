// The system ROM image's fixed points: its size, the vectors, the IRQ dispatcher's instructions
// and the word sum. The services themselves run through the whole core (core tests).

#include <gtest/gtest.h>

#include <cstdint>

#include "zelvo/gba/bios/bios.hpp"

namespace {

using zelvo::gba::bios::image;

std::uint32_t word(std::uint32_t address) {
    const auto bytes = image();
    return static_cast<std::uint32_t>(bytes[address]) | (static_cast<std::uint32_t>(bytes[address + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[address + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[address + 3]) << 24);
}

// The target of an ARM B instruction at `address`.
std::uint32_t branch_target(std::uint32_t address) {
    const std::uint32_t op = word(address);
    EXPECT_EQ(op & 0xFF000000u, 0xEA000000u) << "no branch at " << address;
    const auto offset = static_cast<std::int32_t>(op << 8) >> 6;
    return address + 8 + static_cast<std::uint32_t>(offset);
}

TEST(BiosImage, VectorsReachTheDispatchers) {
    EXPECT_EQ(branch_target(0x08), zelvo::gba::bios::swi_dispatcher);
    EXPECT_EQ(branch_target(0x18), zelvo::gba::bios::irq_dispatcher);
    // Every vector is a branch.
    for (std::uint32_t v = 0; v < 0x20; v += 4) EXPECT_EQ(word(v) & 0xFF000000u, 0xEA000000u) << v;
}

TEST(BiosImage, IrqDispatcherSavesCallsTheUserHandlerAndReturns) {
    struct Case {
        std::uint32_t address;
        std::uint32_t opcode;
        const char* text;
    };
    const Case cases[] = {
        {0x128, 0xE92D500F, "stmfd sp!, {r0-r3, r12, lr}"},
        {0x12C, 0xE3A00301, "mov r0, #0x04000000"},
        {0x130, 0xE28FE000, "add lr, pc, #0"},
        {0x134, 0xE510F004, "ldr pc, [r0, #-4]"},
        {0x138, 0xE8BD500F, "ldmfd sp!, {r0-r3, r12, lr}"},
        {0x13C, 0xE25EF004, "subs pc, lr, #4"},
    };
    for (const Case& c : cases) EXPECT_EQ(word(c.address), c.opcode) << c.text;
}

TEST(BiosImage, WordSumIsTheConsoleChecksum) {
    std::uint32_t sum = 0;
    for (std::uint32_t a = 0; a < zelvo::gba::bios::image_size; a += 4) sum += word(a);
    EXPECT_EQ(sum, zelvo::gba::bios::checksum);
}

}  // namespace
