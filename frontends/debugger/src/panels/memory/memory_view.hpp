#pragma once
// The memory panel's view record and its commands: pointer selection, the typed jump and the copy texts of a
// selected range. The window and page operations are members of `MemoryView`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <deque>
#include <memory>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::debugger::app {

// One page of rows read from the core outside drawing; the panel's list only copies from these.
struct CachedPage {
    SharedString page_region;
    std::shared_ptr<const std::vector<torvel::MemoryRow>> page_rows =
        std::make_shared<const std::vector<torvel::MemoryRow>>();
    std::uint64_t page_first_row = 0;  // a multiple of the page's row count
    // The bytes and access marks the rows show, kept when the whole page was read and no breakpoint reached it: a
    // reload that reads them again compares them at once instead of row by row.
    std::vector<std::uint8_t> source_bytes, source_flags;
    std::uint32_t source_address = 0;
    bool source_plain = false;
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
    // What a page reload reads the core's bytes and marks into, kept so that a reload every frame allocates
    // nothing.
    std::vector<std::uint8_t> read_bytes;
    std::vector<std::uint8_t> read_flags;
    // The pages this view wrote, oldest first: the next changed page is written into one that nothing else holds
    // any more (neither the cache nor a panel's key) instead of a new one.
    std::vector<std::shared_ptr<std::vector<torvel::MemoryRow>>> written_pages;

    static constexpr std::uint32_t row_bytes = 16;
    static constexpr std::uint64_t page_rows = 256;
    static constexpr std::size_t page_cache_limit = 8;
    static constexpr std::size_t written_limit = page_cache_limit + 2;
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

private:
    // A page's rows to write: a written page nothing else holds, else a new one.
    std::shared_ptr<std::vector<torvel::MemoryRow>> page_to_write();
};

}  // namespace zelvo::debugger::app

namespace zelvo::debugger::memory {

using app::MemoryView;

// The largest selection a Copy item turns into text.
inline constexpr std::uint64_t copy_limit_bytes = std::uint64_t{16} << 20;
inline constexpr std::string_view copy_too_large = "selection too large to copy (max 16 MiB)";

enum class CopyKind : std::uint8_t { Address, Hex, Raw, Ascii };

// The scheduled half of the list's scroll listener: moves the window and shifts the scroll offset by the same
// rows, so the bytes under the pointer stay. True when the window moved.
bool apply_recenter(MemoryView& view, std::uint64_t first, float row_height);
// The page starts of list rows [a, b) of a window at `first` that no cached page holds.
std::vector<std::uint64_t> missing_pages(const MemoryView& view, std::uint64_t first, std::uint64_t a, std::uint64_t b);

// A press selects the byte, or extends the current selection from its anchor when `extend` is set.
void on_press(MemoryView& view, std::uint32_t address, bool extend);
// True when the selection changed.
bool on_drag(MemoryView& view, std::uint32_t address);
// The right-clicked byte replaces a selection that does not hold it; the menu keeps only the range.
void open_menu(MemoryView& view, const DebugCore& core, std::uint32_t address, ui::Point at);
enum class JumpOutcome : std::uint8_t { Jumped, NoNumber, OutsideRegion, EmptyRegion };
// Jumps to the typed address and selects it. The text is read first as the region's rows show their addresses
// (the core's notation, a bank and its offset for a banked region), then as a plain hexadecimal address of the
// region; a number that is neither an address of the region moves nothing.
JumpOutcome jump_to_text(MemoryView& view, const DebugCore& core, std::string_view text);
// The status text for a typed number that is no address of the region, with the region's first and last address
// as its rows show them.
std::string outside_region_text(const DebugCore& core, const MemoryRegion& region, std::string_view text);
// Shows another region from its first row with an empty cache (then page 0); false for an unknown id.
bool select_region(MemoryView& view, const DebugCore& core, std::string_view id);

// The bytes [first, last] as the Copy item's text: hex "0A FF", raw "0AFF", ASCII, or the first address.
std::expected<std::string, std::string> copy_text(const DebugCore& core, std::string_view region, std::uint32_t first,
                                                  std::uint32_t last, CopyKind kind);

}  // namespace zelvo::debugger::memory
