#include <gtest/gtest.h>

#include <memory>

#include "wired_bus.hpp"

namespace zelvo::gba::mmio {
namespace {

struct FoldCase {
    std::uint32_t address;
    std::uint32_t canonical;
};

class CanonicalAddress : public ::testing::TestWithParam<FoldCase> {};

TEST_P(CanonicalAddress, FoldsMirrors) { EXPECT_EQ(canonical_address(GetParam().address), GetParam().canonical); }

INSTANTIATE_TEST_SUITE_P(Mirrors, CanonicalAddress,
                         ::testing::Values(FoldCase{0x05000400, 0x05000000}, FoldCase{0x05FFFFFF, 0x050003FF},
                                           FoldCase{0x070007FE, 0x070003FE}, FoldCase{0x06018004, 0x06010004},
                                           FoldCase{0x0601FFFF, 0x06017FFF}, FoldCase{0x06020010, 0x06000010},
                                           FoldCase{0x06017FFF, 0x06017FFF}, FoldCase{0x0A001234, 0x08001234},
                                           FoldCase{0x0D000000, 0x09000000}, FoldCase{0x0E000010, 0x0E000010},
                                           FoldCase{0x02040000, 0x02040000}, FoldCase{0x04000004, 0x04000004}));

TEST(AccessTracker, OffCostsNothingAndRecordsNothing) {
    GbaBus bus;
    bus.record_access(0x02000000, 1, Width::word, AccessKind::write);
    EXPECT_TRUE(bus.access_tracker.step_accesses.empty());
    EXPECT_FALSE(bus.access_tracker.last_address.has_value());
    EXPECT_TRUE(bus.access_tracker.address_map.empty());
}

TEST(AccessTracker, AddressMapMarksEachCanonicalByte) {
    GbaBus bus;
    bus.access_tracker.configure(0x0200);
    bus.record_access(0x06018004, 0xDEADBEEF, Width::word, AccessKind::write);
    const auto& map = bus.access_tracker.address_map;
    EXPECT_EQ(map.size(), 4u);
    for (std::uint32_t a = 0x06010004; a <= 0x06010007; ++a) {
        ASSERT_TRUE(map.contains(a)) << std::hex << a;
        EXPECT_EQ(map.at(a), AccessKind::write);
    }
    bus.record_access(0x06010005, 0, Width::byte, AccessKind::read);
    EXPECT_EQ(map.at(0x06010005), AccessKind::read);
    EXPECT_EQ(bus.access_tracker.last_address, 0x06010005u);
    EXPECT_TRUE(bus.access_tracker.step_accesses.empty());  // recording byte clear
}

TEST(AccessTracker, LastAddressModeKeepsNoMap) {
    GbaBus bus;
    bus.access_tracker.configure(0x0100);
    bus.record_access(0x03000010, 0, Width::halfword, AccessKind::read);
    EXPECT_EQ(bus.access_tracker.last_address, 0x03000010u);
    EXPECT_TRUE(bus.access_tracker.address_map.empty());
}

TEST(AccessTracker, RecordingByteAppendsToTheStepList) {
    GbaBus bus;
    bus.access_tracker.configure(0x0001);
    bus.record_access(0x03000010, 0x1234, Width::halfword, AccessKind::read);
    bus.record_access(0x03000014, 0x55, Width::byte, AccessKind::write);
    EXPECT_EQ(bus.access_tracker.step_accesses,
              (std::vector<BusAccess>{{0x03000010, 0x1234, Width::halfword, AccessKind::read},
                                      {0x03000014, 0x55, Width::byte, AccessKind::write}}));
    EXPECT_FALSE(bus.access_tracker.last_address.has_value());
}

TEST(AccessTracker, MapIsEmptiedWhenItReachesItsCap) {
    GbaBus bus;
    bus.access_tracker.configure(0x0200);
    for (std::uint32_t i = 0; i < AccessTracker::map_limit; ++i) {
        bus.record_access(0x02000000 + i, 0, Width::byte, AccessKind::read);
    }
    EXPECT_EQ(bus.access_tracker.address_map.size(), AccessTracker::map_limit);
    bus.record_access(0x03000000, 0, Width::halfword, AccessKind::write);
    EXPECT_EQ(bus.access_tracker.address_map.size(), 2u);
}

TEST(AccessTracker, ClearForgetsEverything) {
    GbaBus bus;
    bus.access_tracker.configure(0x0201);
    bus.record_access(0x02000000, 0, Width::word, AccessKind::read);
    bus.access_tracker.clear();
    EXPECT_TRUE(bus.access_tracker.step_accesses.empty());
    EXPECT_TRUE(bus.access_tracker.address_map.empty());
    EXPECT_FALSE(bus.access_tracker.last_address.has_value());
    EXPECT_FALSE(bus.access_tracker.active());
}

}  // namespace
}  // namespace zelvo::gba::mmio
