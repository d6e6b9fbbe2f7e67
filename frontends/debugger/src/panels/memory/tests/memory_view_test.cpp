/*
 * Checks the memory view's window arithmetic, page cache, selection and copied text by calling
 * them directly on a fake core, with no list laid out. The fake core answers reads by a formula
 * that a test can override byte by byte, so expected values follow from the addresses alone. Bytes
 * travel from the core through load_page into pages of 256 rows of 16 bytes, and rows() hands them
 * back from those pages. Many cache checks compare the shared pointer to a page's rows before and
 * after a reload: the same pointer means a kept snapshot, another one a new snapshot. Several
 * tests carry one view through all their cases, so the order of those cases matters.
 */
#include "panels/memory/memory_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "disasm/tests/fake_core.hpp"
#include "zelvo/test-support/allocations.hpp"

namespace zelvo::debugger::memory {
namespace {

using app::CachedPage;
using disasm::test::StreamCore;

// Bytes are the low byte of the address plus a per-region salt; every peek is counted. Both forms of each read
// answer alike; the second fills the caller's buffer without allocating.
class MemCore final : public StreamCore {
public:
    // Goes through the buffer form, so one call here adds exactly one to the peek count, the same
    // as a direct call to the other.
    std::optional<std::vector<std::uint8_t>> peek_memory(std::string_view region, std::uint32_t address,
                                                         std::size_t length) const override {
        std::vector<std::uint8_t> out(length);
        (void)peek_memory_into(region, address, out);
        return out;
    }
    std::optional<std::size_t> peek_memory_into(std::string_view region, std::uint32_t address,
                                                std::span<std::uint8_t> out) const override {
        ++peeks;
        // The salt makes address 0 of "other" read 0x80 where "bus" reads 0x00, so a page taken
        // from the wrong region shows in its first byte.
        const std::uint8_t salt = region == "other" ? 0x80 : 0;
        // The cast keeps the low byte of the sum: address 0x202F of "bus" reads 0x2F.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(address + i + salt);
        // Pokes are keyed by address alone and so apply in whichever region is read. The range
        // test keeps the index at - address inside the buffer.
        for (const auto& [at, v] : poked)
            if (at >= address && at < address + out.size()) out[at - address] = v;
        return out.size();
    }
    std::vector<std::uint8_t> access_map(std::string_view region, std::uint32_t address,
                                         std::uint32_t length) const override {
        std::vector<std::uint8_t> out(length);
        (void)access_map_into(region, address, out);
        return out;
    }
    // Marks a single byte, whatever the region. Two accesses cannot be marked at once: setting
    // accessed again moves the mark.
    std::size_t access_map_into(std::string_view, std::uint32_t address, std::span<std::uint8_t> out) const override {
        for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = address + i == accessed ? 3 : 0;
        return out.size();
    }
    std::map<std::uint32_t, std::uint8_t> poked;
    // The default lies beyond the pages loaded in these tests, so no byte is marked until a test
    // sets an address.
    std::uint32_t accessed = 0xFFFFFFFF;
    // Mutable because the reads that count themselves are const overrides.
    mutable std::size_t peeks = 0;
};

// Base and size describe "bus", the region the view starts on; "other" is there for tests that
// switch regions or mark the wrong one. No list measures its rows here, so the height that turns
// pixels into rows has to be set by hand.
MemoryView view_of(std::uint32_t base, std::uint32_t size, float item_height = 20) {
    MemoryView v = MemoryView::over(
        {MemoryRegion::make("bus", "Bus", base, size), MemoryRegion::make("other", "Other", 0, 0x10000)});
    v.list_scroll->item_height = item_height;
    return v;
}

// The scroll offset is negative once the list is scrolled down, hence the sign: an offset of
// -40960 with rows of 20 gives list row 2048.
float top_list_row(const MemoryView& v) { return -v.list_scroll->scroll->offset.y / v.list_scroll->item_height; }

// A jump puts the 4096-row window 2048 rows above the target, holds it inside the region, and
// scrolls the list to the target's row in that window. Row 50000 gives a window at 50000 - 2048 =
// 47952 and list row 2048; row 10 would give a negative start, so the window stays at 0 and the
// list row is 10.
TEST(MemoryWindow, JumpsPlaceTheWindowAndTheListRow) {
    // A size in bytes: 100000 rows of 16.
    constexpr std::uint32_t rows100k = 100000 * 16;
    struct Case {
        const char* name;
        std::uint32_t base, size, address;
        // The address really selected, after one outside the region has been moved to its nearest
        // end.
        std::uint32_t landed;
        // The list row counts from the window's first row, not the region's: the last of 100000
        // rows is 99999 - 95904 = 4095.
        std::uint64_t window, list_row;
    } cases[] = {
        {"middle of 100000 rows", 0, rows100k, 50000 * 16, 50000 * 16, 47952, 2048},
        {"near the top", 0, rows100k, 10 * 16 + 5, 10 * 16 + 5, 0, 10},
        {"last row", 0, rows100k, rows100k - 1, rows100k - 1, 100000 - 4096, 4095},
        {"below the base selects the base", 0x1000, rows100k, 0x0FF0, 0x1000, 0, 0},
        {"past the end selects the last byte", 0x1000, 0x100, 0x1100, 0x10FF, 0, 15},
        {"small region keeps the window at 0", 0, 1000 * 16, 999 * 16, 999 * 16, 0, 999},
        {"the whole 32-bit space", 0, 0xFFFFFFFF, 0xFFFFFFF0, 0xFFFFFFF0, 0x10000000 - 4096, 4095},
        {"from the whole space's middle", 0, 0xFFFFFFFF, 0x80000000, 0x80000000, 0x08000000 - 2048, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryView v = view_of(c.base, c.size);
        ASSERT_EQ(v.scroll_to(c.address), c.landed);
        EXPECT_EQ(v.window_first_row, c.window);
        EXPECT_FLOAT_EQ(top_list_row(v), static_cast<float>(c.list_row));
    }
    // Without a region there is no address to land on, so the jump reports none.
    MemoryView empty = MemoryView::over({});
    EXPECT_EQ(empty.scroll_to(0), std::nullopt);
    EXPECT_EQ(empty.row_count(), 0u);
    // The row count rounds up, and the rounding must be done in more than 32 bits: 0xFFFFFFFF + 15
    // would wrap to 14 and give no rows at all.
    EXPECT_EQ(view_of(0, 0xFFFFFFFF).row_count(), 0x10000000u);
    EXPECT_EQ(view_of(0, 17).row_count(), 2u);
}

// The window moves when the first visible row is less than 512 rows from its start or at most 512
// from its end, and the new start puts that row at list row 2048: 8192 + 511 - 2048 = 6655. A
// start held at the region's edge that equals the present one counts as no move.
TEST(MemoryWindow, RecentresNearEitherEdgeAndKeepsTheShownBytes) {
    struct Case {
        const char* name;
        std::uint32_t rows;
        std::uint64_t window;
        std::uint64_t first_visible;  // list row
        std::optional<std::uint64_t> moved;
    } cases[] = {
        {"511 rows into a window at 8192", 100000, 8192, 511, 8192 + 511 - 2048},
        {"512 rows in stays", 100000, 8192, 512, std::nullopt},
        {"512 rows before the far edge", 100000, 8192, 4096 - 512, 8192 + 3584 - 2048},
        {"513 rows before the far edge stays", 100000, 8192, 4096 - 513, std::nullopt},
        {"at the region's top it cannot move", 100000, 0, 10, std::nullopt},
        {"at the region's end it cannot move", 100000, 100000 - 4096, 4000, std::nullopt},
        {"a region smaller than the window", 1000, 0, 900, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryView v = view_of(0, c.rows * 16);
        v.window_first_row = c.window;
        // The 20 here and in the calls below has to match the default height of view_of, because
        // top_list_row divides by the height stored in the list.
        v.list_scroll->scroll->offset.y = -static_cast<float>(c.first_visible) * 20;
        EXPECT_EQ(v.recenter_window(c.window, 20), c.moved);
        EXPECT_EQ(v.recenter_window(c.window + 1, 20), std::nullopt) << "a stale expectation never moves";
        // recenter_window works out the new start and leaves the view as it is, which is why it
        // can be asked twice above; apply_recenter is the call that moves the window and the list
        // together.
        EXPECT_EQ(apply_recenter(v, c.window, 20), c.moved.has_value());
        // For the first case both sides are 8703: 6655 + 2048 after the move, 8192 + 511 before
        // it.
        if (c.moved) {
            EXPECT_EQ(v.window_first_row, *c.moved);
            // The same memory row is still the first visible one.
            EXPECT_FLOAT_EQ(static_cast<float>(v.window_first_row) + top_list_row(v),
                            static_cast<float>(c.window + c.first_visible));
        }
    }
    MemoryView pending = view_of(0, 100000 * 16);
    pending.window_first_row = 8192;
    // At offset 0 the first visible row is 0, close enough to the edge to move the window to 6144,
    // so the pending request is what holds it back.
    pending.list_scroll->pending_item = 3;
    EXPECT_EQ(pending.recenter_window(8192, 20), std::nullopt) << "the list's own scroll request goes first";
    EXPECT_EQ(pending.recenter_window(8192, 0), std::nullopt);
}

// Pages are kept with the latest loaded first. Reading rows does not load anything: a gap is
// reported through the flag, and missing_pages names the pages a caller would have to load.
TEST(MemoryCache, PagesLoadIntoAnEightPageCacheAndRowsReportGaps) {
    MemCore core;
    MemoryView v = view_of(0, 0x100000);
    // The row passed in need not start a page: p * 256 + 7 is cut down to p * 256. Nine pages into
    // eight places push out page 0, the first one loaded.
    for (std::uint64_t p = 0; p < 9; ++p) v.load_page(p * 256 + 7, core);
    ASSERT_EQ(v.pages.size(), 8u);
    EXPECT_EQ(v.pages.front().page_first_row, 8u * 256);
    EXPECT_FALSE(v.has_page(0)) << "the least recently loaded page is dropped";
    v.load_page(256 * 3, core);
    EXPECT_EQ(v.pages.size(), 8u);
    EXPECT_EQ(v.pages.front().page_first_row, 3u * 256) << "a reload moves the page to the front";
    // Row 768 is the start of page 3; the reload has to replace the cached page, not add a second
    // copy that would take another page's place.
    EXPECT_EQ(std::ranges::count_if(v.pages, [](const CachedPage& p) { return p.page_first_row == 768; }), 1);

    // Rows come from the cache only: no peek while reading.
    const std::size_t peeks = core.peeks;
    bool missing = false;
    // The end is exclusive, so these are rows 506 to 514, taken from two pages that meet at row
    // 512. Row 506 starts at 506 * 16 = 0x1FA0.
    std::vector<torvel::MemoryRow> rows = v.rows(256 + 250, 512 + 3, missing);
    EXPECT_FALSE(missing);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].address, (256u + 250) * 16);
    EXPECT_EQ(rows[0].address_text.view(), "001FA0");
    EXPECT_EQ(rows[8].cells[15].value, static_cast<std::uint8_t>((512 + 2) * 16 + 15));
    EXPECT_EQ(core.peeks, peeks);

    // Page 8 holds rows 2048 to 2303 and page 9 is not cached, so rows 2298 to 2303 come back and
    // reading stops there.
    rows = v.rows(8 * 256 + 250, 9 * 256 + 4, missing);
    EXPECT_TRUE(missing);
    EXPECT_EQ(rows.size(), 6u) << "the rows before the gap";

    // Cleared by hand, so that the check below does not rest on the value left by the call before.
    missing = false;
    EXPECT_TRUE(v.rows(300, 300, missing).empty());
    EXPECT_FALSE(missing);
    // Rows 0 to 299 touch pages 0 and 256, and the second is still cached.
    EXPECT_EQ(missing_pages(v, 0, 0, 300), (std::vector<std::uint64_t>{0}));
    // The list rows are relative to the window start given first: 0 to 599 from 4096 are rows 4096
    // to 4695, which touch three pages.
    EXPECT_EQ(missing_pages(v, 4096, 0, 600), (std::vector<std::uint64_t>{4096, 4352, 4608}));

    // Pages of another region with the same rows are never used.
    MemoryView other = view_of(0, 0x100000);
    // The cached pages still carry the region id "bus". With the row numbers equal, that id is all
    // that keeps them from being shown as bytes of "other".
    other.pages = v.pages;
    other.region = other.regions[1];
    rows = other.rows(256, 260, missing);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(missing);

    // 17 bytes from 0x40 make one full row and a second row at 0x50 with a single cell.
    MemoryView tiny = view_of(0x40, 17);
    tiny.load_page(0, core);
    missing = false;
    rows = tiny.rows(0, 2, missing);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].cells.size(), 1u);
    EXPECT_EQ(rows[1].address, 0x50u);
}

