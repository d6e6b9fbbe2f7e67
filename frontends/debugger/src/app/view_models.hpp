#pragma once
// The memory view state the Debugger keeps between frames. These are
// the records with their starting values; the commands and refresh code that change them live beside their panels.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::debugger::app {

using Clock = std::chrono::steady_clock;

// One page of rows read from the core outside drawing; the panel's list only copies from these.
struct CachedPage {
    SharedString page_region;
    std::shared_ptr<const std::vector<torvel::MemoryRow>> page_rows =
        std::make_shared<const std::vector<torvel::MemoryRow>>();
    std::uint64_t page_first_row = 0;  // a multiple of the page's row count
};

// The right-clicked range only: the copy texts are built when a Copy item is chosen, so a menu over a whole
// bus opens at once and holds no text of it.
struct MemoryMenu {
    SharedString start_text;
    SharedString end_text;
    ui::Point at;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

struct MemoryView {
    std::vector<MemoryRegion> regions;
    MemoryRegion region;
    std::vector<Breakpoint> all_breakpoints;
    std::deque<CachedPage> pages;  // newest first
    std::optional<std::uint32_t> drag_anchor;
    std::optional<MemoryMenu> context_menu;
    ui::UniformListScrollHandle list_scroll = std::make_shared<ui::UniformListState>();
    std::uint64_t window_first_row = 0;
    std::optional<ui::Point> region_menu_at;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> selection;  // anchor, cursor
    bool follow_access = false;

    static constexpr std::uint32_t row_bytes = 16;
    static constexpr std::uint64_t page_rows = 256;
    static constexpr std::size_t page_cache_limit = 8;
    static constexpr std::uint64_t window_rows = 4096;
    static constexpr std::uint64_t jump_offset = 2048;
    static constexpr std::uint64_t edge_rows = 512;

    // The first region selected, or a placeholder of size 0 when the core has none.
    static MemoryView over(std::vector<MemoryRegion> regions);

    // The operations below live in the memory library.
    std::uint64_t row_count() const noexcept;
    // Clamps into the region, moves the window and puts the address's row at the top of the list.
    std::optional<std::uint32_t> scroll_to(std::uint32_t address);
    // The window start that keeps the first visible row away from the window's edges; none when it may stay.
    std::optional<std::uint64_t> recenter_window(std::uint64_t expected, float row_height) const;
    // (Re)reads the page holding the row into the front of the cache.
    void load_page(std::uint64_t row, const DebugCore& core);
    // Cached rows [first, end) of the shown region; stops at the first row no page holds and sets `missing`.
    std::vector<torvel::MemoryRow> rows(std::uint64_t first, std::uint64_t end, bool& missing) const;
    bool has_page(std::uint64_t page_first_row) const noexcept;
};

}  // namespace zelvo::debugger::app
