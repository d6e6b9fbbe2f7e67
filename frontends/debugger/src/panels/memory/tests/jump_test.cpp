// The memory panel's typed jump over the consoles' own regions: an address typed as the region's rows show it
// goes to that row, a plain address of the region still does, and a number that is no address of the region
// moves nothing and is named with the region's range.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panels/memory/memory_view.hpp"
#include "zelvo/core-factory/debug_factory.hpp"

namespace zelvo::debugger::memory {
namespace {

// Runs the typed jump against real cores built from the demo ROMs, without a window or a drawn
// list. Each test builds a core and hands a table of cases to `expect_jumps`, which makes a new
// view per case through `view_on`, jumps, and checks the outcome, the selection and the scroll
// position. The core is only read and is shared by a table's cases, while view state is not. Both
// tests end with the status text for a refused number.
std::unique_ptr<DebugCore> demo_core(System system, const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> rom{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(rom.empty()) << path;
    auto core = core_factory::core_for_rom(system, std::move(rom), std::filesystem::path(path).filename().string());
    EXPECT_TRUE(core.has_value()) << path;
    // The checks above don't stop the test, so a failed load comes back as null and the caller has
    // to assert on it before dereferencing.
    return core ? std::move(*core) : nullptr;
}

MemoryView view_on(const DebugCore& core, std::string_view region) {
    MemoryView view = MemoryView::over(core.memory_regions());
    for (const MemoryRegion& r : view.regions)
        if (r.id.view() == region) view.region = r;
    // An unknown id would leave the view on the core's first region, and the cases would then run
    // against the wrong memory.
    EXPECT_EQ(view.region.id.view(), region);
    // No layout measures the rows here, so the height is set by hand. `expect_jumps` divides the
    // scroll offset by the same 20.
    view.list_scroll->item_height = 20;
    return view;
}

struct Case {
    const char* region;
    const char* text;
    JumpOutcome outcome;
    // The absolute address expected as both anchor and cursor, region base included; none means
    // the jump must leave the view alone.
    std::optional<std::uint32_t> selected;
};

void expect_jumps(const DebugCore& core, std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << " \"" << c.text << "\"");
        // A new view for each case keeps an earlier jump's selection or window from satisfying a
        // later check.
        MemoryView view = view_on(core, c.region);
        const std::uint64_t window = view.window_first_row;
        EXPECT_EQ(jump_to_text(view, core, c.text), c.outcome);
        if (c.selected) {
            EXPECT_EQ(view.selection, (std::pair{*c.selected, *c.selected}));
            // The row of the address heads the list.
            const std::uint64_t row = (*c.selected - view.region.base) / MemoryView::row_bytes;
            // The offset is in pixels and negative when scrolled down. For 7E1FC0 on the bus the
            // row is 0x7E1FC (516604): a window starting 2048 rows earlier, at 514556, needs an
            // offset of -40960, and 40960 / 20 gives the 2048 back.
            EXPECT_EQ(view.window_first_row + static_cast<std::uint64_t>(-view.list_scroll->scroll->offset.y / 20),
                      row);
        } else {
            EXPECT_FALSE(view.selection);
            EXPECT_EQ(view.window_first_row, window) << "nothing moved";
        }
    }
}

// The limits are tried from both sides: 1FFFF is the last work RAM offset and 20000 the first
// beyond it, while 7D:FFFF lies just below the first bank. A second colon or a dollar sign makes
// the text no number at all, which is a different outcome from a number out of range.
TEST(TypedJump, SnesRegionsTakeTheirRowsAddressesAndTheirOffsets) {
    const std::unique_ptr<DebugCore> core = demo_core(System::Snes, ZELVO_DEMO_SNES);
    ASSERT_TRUE(core);
    // Work RAM rows read 7E:0000 to 7F:FFFF for the offsets 0 to 1FFFF.
    const Case cases[] = {
        {"wram", "7E1FC0", JumpOutcome::Jumped, 0x1FC0},
        {"wram", "7e:1fc0", JumpOutcome::Jumped, 0x1FC0},
        {"wram", " 7F:0010 ", JumpOutcome::Jumped, 0x10010},
        {"wram", "1FC0", JumpOutcome::Jumped, 0x1FC0},
        {"wram", "+1FFFF", JumpOutcome::Jumped, 0x1FFFF},
        {"wram", "20000", JumpOutcome::OutsideRegion, std::nullopt},
        {"wram", "800000", JumpOutcome::OutsideRegion, std::nullopt},
        {"wram", "7D:FFFF", JumpOutcome::OutsideRegion, std::nullopt},
        {"wram", "7E:1F:C0", JumpOutcome::NoNumber, std::nullopt},
        {"wram", "$7E1FC0", JumpOutcome::NoNumber, std::nullopt},
        {"bus", "7E:1FC0", JumpOutcome::Jumped, 0x7E1FC0},
        {"bus", "7E1FC0", JumpOutcome::Jumped, 0x7E1FC0},
        {"bus", "1000000", JumpOutcome::OutsideRegion, std::nullopt},
        {"ppu", "00:2118", JumpOutcome::Jumped, 0x2118},
        {"ppu", "2118", JumpOutcome::Jumped, 0x2118},
        {"ppu", "2000", JumpOutcome::OutsideRegion, std::nullopt},
        {"spc", "FFC0", JumpOutcome::Jumped, 0xFFC0},
    };
    expect_jumps(*core, cases);

    // Kept in a local because the iterator found below points into it.
    const std::vector<MemoryRegion> regions = core->memory_regions();
    const auto wram = std::ranges::find_if(regions, [](const MemoryRegion& r) { return r.id.view() == "wram"; });
    ASSERT_NE(wram, regions.end());
    EXPECT_EQ(outside_region_text(*core, *wram, " 800000 "), "800000 is not in WRAM (7E:0000-7F:FFFF)");
}

// These regions don't start at 0, so a bare offset such as 100 is refused here, although work RAM
// on the SNES accepts 1FC0. Dropping the leading zero changes nothing, as 2000100 is the same
// number.
TEST(TypedJump, GbaRegionsTakeTheirBusAddresses) {
    const std::unique_ptr<DebugCore> core = demo_core(System::Gba, ZELVO_DEMO_GBA);
    ASSERT_TRUE(core);
    // Each region's rows read the bus addresses of its memory: EWRAM from 02000000 to 0203FFFF.
    const Case cases[] = {
        {"gba.ewram", "02000100", JumpOutcome::Jumped, 0x02000100},
        {"gba.ewram", "2000100", JumpOutcome::Jumped, 0x02000100},
        {"gba.ewram", "0203FFFF", JumpOutcome::Jumped, 0x0203FFFF},
        {"gba.ewram", "02040000", JumpOutcome::OutsideRegion, std::nullopt},
        {"gba.ewram", "100", JumpOutcome::OutsideRegion, std::nullopt},
        {"gba.iwram", "03007FF0", JumpOutcome::Jumped, 0x03007FF0},
        {"gba.iwram", "02000000", JumpOutcome::OutsideRegion, std::nullopt},
        {"gba.bus", "08000000", JumpOutcome::Jumped, 0x08000000},
        {"gba.bus", "10000000", JumpOutcome::OutsideRegion, std::nullopt},
    };
    expect_jumps(*core, cases);

    const std::vector<MemoryRegion> regions = core->memory_regions();
    const auto ewram = std::ranges::find_if(regions, [](const MemoryRegion& r) { return r.id.view() == "gba.ewram"; });
    ASSERT_NE(ewram, regions.end());
    // The typed number is repeated as entered, not padded to the eight digits of the range.
    EXPECT_EQ(outside_region_text(*core, *ewram, "100"), "100 is not in EWRAM (02000000-0203FFFF)");
}

}  // namespace
}  // namespace zelvo::debugger::memory