// A page is read in one piece, and holds what reading its rows one by one gives: the bytes and marks of each row,
// fewer cells where the region ends, none where the core cannot read the region, and each row's address text.
TEST(MemoryCache, APageHoldsWhatItsRowsReadOneByOneGive) {
    class Unreadable final : public StreamCore {
    public:
        // The rows must still be there with their addresses when this returns nothing; it is their
        // cells that are left out.
        std::optional<std::vector<std::uint8_t>> peek_memory(std::string_view, std::uint32_t,
                                                             std::size_t) const override {
            return std::nullopt;
        }
    };
    MemCore core;
    // With base 0x40, page 1 starts at 0x1040, so 0x1047 and the mark at 0x1049 fall in its first
    // row. In the short region, which ends before 0x1239, 0x1230 is the first byte of the last
    // row, and that row has 9 cells.
    core.poked = {{0x1047, 0xEE}, {0x1230, 0x5A}};
    core.accessed = 0x1049;
    Unreadable unreadable;
    struct Case {
        const char* name;
        const DebugCore& core;
        std::uint32_t base, size;
        std::uint64_t page;
    } cases[] = {
        {"a whole page", core, 0x40, 0x10000, 1},
        {"the region ends inside a row", core, 0x40, 0x11F9, 1},
        {"an unreadable region", unreadable, 0, 0x2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryView v = view_of(c.base, c.size);
        const std::size_t peeks = core.peeks;
        v.load_page(c.page * MemoryView::page_rows, c.core);
        // The peek count belongs to the counting core, so it says nothing about the unreadable one
        // and is compared for the first two cases.
        if (&c.core == &core) {
            EXPECT_EQ(core.peeks - peeks, 1u) << "one read for the page";
        }
        bool missing = false;
        const std::uint64_t first = c.page * MemoryView::page_rows;
        const std::vector<torvel::MemoryRow> rows =
            v.rows(first, std::min(v.row_count(), first + MemoryView::page_rows), missing);
        ASSERT_FALSE(missing);
        ASSERT_FALSE(rows.empty());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto address = static_cast<std::uint32_t>(c.base + (first + i) * MemoryView::row_bytes);
            // The region's end is worked out in 64 bits so that a large base and size cannot wrap.
            // For the short region's last row it leaves 0x1239 - 0x1230 = 9 bytes.
            const auto n = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(MemoryView::row_bytes, std::uint64_t{c.base} + c.size - address));
            const std::vector<std::uint8_t> bytes =
                c.core.peek_memory("bus", address, n).value_or(std::vector<std::uint8_t>{});
            const std::vector<std::uint8_t> flags = c.core.access_map("bus", address, n);
            ASSERT_EQ(rows[i].address, address) << i;
            EXPECT_EQ(rows[i].address_text.view(), c.core.format_address("bus", address)) << i;
            // A cell needs both its byte and its mark, so the shorter of the two reads sets the
            // number; an unreadable row has none, however many marks came back.
            ASSERT_EQ(rows[i].cells.size(), std::min(bytes.size(), flags.size())) << i;
            for (std::size_t k = 0; k < rows[i].cells.size(); ++k) {
                EXPECT_EQ(rows[i].cells[k].value, bytes[k]) << i << "," << k;
                EXPECT_EQ(rows[i].cells[k].access, flags[k]) << i << "," << k;
            }
        }
    }
}

