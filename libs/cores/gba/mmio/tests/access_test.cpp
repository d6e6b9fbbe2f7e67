/*
 * Pins down how bus accesses are recorded for inspection and how mirrored addresses fold to one
 * canonical address. Each tracker test builds a fresh bus, picks a mode with configure(), sends
 * accesses through record_access() and then looks at three results: the step list, the last
 * address and the map of touched bytes. The mode has to be set first, because a tracker left
 * unconfigured records nothing. The map is keyed by canonical byte address and holds the latest
 * access kind for that byte, and the later tests cover its size cap, its allocations and repeated
 * accesses.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "wired_bus.hpp"
#include "zelvo/test-support/allocations.hpp"

namespace zelvo::gba::mmio {
namespace {

// One address as the processor issues it and the address it must fold to; equal values mean that
// no folding applies.
struct FoldCase {
    std::uint32_t address;
    std::uint32_t canonical;
};

class CanonicalAddress : public ::testing::TestWithParam<FoldCase> {};

TEST_P(CanonicalAddress, FoldsMirrors) { EXPECT_EQ(canonical_address(GetParam().address), GetParam().canonical); }

// Palette and OAM repeat every 0x400 bytes, so 0x05FFFFFF folds to 0x050003FF. VRAM repeats every
// 0x20000, but the top 0x8000 of each repeat shows the 0x8000 below it: 0x06018004 becomes
// 0x06010004, while 0x06020010 becomes 0x06000010. The GamePak's later windows fold onto the
// first, so 0x0D000000 becomes 0x09000000. The EWRAM mirror 0x02040000 stays apart, although the
// bus reads the same byte there as at 0x02000000.
INSTANTIATE_TEST_SUITE_P(Mirrors, CanonicalAddress,
                         ::testing::Values(FoldCase{0x05000400, 0x05000000}, FoldCase{0x05FFFFFF, 0x050003FF},
                                           FoldCase{0x070007FE, 0x070003FE}, FoldCase{0x06018004, 0x06010004},
                                           FoldCase{0x0601FFFF, 0x06017FFF}, FoldCase{0x06020010, 0x06000010},
                                           FoldCase{0x06017FFF, 0x06017FFF}, FoldCase{0x0A001234, 0x08001234},
                                           FoldCase{0x0D000000, 0x09000000}, FoldCase{0x0E000010, 0x0E000010},
                                           FoldCase{0x02040000, 0x02040000}, FoldCase{0x04000004, 0x04000004}));

TEST(AccessTracker, OffCostsNothingAndRecordsNothing) {
    GbaBus bus;
    // No configure() call comes before this, so the access must leave all three records untouched.
    bus.record_access(0x02000000, 1, Width::word, AccessKind::write);
    EXPECT_TRUE(bus.access_tracker.step_accesses.empty());
    EXPECT_FALSE(bus.access_tracker.last_address.has_value());
    EXPECT_TRUE(bus.access_tracker.address_map.empty());
}

TEST(AccessTracker, AddressMapMarksEachCanonicalByte) {
    GbaBus bus;
    bus.access_tracker.configure(0x0200);
    // The word is issued at a VRAM mirror, so its four entries must appear at 0x06010004 to
    // 0x06010007 and none at the address used.
    bus.record_access(0x06018004, 0xDEADBEEF, Width::word, AccessKind::write);
    const auto& map = bus.access_tracker.address_map;
    EXPECT_EQ(map.size(), 4u);
    for (std::uint32_t a = 0x06010004; a <= 0x06010007; ++a) {
        EXPECT_EQ(map.find(a), AccessKind::write) << std::hex << a;
    }
    // One byte inside the earlier word is read: its kind changes from write to read, since the map
    // keeps the latest access and no history.
    bus.record_access(0x06010005, 0, Width::byte, AccessKind::read);
    EXPECT_EQ(map.find(0x06010005), AccessKind::read);
    EXPECT_EQ(bus.access_tracker.last_address, 0x06010005u);
    EXPECT_TRUE(bus.access_tracker.step_accesses.empty());  // recording byte clear
}

TEST(AccessTracker, LastAddressModeKeepsNoMap) {
    GbaBus bus;
    // In this mode the last address is kept while the map stays empty, unlike 0x0200, which
    // updates both.
    bus.access_tracker.configure(0x0100);
    bus.record_access(0x03000010, 0, Width::halfword, AccessKind::read);
    EXPECT_EQ(bus.access_tracker.last_address, 0x03000010u);
    EXPECT_TRUE(bus.access_tracker.address_map.empty());
}

TEST(AccessTracker, RecordingByteAppendsToTheStepList) {
    GbaBus bus;
    // Accesses are kept whole and in order, with value and width, and neither the last address nor
    // the map is needed for it.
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
    // Distinct bytes fill the map to exactly map_limit entries, which shows that reaching the cap
    // does not empty it by itself.
    for (std::uint32_t i = 0; i < AccessTracker::map_limit; ++i) {
        bus.record_access(0x02000000 + i, 0, Width::byte, AccessKind::read);
    }
    EXPECT_EQ(bus.access_tracker.address_map.size(), AccessTracker::map_limit);
    // The next access finds the map full, so it is emptied before the new bytes are marked;
    // marking first would lose them. Only the two bytes of this halfword remain.
    bus.record_access(0x03000000, 0, Width::halfword, AccessKind::write);
    EXPECT_EQ(bus.access_tracker.address_map.size(), 2u);
}

// Addresses outside the memories the map keeps flat: open bus, a mirror the folding keeps apart,
// the top of the address space (where a word's bytes wrap to 0), each with its own entry.
TEST(AccessTracker, AddressMapKeepsEveryOtherAddressApart) {
    GbaBus bus;
    bus.access_tracker.configure(0x0200);
    struct Access {
        std::uint32_t address;
        Width width;
        AccessKind kind;
    };
    const Access accesses[] = {
        {0x01000000, Width::byte, AccessKind::read},  {0x10000000, Width::halfword, AccessKind::write},
        {0x02040000, Width::byte, AccessKind::write}, {0x03FFFFFC, Width::word, AccessKind::read},
        {0xFFFFFFFE, Width::word, AccessKind::write}, {0x04000400, Width::byte, AccessKind::read},
        {0x00004000, Width::byte, AccessKind::write}, {0x0E010000, Width::byte, AccessKind::read},
    };
    for (const Access& a : accesses) bus.record_access(a.address, 0, a.width, a.kind);
    const auto& map = bus.access_tracker.address_map;
    // 1 + 2 + 1 + 4 + 4 + 1 + 1 + 1 bytes.
    EXPECT_EQ(map.size(), 15u);
    for (const Access& a : accesses)
        for (std::uint32_t i = 0; i < width_bytes(a.width); ++i)
            EXPECT_EQ(map.find(a.address + i), a.kind) << std::hex << a.address + i;
    // The word at 0xFFFFFFFE ends in bytes 0 and 1 of the BIOS; their neighbours stay untouched, as do the bytes
    // the mirrors are not folded onto.
    for (std::uint32_t untouched : {0x00000002u, 0x00FFFFFFu, 0x01000001u, 0x02000000u, 0x03007FFCu, 0x0FFFFFFFu})
        EXPECT_EQ(map.find(untouched), std::nullopt) << std::hex << untouched;
    // Read again, a byte takes the new kind and stays one entry.
    bus.record_access(0x10000001, 0, Width::byte, AccessKind::read);
    EXPECT_EQ(map.find(0x10000001), AccessKind::read);
    EXPECT_EQ(map.size(), 15u);
}

// At its cap the map is emptied whatever its entries are, open bus as well as memory, and starts again.
TEST(AccessTracker, MapOfOtherAddressesIsEmptiedAtItsCapToo) {
    GbaBus bus;
    bus.access_tracker.configure(0x0200);
    // Each word marks four bytes, so map_limit / 4 of them fill the map exactly. Even steps go to
    // open bus and odd ones to EWRAM, which is why the checks below look for 0x10000000 (step 0)
    // and 0x02000004 (step 1).
    for (std::uint32_t i = 0; i < AccessTracker::map_limit / 4; ++i)
        bus.record_access(i % 2 == 0 ? 0x10000000 + 4 * i : 0x02000000 + 4 * i, 0, Width::word, AccessKind::write);
    const auto& map = bus.access_tracker.address_map;
    EXPECT_EQ(map.size(), AccessTracker::map_limit);
    bus.record_access(0x1F000000, 0, Width::byte, AccessKind::read);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find(0x10000000), std::nullopt);
    EXPECT_EQ(map.find(0x02000004), std::nullopt);
    EXPECT_EQ(map.find(0x1F000000), AccessKind::read);
    // An address dropped by the emptying can be marked again and counts as a new entry beside
    // 0x1F000000.
    bus.record_access(0x10000000, 0, Width::byte, AccessKind::write);
    EXPECT_EQ(map.find(0x10000000), AccessKind::write);
    EXPECT_EQ(map.size(), 2u);
}

// Tracking into the map is on the processor's path for every data access: once on, it allocates nothing,
// emptying the map at its cap included.
TEST(AccessTracker, MapTrackingAllocatesNothingOnceOn) {
    GbaBus bus;
    bus.access_tracker.configure(0x0200);
    // Counted after configure(), so whatever turning the map on allocates is left out and just the
    // accesses are measured.
    const std::uint64_t before = test_support::allocation_count();
    // Each pass marks five new bytes, four in the word and one in open bus, so the cap is passed
    // many times and emptying is measured along with marking.
    for (std::uint32_t i = 0; i < 3 * AccessTracker::map_limit; ++i) {
        bus.record_access(0x02000000 + 4 * i, i, Width::word, AccessKind::write);
        bus.record_access(0x20000000 + i, i, Width::byte, AccessKind::read);
    }
    EXPECT_EQ(test_support::allocation_count(), before);
    EXPECT_FALSE(bus.access_tracker.address_map.empty());
}

// A loop reading one register marks it once; whatever changed the map since (the panel emptying it, another
// access or a direct mark over its bytes), the same access marks all its bytes again.
TEST(AccessTracker, RepeatedAccessMarksAgainAfterTheMapChanged) {
    // The change is a captureless lambda, which converts to a plain function pointer; the bus it
    // acts on is passed in.
    struct Case {
        const char* name;
        void (*change)(GbaBus&);
        std::size_t size_after;  // entries once the access is repeated
    };
    const Case cases[] = {
        {"nothing", [](GbaBus&) {}, 4},
        {"emptied", [](GbaBus& bus) { bus.access_tracker.address_map.clear(); }, 4},
        {"cleared",
         [](GbaBus& bus) {
             // clear() also switches tracking off, so the mode has to be set again or the repeated
             // access would not be recorded.
             bus.access_tracker.clear();
             bus.access_tracker.configure(0x0200);
         },
         4},
        {"another access", [](GbaBus& bus) { bus.record_access(0x06010006, 0, Width::byte, AccessKind::write); }, 4},
        {"direct mark", [](GbaBus& bus) { bus.access_tracker.address_map.set(0x06010005, AccessKind::write); }, 4},
        {"other address",
         [](GbaBus& bus) {
             // Two bytes of IWRAM are marked after the emptying, and the repeated word adds its
             // four: 2 + 4 = 6.
             bus.access_tracker.address_map.clear();
             bus.record_access(0x03000000, 0, Width::halfword, AccessKind::write);
         },
         6},
    };
    for (const Case& c : cases) {
        GbaBus bus;
        bus.access_tracker.configure(0x0200);
        // Issued twice before the change, so that the third access is a true repeat and any
        // shortcut for repeats would already apply.
        bus.record_access(0x06018004, 0, Width::word, AccessKind::read);
        bus.record_access(0x06018004, 0, Width::word, AccessKind::read);
        c.change(bus);
        bus.record_access(0x06018004, 0, Width::word, AccessKind::read);
        const auto& map = bus.access_tracker.address_map;
        EXPECT_EQ(map.size(), c.size_after) << c.name;
        for (std::uint32_t a = 0x06010004; a <= 0x06010007; ++a) EXPECT_EQ(map.find(a), AccessKind::read) << c.name;
        // The last address is the one issued, 0x06018004, while the map entries sit at its
        // canonical bytes from 0x06010004.
        EXPECT_EQ(bus.access_tracker.last_address, 0x06018004u) << c.name;
    }
}

TEST(AccessTracker, ClearForgetsEverything) {
    GbaBus bus;
    // Turns on the step list as well as the map, so clear() has something to remove from each
    // record.
    bus.access_tracker.configure(0x0201);
    bus.record_access(0x02000000, 0, Width::word, AccessKind::read);
    bus.access_tracker.clear();
    EXPECT_TRUE(bus.access_tracker.step_accesses.empty());
    EXPECT_TRUE(bus.access_tracker.address_map.empty());
    EXPECT_FALSE(bus.access_tracker.last_address.has_value());
    // Clearing resets the mode too: the tracker records nothing more until configure() is called
    // again.
    EXPECT_FALSE(bus.access_tracker.active());
}

}  // namespace
}  // namespace zelvo::gba::mmio