// A page read again keeps its snapshot while every row reads as before, whatever changed elsewhere in the region,
// and reads it without building rows; a row that changed (its bytes, its access marks or its breakpoint marks) gives
// a new page in which only that row is new and the others are the rows read before.
TEST(MemoryCache, APageReadBackEqualKeepsItsSnapshotAndAChangedPageKeepsItsUnchangedRows) {
    struct Case {
        const char* name;
        void (*change)(MemCore&, MemoryView&);
        // Counted from the page's first row, not the region's: a write at 0x1234 changes row
        // (0x1234 - 0x1000) / 16 = 0x23.
        std::optional<std::size_t> changed_row;  // none: the page reads as before
    } cases[] = {
        {"nothing changed", [](MemCore&, MemoryView&) {}, std::nullopt},
        {"a byte of another page written", [](MemCore& c, MemoryView&) { c.poked[0x2345] = 0x99; }, std::nullopt},
        {"a breakpoint on another page",
         [](MemCore&, MemoryView& v) {
             // Starts one byte after the page's last byte, 0x1FFF, so an overlap test that is off
             // by one would show here.
             v.all_breakpoints.push_back(
                 Breakpoint{SharedString("cpu"), SharedString("bus"), 0x2000, 0x2003, AccessKind::Read});
         },
         std::nullopt},
        {"a breakpoint on another region",
         [](MemCore&, MemoryView& v) {
             // These addresses do lie within the page's range, so the region's id has to rule the
             // breakpoint out.
             v.all_breakpoints.push_back(
                 Breakpoint{SharedString("cpu"), SharedString("other"), 0x1100, 0x1103, AccessKind::Read});
         },
         std::nullopt},
        {"a byte written", [](MemCore& c, MemoryView&) { c.poked[0x1234] = 0x99; }, 0x23},
        {"a byte accessed", [](MemCore& c, MemoryView&) { c.accessed = 0x10F0; }, 0x0F},
        {"a breakpoint on the page",
         [](MemCore&, MemoryView& v) {
             // Runs across the end of the page: 0x1FFE and 0x1FFF mark its last row, and the rest
             // belongs to the next page.
             v.all_breakpoints.push_back(
                 Breakpoint{SharedString("cpu"), SharedString("bus"), 0x1FFE, 0x2001, AccessKind::Write});
         },
         0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemCore core;
        MemoryView v = view_of(0, 0x10000);
        v.load_page(256, core);  // rows 256..511: bytes 0x1000..0x1FFF
        // Loading page 0 second leaves the tested page at the back, so that its move to the front
        // on the reload can be seen.
        v.load_page(0, core);
        // Holding the old snapshot keeps its memory in use, so an equal pointer afterwards means
        // the same snapshot and not a new one at a reused address.
        const std::shared_ptr<const std::vector<torvel::MemoryRow>> before = v.pages.back().page_rows;
        ASSERT_EQ(v.pages.back().page_first_row, 256u);
        c.change(core, v);
        // Taken after the change, because adding a poke or a breakpoint may allocate by itself.
        const std::uint64_t allocations = test_support::allocation_count();
        v.load_page(256, core);
        const std::uint64_t made = test_support::allocation_count() - allocations;
        ASSERT_EQ(v.pages.size(), 2u);
        ASSERT_EQ(v.pages.front().page_first_row, 256u) << "a reload moves the page to the front";
        const std::shared_ptr<const std::vector<torvel::MemoryRow>> after = v.pages.front().page_rows;
        if (!c.changed_row) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(made, 0u) << "the core reads into the view's buffers";
            continue;
        }
        ASSERT_NE(after, before);
        ASSERT_EQ(after->size(), before->size());
        for (std::size_t i = 0; i < after->size(); ++i) {
            SCOPED_TRACE(i);
            const torvel::MemoryRow& row = (*after)[i];
            EXPECT_EQ(row.address, 0x1000u + 16 * i);
            // Compares where the text is stored, not what it says: equal text formatted anew would
            // fail.
            EXPECT_EQ(row.address_text.view().data(), (*before)[i].address_text.view().data())
                << "the address text is the one read before";
            // One comparison covers both directions: the changed row must differ and the other 255
            // must be equal.
            EXPECT_EQ(row == (*before)[i], i != *c.changed_row);
        }
        const torvel::MemoryRow& changed = (*after)[*c.changed_row];
        const std::vector<std::uint8_t> bytes = core.peek_memory("bus", changed.address, 16).value();
        const std::vector<std::uint8_t> flags = core.access_map("bus", changed.address, 16);
        for (std::size_t k = 0; k < 16; ++k) {
            EXPECT_EQ(changed.cells[k].value, bytes[k]) << k;
            EXPECT_EQ(changed.cells[k].access, flags[k]) << k;
        }
    }
}

// Reloaded every frame with a byte changed each time, the page gives a new snapshot that holds the change at once;
// it is written into an earlier page once nothing else holds that one, so the frames after the first two allocate
// nothing, and a snapshot still held (here by the test, as a panel's key holds one) is never written over.
TEST(MemoryCache, AChangedPageIsWrittenIntoAPageNobodyHolds) {
    MemCore core;
    MemoryView v = view_of(0, 0x10000);
    v.load_page(0, core);
    const std::shared_ptr<const std::vector<torvel::MemoryRow>> held = v.pages.front().page_rows;
    // A copy of the rows themselves; through the shared pointer alone, an overwrite would change
    // both sides of the later comparison.
    const std::vector<torvel::MemoryRow> held_rows = *held;
    std::shared_ptr<const std::vector<torvel::MemoryRow>> previous = held;
    for (std::uint32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        // Each frame writes to another row, from 0x35 in row 3 to 0x85 in row 8, and the earlier
        // pokes stay. A page taken up again is therefore behind by more than the newest change.
        const std::uint32_t address = 0x35 + 0x10 * frame;
        core.poked[address] = static_cast<std::uint8_t>(0xA0 + frame);
        const std::uint64_t allocations = test_support::allocation_count();
        v.load_page(0, core);
        const std::uint64_t made = test_support::allocation_count() - allocations;
        ASSERT_EQ(v.pages.size(), 1u);
        const torvel::MemoryRow* row = nullptr;
        const auto& rows = *v.pages.front().page_rows;
        ASSERT_EQ(rows.size(), MemoryView::page_rows);
        row = &rows[address / 16];
        EXPECT_NE(v.pages.front().page_rows, previous) << "a changed page is a new snapshot";
        EXPECT_EQ(row->cells[address % 16].value, 0xA0 + frame) << "the change is seen the same frame";
        // Checks the whole page, since a reused page that took over just the latest change would
        // still show old bytes in the rows written while it was out of use.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].address, 16 * i);
            ASSERT_EQ(rows[i].cells.size(), 16u);
            for (std::size_t k = 0; k < 16; ++k) {
                const auto at = static_cast<std::uint32_t>(16 * i + k);
                const auto poke = core.poked.find(at);
                ASSERT_EQ(rows[i].cells[k].value,
                          poke != core.poked.end() ? poke->second : static_cast<std::uint8_t>(at));
            }
        }
        EXPECT_EQ(*held, held_rows) << "a held snapshot is left as it was";
        // Frame 0 needs a second page because held keeps the first, and frame 1 a third because
        // previous still holds the second. From frame 2 on, the page before the previous one is
        // free to be written again.
        if (frame >= 2) {
            EXPECT_EQ(made, 0u);
        }
        previous = v.pages.front().page_rows;
    }
}

TEST(MemoryCache, BreakpointsAndAccessesMarkTheirBytes) {
    MemCore core;
    core.accessed = 0x105;
    MemoryView v = view_of(0, 0x10000);
    // Ranges include both ends, so 0x103 is covered by the first and the third breakpoint and
    // takes the mark of the one listed first. The processor's name plays no part in the marking;
    // the region's does.
    v.all_breakpoints = {
        Breakpoint{SharedString("sa1"), SharedString("bus"), 0x102, 0x103, AccessKind::Read},
        Breakpoint{SharedString("cpu"), SharedString("other"), 0x100, 0x10F, AccessKind::Write},
        Breakpoint{SharedString("cpu"), SharedString("bus"), 0x103, 0x104, AccessKind::Execute},
    };
    v.load_page(0, core);
    bool missing = false;
    // Row 16 starts at 0x100, so a cell's index is the last hex digit of its address.
    const std::vector<torvel::MemoryRow> rows = v.rows(16, 17, missing);
    ASSERT_EQ(rows.size(), 1u);
    const auto& c = rows[0].cells;
    EXPECT_EQ(c[0].breakpoint_kind, torvel::no_breakpoint) << "a breakpoint on another region marks nothing";
    EXPECT_EQ(c[2].breakpoint_kind, 1) << "another processor's read breakpoint on the region marks the byte";
    EXPECT_EQ(c[3].breakpoint_kind, 1) << "the first covering breakpoint wins";
    EXPECT_EQ(c[4].breakpoint_kind, 0);
    EXPECT_EQ(c[5].access, 3);
    EXPECT_EQ(c[4].access, 0);
}

// Bytes and access marks read back the same keep the page only while the breakpoints that mark it are the same: a
// breakpoint set, moved or removed over unchanged bytes gives the rows their new marks, and an access mark that
// appears over unchanged bytes is seen.
TEST(MemoryCache, UnchangedBytesTakeTheMarksOfTheBreakpointsOfTheirReload) {
    MemCore core;
    MemoryView v = view_of(0, 0x10000);
    v.load_page(0, core);
    const Breakpoint write_at_12{SharedString("cpu"), SharedString("bus"), 0x12, 0x12, AccessKind::Write};
    const Breakpoint read_at_14{SharedString("cpu"), SharedString("bus"), 0x14, 0x14, AccessKind::Read};
    const struct {
        const char* what;
        std::vector<Breakpoint> breakpoints;
        std::optional<std::uint32_t> accessed;
        // Relative to the case before, since one view and one core run through the list: setting
        // the same breakpoint twice gives a new snapshot the first time and keeps it the second.
        bool new_snapshot;
        std::uint8_t kind_12, kind_14, access_15;
    } cases[] = {
        {"the same bytes read again", {}, std::nullopt, false, torvel::no_breakpoint, torvel::no_breakpoint, 0},
        {"a breakpoint set", {write_at_12}, std::nullopt, true, 2, torvel::no_breakpoint, 0},
        {"the same breakpoint", {write_at_12}, std::nullopt, false, 2, torvel::no_breakpoint, 0},
        {"the breakpoint moved", {read_at_14}, std::nullopt, true, torvel::no_breakpoint, 1, 0},
        {"the breakpoint removed", {}, std::nullopt, true, torvel::no_breakpoint, torvel::no_breakpoint, 0},
        {"an access over the same bytes", {}, 0x15, true, torvel::no_breakpoint, torvel::no_breakpoint, 3},
        {"the access again", {}, 0x15, false, torvel::no_breakpoint, torvel::no_breakpoint, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        v.all_breakpoints = c.breakpoints;
        // A case without an address leaves the core's mark where the last one put it.
        if (c.accessed) core.accessed = *c.accessed;
        const auto previous = v.pages.front().page_rows;
        v.load_page(0, core);
        ASSERT_EQ(v.pages.size(), 1u);
        EXPECT_EQ(v.pages.front().page_rows != previous, c.new_snapshot);
        // Row 1 starts at 0x10, so cells 2, 4 and 5 are the bytes 0x12, 0x14 and 0x15.
        const torvel::MemoryRow& row = (*v.pages.front().page_rows)[1];
        EXPECT_EQ(row.cells[2].breakpoint_kind, c.kind_12);
        EXPECT_EQ(row.cells[4].breakpoint_kind, c.kind_14);
        EXPECT_EQ(row.cells[5].access, c.access_15);
        EXPECT_EQ(row.cells[2].value, 0x12);
    }
}

// A page reloaded frame after frame holds the rows a view made fresh reads from the same core, whatever changed
// since the last reload: bytes in the first, a middle or the last row, an access mark, a breakpoint over the page
// and its removal, a change under the breakpoint, and nothing at all.
TEST(MemoryCache, AReloadedPageReadsAsOneMadeFresh) {
    // Goes through all the cases with its pokes and marks piling up, so each reload starts from
    // the page the previous case left.
    MemCore core;
    MemoryView kept = view_of(0, 0x10000);
    kept.load_page(0, core);
    const Breakpoint read_at_23{SharedString("cpu"), SharedString("bus"), 0x23, 0x23, AccessKind::Read};
    const struct {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> pokes;
        std::optional<std::uint32_t> accessed;
        std::vector<Breakpoint> breakpoints;
    } cases[] = {
        {"nothing", {}, std::nullopt, {}},
        {"a byte of the first row", {{0x03, 0xEE}}, std::nullopt, {}},
        {"a byte of a middle row", {{0x7F1, 0x01}}, std::nullopt, {}},
        {"the last byte of the page", {{0xFFF, 0x55}}, std::nullopt, {}},
        {"bytes of rows far apart", {{0x10, 0x99}, {0x800, 0x98}, {0xFF0, 0x97}}, std::nullopt, {}},
        {"an access mark alone", {}, 0x456, {}},
        {"the access mark moved within its row", {}, 0x457, {}},
        {"a breakpoint set", {}, std::nullopt, {read_at_23}},
        {"a byte under the breakpoint", {{0x23, 0x42}}, std::nullopt, {read_at_23}},
        {"the breakpoint removed", {}, std::nullopt, {}},
        {"a byte changed back", {{0x03, 0x03}}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [at, value] : c.pokes) core.poked[at] = value;
        if (c.accessed) core.accessed = *c.accessed;
        kept.all_breakpoints = c.breakpoints;
        kept.load_page(0, core);
        // Has no earlier page to compare with or to reuse, so its rows come straight from the core
        // and serve as the expected result.
        MemoryView fresh = view_of(0, 0x10000);
        fresh.all_breakpoints = c.breakpoints;
        fresh.load_page(0, core);
        ASSERT_EQ(kept.pages.size(), 1u);
        const std::vector<torvel::MemoryRow>& a = *kept.pages.front().page_rows;
        const std::vector<torvel::MemoryRow>& b = *fresh.pages.front().page_rows;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "row " << i;
    }
}

// The selection is a pair of anchor and cursor in that order, not of low and high: dragging from
// 0x20 back to 0x10 gives {0x20, 0x10}. The context menu puts its range in order by taking a first
// and a last address.
TEST(MemorySelection, PressDragShiftAndRightClick) {
    MemCore core;
    MemoryView v = view_of(0, 0x10000);
    on_press(v, 0x20, false);
    EXPECT_EQ(v.selection, (std::pair<std::uint32_t, std::uint32_t>{0x20, 0x20}));
    EXPECT_TRUE(on_drag(v, 0x10));
    EXPECT_FALSE(on_drag(v, 0x10)) << "the same cursor changes nothing";
    EXPECT_EQ(v.selection, (std::pair<std::uint32_t, std::uint32_t>{0x20, 0x10}));
    // With shift the press moves the cursor end alone, so the range runs from 0x20 to 0x40 and the
    // 0x10 reached by the drag is dropped.
    on_press(v, 0x40, true);
    EXPECT_EQ(v.selection, (std::pair<std::uint32_t, std::uint32_t>{0x20, 0x40})) << "shift keeps the anchor";
    EXPECT_EQ(v.drag_anchor, 0x20u);

    // Set beforehand so that opening the context menu has another menu to close.
    v.region_menu_at = ui::Point{1, 1};
    open_menu(v, core, 0x30, {5, 6});
    EXPECT_EQ(v.selection, (std::pair<std::uint32_t, std::uint32_t>{0x20, 0x40})) << "inside keeps it";
    ASSERT_TRUE(v.context_menu);
    EXPECT_EQ(v.context_menu->first, 0x20u);
    EXPECT_EQ(v.context_menu->last, 0x40u);
    EXPECT_EQ(v.context_menu->start_text.view(), "000020");
    EXPECT_EQ(v.context_menu->end_text.view(), "000040");
    EXPECT_FALSE(v.region_menu_at) << "the menus close each other";
    open_menu(v, core, 0x50, {7, 8});
    EXPECT_EQ(v.selection, (std::pair<std::uint32_t, std::uint32_t>{0x50, 0x50})) << "outside replaces it";
    EXPECT_EQ(v.context_menu->first, 0x50u);

    MemoryView fresh = view_of(0, 0x10000);
    EXPECT_FALSE(on_drag(fresh, 3)) << "no drag without a press";
    on_press(fresh, 9, true);
    EXPECT_EQ(fresh.selection, (std::pair<std::uint32_t, std::uint32_t>{9, 9})) << "shift with no selection";
}

// Typed text is read as hexadecimal without a prefix. The limit is on the value, not the length:
// eleven digits with leading zeros are accepted, while 100000000 needs 33 bits and is not. An
// address outside the region is refused here, whereas scroll_to moves it to the nearest end.
TEST(MemorySelection, TypedJumps) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> selected;
        JumpOutcome outcome;
    } cases[] = {
        {"+1f", 0x1F, JumpOutcome::Jumped},
        {"  7E0100 ", {}, JumpOutcome::OutsideRegion},
        {"0x10", {}, JumpOutcome::NoNumber},
        {"$10", {}, JumpOutcome::NoNumber},
        {"-1", {}, JumpOutcome::NoNumber},
        {"100000000", {}, JumpOutcome::NoNumber},
        {"", {}, JumpOutcome::NoNumber},
        {"1g", {}, JumpOutcome::NoNumber},
        {"00000000010", 0x10, JumpOutcome::Jumped},
    };
    const MemCore core;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new view for each text, so a refused jump can be seen to leave no selection.
        MemoryView v = view_of(0, 0x10000);
        EXPECT_EQ(jump_to_text(v, core, c.text), c.outcome);
        if (c.selected)
            EXPECT_EQ(v.selection, (std::pair{*c.selected, *c.selected}));
        else
            EXPECT_FALSE(v.selection);
    }
    MemoryView empty = MemoryView::over({});
    // The text is a valid number, so the outcome comes from the lack of a region and not from the
    // parsing.
    EXPECT_EQ(jump_to_text(empty, core, "10"), JumpOutcome::EmptyRegion);
    EXPECT_FALSE(empty.selection);
}

TEST(MemorySelection, RegionChoiceStartsOverWithPageZero) {
    MemCore core;
    MemoryView v = view_of(0, 0x100000);
    // Moves the window, fills the cache and selects a byte first, so that the choice of a region
    // has something to reset.
    v.scroll_to(0x80000);
    v.load_page(v.window_first_row, core);
    on_press(v, 3, false);
    EXPECT_TRUE(select_region(v, core, "other"));
    EXPECT_EQ(v.region.id.view(), "other");
    EXPECT_EQ(v.window_first_row, 0u);
    EXPECT_FALSE(v.selection);
    ASSERT_EQ(v.pages.size(), 1u);
    EXPECT_EQ(v.pages.front().page_region.view(), "other");
    EXPECT_EQ((*v.pages.front().page_rows)[0].cells[0].value, 0x80);
    // An unknown name keeps the region but still closes the region menu.
    v.region_menu_at = ui::Point{};
    EXPECT_FALSE(select_region(v, core, "nope"));
    EXPECT_EQ(v.region.id.view(), "other");
    EXPECT_FALSE(v.region_menu_at);
}

// Both addresses are included, so 0x10 to 0x12 is three bytes. In the text form, bytes that do not
// print, here 0x0A and 0xFF, become dots; the address form gives the first address alone.
TEST(MemoryCopy, TextsOfTheSelectionAndTheSizeLimit) {
    MemCore core;
    core.poked = {{0x10, 0x0A}, {0x11, 0xFF}, {0x12, 0x41}};
    EXPECT_EQ(copy_text(core, "bus", 0x10, 0x12, CopyKind::Hex), "0A FF 41");
    EXPECT_EQ(copy_text(core, "bus", 0x10, 0x12, CopyKind::Raw), "0AFF41");
    EXPECT_EQ(copy_text(core, "bus", 0x10, 0x12, CopyKind::Ascii), "..A");
    EXPECT_EQ(copy_text(core, "bus", 0x10, 0x12, CopyKind::Address), "000010");

    core.poked.clear();
    // 16 bytes at 0x30: the values 30..3F, which are "0123456789:;<=>?".
    EXPECT_EQ(copy_text(core, "bus", 0x30, 0x3F, CopyKind::Hex), "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F");
    EXPECT_EQ(copy_text(core, "bus", 0x30, 0x3F, CopyKind::Raw), "303132333435363738393A3B3C3D3E3F");
    EXPECT_EQ(copy_text(core, "bus", 0x30, 0x3F, CopyKind::Ascii), "0123456789:;<=>?");

    const std::size_t peeks = core.peeks;
    EXPECT_EQ(copy_text(core, "bus", 0, 0x0FFFFFFF, CopyKind::Hex),
              std::unexpected(std::string("selection too large to copy (max 16 MiB)")));
    // This range holds 2^32 bytes, a length that wraps to 0 in 32 bits and would then pass the
    // size check.
    EXPECT_EQ(copy_text(core, "bus", 0, 0xFFFFFFFF, CopyKind::Ascii).error(), copy_too_large);
    EXPECT_EQ(core.peeks, peeks) << "a refused copy reads nothing";
    // Exactly 16 MiB is still allowed, and two hex digits for each byte make 32 MiB of text.
    const auto limit = copy_text(core, "bus", 0, (16u << 20) - 1, CopyKind::Raw);
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->size(), std::size_t{32} << 20);
}

}  // namespace
}  // namespace zelvo::debugger::memory
