/*
 * Turns one memory region into rows for the hex view and acts on what the user does there. A
 * MemoryView holds a window of rows, a cache of pages and the selection. load_page is the step
 * that reads bytes for the view from the core, while rows and missing_pages answer from the cache
 * alone. Pages and the window count rows from the region's base, but the list's scroll offset
 * counts from window_first_row, so a move of the window has to set both. The functions of the
 * memory namespace apply presses, drags, jumps, menus and region changes to that state.
 */
#include "panels/memory/memory_view.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "disasm/breakpoints.hpp"

namespace zelvo::debugger::app {

namespace {

// The list row at the top of the list: set directly once the list has measured its rows, else left to its next
// layout.
void scroll_list_to_top(ui::UniformListState& list, std::uint64_t list_row) {
    // The offset grows negative as the list scrolls down: row 10 at a height of 20 gives -200. The
    // pending item is dropped so that an older request does not outlive this one.
    if (list.item_height > 0) {
        list.scroll->offset.y = -static_cast<float>(list_row) * list.item_height;
        list.pending_item.reset();
    } else {
        list.pending_item = static_cast<std::size_t>(list_row);
    }
}

// Places the row jump_offset rows below the window's start, held between row 0 and the last start
// that still fills a window. With rows = window_rows + 100 and row = jump_offset + 250, latest is
// 100 and centred is 250, so the window starts at 100. Both subtractions are guarded because
// unsigned values would wrap.
std::uint64_t window_start_for(std::uint64_t rows, std::uint64_t row) {
    const std::uint64_t latest = rows > MemoryView::window_rows ? rows - MemoryView::window_rows : 0;
    const std::uint64_t centred = row > MemoryView::jump_offset ? row - MemoryView::jump_offset : 0;
    return std::min(latest, centred);
}

}  // namespace

MemoryView MemoryView::over(std::vector<MemoryRegion> regions) {
    MemoryView view;
    // The first region is copied out before the list is moved from; with no regions the view gets
    // an empty one, which the size checks below turn away.
    view.region = regions.empty() ? MemoryRegion::make("", "", 0, 0) : regions.front();
    view.regions = std::move(regions);
    return view;
}

// Rounds up, so bytes left over after the last full row get a short row of their own.
std::uint64_t MemoryView::row_count() const noexcept {
    const std::uint64_t bytes = region.end() - region.base;
    return (bytes + row_bytes - 1) / row_bytes;
}

// Returns the address really scrolled to, after clamping into the region, which
// follow_memory_access remembers. An empty region has no last byte to clamp to, hence the early
// return.
std::optional<std::uint32_t> MemoryView::scroll_to(std::uint32_t address) {
    if (region.size == 0) return std::nullopt;
    const std::uint32_t a =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(address, region.base, region.end() - 1));
    const std::uint64_t row = (a - region.base) / row_bytes;
    // The window comes first, since the list row is counted from it: row 5000 in a window starting
    // at 3000 is list row 2000.
    window_first_row = window_start_for(row_count(), row);
    scroll_list_to_top(*list_scroll, row - window_first_row);
    return a;
}

// Answers where the window should start once the list nears one of its edges, or nothing if it can
// stay. It changes nothing, so the scroll listener can ask during the event and leave the move to
// apply_recenter. A window that has moved since `expected` was captured, or a scroll still
// pending, makes the offset meaningless here, so both end the question.
std::optional<std::uint64_t> MemoryView::recenter_window(std::uint64_t expected, float row_height) const {
    if (window_first_row != expected || !(row_height > 0) || list_scroll->pending_item ||
        list_scroll->scroll->pending_child)
        return std::nullopt;
    // Offset -450 at a row height of 20 is 22.5 rows, so h is 22, the row at the top of the list.
    const float offset_rows = -list_scroll->scroll->offset.y / row_height;
    const std::uint64_t h = offset_rows > 0 ? static_cast<std::uint64_t>(offset_rows) : 0;
    const std::uint64_t rows = row_count();
    // Both ends are capped at the row count, so a window starting past the region's end has length
    // 0 instead of a wrapped one.
    const std::uint64_t length = std::min(rows, expected + window_rows) - std::min(rows, expected);
    if (length > 0 && h >= edge_rows && h + edge_rows < length) return std::nullopt;
    const std::uint64_t target = rows == 0 ? 0 : std::min(rows - 1, expected + h);
    const std::uint64_t moved = window_start_for(rows, target);
    // Near the region's start or end the clamped window often cannot move further; answering
    // nothing there avoids a pointless task and redraw.
    if (moved == expected) return std::nullopt;
    return moved;
}

// Reads the page containing `row` and leaves it at the front of the cache. It has three outcomes:
// identical raw bytes only move the page, rows that compare equal keep their snapshot, and
// anything else gets a new row vector. A row past the region's end loads nothing.
void MemoryView::load_page(std::uint64_t row, const DebugCore& core) {
    const std::uint64_t page = row - row % page_rows;
    const std::uint64_t stop = std::min(row_count(), page + page_rows);
    if (page >= stop) return;
    const std::string_view id = region.id.view();
    const auto cached = std::ranges::find_if(
        pages, [&](const CachedPage& p) { return p.page_first_row == page && p.page_region.view() == id; });
    // Points into the cached page's rows, so it must not be used once page_rows is replaced near
    // the end.
    const std::vector<torvel::MemoryRow>* before = cached != pages.end() ? cached->page_rows.get() : nullptr;

    // The page's bytes and access marks in one read each into the view's buffers: the core answers a range as its
    // rows one by one (fewer bytes only where the region ends, none at all when it cannot read the region).
    const auto first_address = static_cast<std::uint32_t>(region.base + row_bytes * page);
    const auto span =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(row_bytes * (stop - page), region.end() - first_address));
    // These buffers are reused between pages and may still hold older bytes past what the core
    // answers. byte_count and flag_count mark how far they are valid, and cell_count keeps the
    // rest out of the rows.
    read_bytes.resize(span);
    read_flags.resize(span);
    const std::size_t byte_count =
        std::min<std::size_t>(core.peek_memory_into(id, first_address, read_bytes).value_or(0), span);
    const std::size_t flag_count = std::min<std::size_t>(core.access_map_into(id, first_address, read_flags), span);
    // Only a page that a breakpoint of the region reaches asks every byte for its mark.
    const std::uint32_t last_address = first_address + (span == 0 ? 0 : span - 1);
    // Two inclusive ranges overlap when each starts no later than the other ends: a page at
    // 0x100-0x1FF is reached by a breakpoint at 0x1F0-0x210.
    const bool marked = std::ranges::any_of(all_breakpoints, [&](const Breakpoint& b) {
        return b.region.view() == id && b.first <= last_address && first_address <= b.last;
    });

    // A whole page read with no breakpoint reaching it is kept beside its rows; the same bytes and marks read
    // again leave the page as it is, at the cost of one comparison.
    const bool plain = !marked && byte_count == span && flag_count == span;
    // Overwrites the bytes that `unchanged` compares with, so it may run only after the last
    // comparison.
    const auto keep_source = [&](CachedPage& p) {
        p.source_plain = plain;
        p.source_address = first_address;
        p.source_bytes.assign(read_bytes.begin(), read_bytes.end());
        p.source_flags.assign(read_flags.begin(), read_flags.end());
    };
    // source_plain matters here: a page last built under a breakpoint has marks in its rows that
    // equal bytes would not reveal, so it goes on to the row comparison.
    if (cached != pages.end() && plain && cached->source_plain && cached->source_address == first_address &&
        std::ranges::equal(cached->source_bytes, read_bytes) && std::ranges::equal(cached->source_flags, read_flags)) {
        // Moves this page to the front and shifts those ahead of it back by one, keeping their
        // order, which reload_memory_pages counts on. Afterwards `cached` may name another page.
        std::rotate(pages.begin(), cached, std::next(cached));
        return;
    }

    const std::size_t count = static_cast<std::size_t>(stop - page);
    const auto address_of = [&](std::size_t index) {
        return first_address + static_cast<std::uint32_t>(index * row_bytes);
    };
    // The smallest of three limits: bytes read, marks read and bytes left in the region. If the
    // read stops 5 bytes into a row, that row has 5 cells and the rows after it have none, but
    // they remain in the page.
    const auto cell_count = [&](std::size_t index) {
        const std::size_t offset = index * row_bytes;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(row_bytes, region.end() - address_of(index)));
        return std::min(
            {byte_count > offset ? byte_count - offset : 0, flag_count > offset ? flag_count - offset : 0, n});
    };
    // Needs k below cell_count(index), as the buffers are indexed unchecked. Where several
    // breakpoints cover a byte, the first in the list gives the mark.
    const auto cell_at = [&](std::size_t index, std::size_t k) {
        const std::size_t at = index * row_bytes + k;
        std::uint8_t kind = torvel::no_breakpoint;
        if (marked) {
            const std::uint32_t address = address_of(index) + static_cast<std::uint32_t>(k);
            // A breakpoint marks the byte when it covers it in this region, whatever processor it belongs to.
            for (const Breakpoint& b : all_breakpoints) {
                if (b.matches(b.kind, b.cpu.view(), id, address, 1)) {
                    kind = static_cast<std::uint8_t>(b.kind);
                    break;
                }
            }
        }
        return torvel::MemoryCell{kind, read_flags[at], read_bytes[at]};
    };
    // The cached page was read whole from the same address with no breakpoint reaching it, as this one: its rows
    // show its kept bytes and marks, with which a row compares as two runs of bytes.
    const bool same_source = cached != pages.end() && plain && cached->source_plain &&
                             cached->source_address == first_address && cached->source_bytes.size() == span &&
                             cached->source_flags.size() == span;
    // Whether the row reads as the cached page's row of the same index.
    const auto unchanged = [&](std::size_t index) {
        if (!before || index >= before->size()) return false;
        const torvel::MemoryRow& old = (*before)[index];
        const std::size_t cells = cell_count(index);
        // Equal cell counts are established first, so the comparisons below stay inside both rows.
        if (old.address != address_of(index) || old.cells.size() != cells) return false;
        if (same_source) {
            const std::size_t at = index * row_bytes;
            return std::memcmp(cached->source_bytes.data() + at, read_bytes.data() + at, cells) == 0 &&
                   std::memcmp(cached->source_flags.data() + at, read_flags.data() + at, cells) == 0;
        }
        if (marked) {
            for (std::size_t k = 0; k < cells; ++k)
                if (!(old.cells[k] == cell_at(index, k))) return false;
            return true;
        }
        // No breakpoint reaches the page: the row compares with the bytes and marks read, all of it at once.
        const torvel::MemoryCell* cell = old.cells.data();
        const std::uint8_t* byte = read_bytes.data() + index * row_bytes;
        const std::uint8_t* flag = read_flags.data() + index * row_bytes;
        bool equal = true;
        // The mark is compared too, because the old row may show a breakpoint that has since been
        // removed.
        for (std::size_t k = 0; k < cells; ++k)
            equal &= cell[k].value == byte[k] && cell[k].access == flag[k] &&
                     cell[k].breakpoint_kind == torvel::no_breakpoint;
        return equal;
    };

    // Length of the leading run of unchanged rows. It stays 0 without a cached page of the same
    // size, and count is at least 1 here, so same == count implies that `cached` is valid.
    std::size_t same = 0;
    if (before && before->size() == count)
        while (same < count && unchanged(same)) ++same;
    if (same == count) {
        // Nothing changed: the page keeps its snapshot, so what the panel built of it stays, and only moves to the
        // front of the cache.
        keep_source(*cached);
        std::rotate(pages.begin(), cached, std::next(cached));
        return;
    }

    // The cached page still shares its own vector, so page_to_write cannot hand that one back and
    // `before` stays readable while the new rows are written.
    std::shared_ptr<std::vector<torvel::MemoryRow>> rows_read = page_to_write();
    // A reused vector keeps its old rows, so each row below is either copied whole or has its
    // cells, text and address all assigned.
    rows_read->resize(count);
    // With 8 rows and same = 3, rows 0 to 2 are copied, row 3 is rebuilt without asking again
    // since it ended the run, and rows 4 to 7 are compared one by one.
    for (std::size_t index = 0; index < count; ++index) {
        torvel::MemoryRow& out = (*rows_read)[index];
        // An unchanged row is copied whole, so its texts are the ones the widget shaped before.
        if (index < same || (index > same && unchanged(index))) {
            out = (*before)[index];
            continue;
        }
        const std::uint32_t address = address_of(index);
        const std::size_t cells = cell_count(index);
        out.cells.resize(cells);
        for (std::size_t k = 0; k < cells; ++k) out.cells[k] = cell_at(index, k);
        if (before && index < before->size() && (*before)[index].address == address)
            out.address_text = (*before)[index].address_text;
        else
            out.address_text = SharedString(core.format_address(id, address));
        out.address = address;
    }
    if (cached != pages.end()) {
        // The page takes its new rows in its place in the cache, with its buffers, and moves to the front.
        cached->page_rows = std::move(rows_read);
        // Must come before the rotation, while `cached` still names this page.
        keep_source(*cached);
        std::rotate(pages.begin(), cached, std::next(cached));
        return;
    }
    // The source fields start empty and are filled at once by keep_source. Eviction takes pages
    // from the back, the ones loaded longest ago; reading a page through rows does not renew it.
    pages.push_front(CachedPage{region.id, std::move(rows_read), page, {}, {}, 0, false});
    keep_source(pages.front());
    while (pages.size() > page_cache_limit) pages.pop_back();
}

// Hands out a row vector that nobody else is looking at. A use count of 1 means only this pool
// holds it, neither a cached page nor a snapshot kept by the panel, so it can be overwritten
// without changing what is shown, and its buffers are reused.
std::shared_ptr<std::vector<torvel::MemoryRow>> MemoryView::page_to_write() {
    const auto unheld = std::ranges::find_if(written_pages, [](const auto& rows) { return rows.use_count() == 1; });
    if (unheld != written_pages.end()) {
        // Moved to the back, as the newest written.
        std::rotate(unheld, std::next(unheld), written_pages.end());
        return written_pages.back();
    }
    // Drops only the pool's share: whoever still holds the oldest vector keeps it alive.
    if (written_pages.size() >= written_limit) written_pages.erase(written_pages.begin());
    return written_pages.emplace_back(std::make_shared<std::vector<torvel::MemoryRow>>());
}

// Matches a page's first row exactly, so a row from the middle of a cached page answers false;
// missing_pages rounds down before asking.
bool MemoryView::has_page(std::uint64_t page_first_row) const noexcept {
    const std::string_view id = region.id.view();
    return std::ranges::any_of(
        pages, [&](const CachedPage& p) { return p.page_first_row == page_first_row && p.page_region.view() == id; });
}

// Copies rows from `first` up to but not including `end`, stopping at the first one no cached page
// covers. `missing` is only ever set, so the caller has to start it as false, and the rows found
// before the gap are still returned.
std::vector<torvel::MemoryRow> MemoryView::rows(std::uint64_t first, std::uint64_t end, bool& missing) const {
    std::vector<torvel::MemoryRow> out;
    if (end > first) out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(end - first, window_rows)));
    const std::string_view id = region.id.view();
    // Remembers the page of the previous row, so the cache is searched only when a row leaves it.
    const CachedPage* hit = nullptr;
    for (std::uint64_t row = first; row < end; ++row) {
        const auto covers = [&](const CachedPage* p) {
            return p && p->page_region.view() == id && p->page_first_row <= row &&
                   row < p->page_first_row + p->page_rows->size();
        };
        if (!covers(hit)) {
            hit = nullptr;
            for (const CachedPage& p : pages) {
                if (covers(&p)) {
                    hit = &p;
                    break;
                }
            }
            if (!hit) {
                missing = true;
                break;
            }
        }
        out.push_back((*hit->page_rows)[static_cast<std::size_t>(row - hit->page_first_row)]);
    }
    return out;
}

}  // namespace zelvo::debugger::app

namespace zelvo::debugger::memory {

// Decides again through recenter_window, because this runs in a task after the scroll event and
// the window may have moved meanwhile.
bool apply_recenter(MemoryView& view, std::uint64_t first, float row_height) {
    const std::optional<std::uint64_t> moved = view.recenter_window(first, row_height);
    if (!moved) return false;
    // Keeps the same bytes under the eye: moving the window from 0 to 1000 at a height of 20 turns
    // offset -30000 into -10000, list row 1500 into 500, both region row 1500. The conversion to
    // double comes before the subtraction, which would wrap for a move upwards.
    const double shift = (static_cast<double>(*moved) - static_cast<double>(first)) * row_height;
    view.list_scroll->scroll->offset.y += static_cast<float>(shift);
    view.window_first_row = *moved;
    return true;
}

// Takes list rows a to b, b excluded, of the window starting at `first`, and returns the first
// rows of the uncached pages they touch. If first + a is page_rows + 1 and first + b is 2 *
// page_rows + 1, the last row is 2 * page_rows, so the pages at page_rows and 2 * page_rows are
// checked.
std::vector<std::uint64_t> missing_pages(const MemoryView& view, std::uint64_t first, std::uint64_t a,
                                         std::uint64_t b) {
    std::vector<std::uint64_t> out;
    if (b <= a) return out;
    const std::uint64_t from = (first + a) - (first + a) % MemoryView::page_rows;
    const std::uint64_t to = (first + b - 1) - (first + b - 1) % MemoryView::page_rows;
    for (std::uint64_t p = from; p <= to; p += MemoryView::page_rows)
        if (!view.has_page(p)) out.push_back(p);
    return out;
}

// The selection is stored as anchor and moving end, not in ascending order: a press at 0x10 and an
// extending press at 0x04 give {0x10, 0x04}. Readers have to take the minimum and maximum
// themselves.
void on_press(MemoryView& view, std::uint32_t address, bool extend) {
    const std::uint32_t anchor = extend && view.selection ? view.selection->first : address;
    view.selection = std::pair{anchor, address};
    view.drag_anchor = anchor;
}

// False means nothing changed, either because no press set an anchor or because the pointer is
// still on the same byte; memory_drag then skips the redraw.
bool on_drag(MemoryView& view, std::uint32_t address) {
    if (!view.drag_anchor) return false;
    const std::pair next{*view.drag_anchor, address};
    if (view.selection == next) return false;
    view.selection = next;
    return true;
}

// A click inside the selection keeps it, one outside replaces it with that byte: with 0x20-0x2F
// selected, 0x24 opens the menu for the whole range and 0x30 for itself alone. This also
// guarantees a selection for the lines below.
void open_menu(MemoryView& view, const DebugCore& core, std::uint32_t address, ui::Point at) {
    if (!view.selection || address < std::min(view.selection->first, view.selection->second) ||
        address > std::max(view.selection->first, view.selection->second))
        view.selection = std::pair{address, address};
    const std::uint32_t lo = std::min(view.selection->first, view.selection->second);
    const std::uint32_t hi = std::max(view.selection->first, view.selection->second);
    const std::string_view id = view.region.id.view();
    view.context_menu = app::MemoryMenu{SharedString(core.format_address(id, lo)),
                                        SharedString(core.format_address(id, hi)), at, lo, hi};
    // Only one of the two popups is open at a time; open_memory_region_menu does the reverse.
    view.region_menu_at.reset();
}

// Tries the text first in the core's own notation for the region, then as a plain number, and
// takes the first reading that lies inside the region. A first reading that falls outside does not
// stop the second from being used.
JumpOutcome jump_to_text(MemoryView& view, const DebugCore& core, std::string_view text) {
    const MemoryRegion& region = view.region;
    if (region.size == 0) return JumpOutcome::EmptyRegion;
    const auto inside = [&](std::uint32_t a) { return a >= region.base && a < region.end(); };
    const std::string_view typed = disasm::typed_address_text(text);
    const std::optional<std::uint32_t> shown =
        typed.empty() ? std::nullopt : core.parse_address(region.id.view(), typed);
    const std::optional<std::uint32_t> number = disasm::parse_breakpoint_address(text);
    std::optional<std::uint32_t> target;
    if (shown && inside(*shown))
        target = shown;
    else if (number && inside(*number))
        target = number;
    if (!target) {
        // Clamped into the region, an address of another place would land on the region's edge without a word;
        // a bank and offset that no row shows is such an address too.
        std::string digits(typed);
        // Serves only to choose the message: "7E:0000" is tried as "7E0000", and if that parses
        // the text counts as an address outside the region, but it is not jumped to.
        if (const std::size_t colon = digits.find(':'); colon != std::string::npos) digits.erase(colon, 1);
        const bool address = shown || number || disasm::parse_breakpoint_address(digits);
        return address ? JumpOutcome::OutsideRegion : JumpOutcome::NoNumber;
    }
    (void)view.scroll_to(*target);
    view.selection = std::pair{*target, *target};
    return JumpOutcome::Jumped;
}

// Needs a region that is not empty, as it names the last byte. jump_to_text ensures this by
// answering EmptyRegion before it could answer OutsideRegion.
std::string outside_region_text(const DebugCore& core, const MemoryRegion& region, std::string_view text) {
    const std::string_view id = region.id.view();
    return fmt::format("{} is not in {} ({}-{})", disasm::typed_address_text(text), region.name.view(),
                       core.format_address(id, region.base),
                       core.format_address(id, static_cast<std::uint32_t>(region.end() - 1)));
}

// An unknown id leaves the region, selection and scroll position alone, but still closes the
// chooser and reloads the first page.
bool select_region(MemoryView& view, const DebugCore& core, std::string_view id) {
    const auto it = std::ranges::find_if(view.regions, [&](const MemoryRegion& r) { return r.id.view() == id; });
    const bool found = it != view.regions.end();
    if (found) {
        view.region = *it;
        // Selection and anchor are addresses of the old region and would point at unrelated bytes
        // in the new one.
        view.selection.reset();
        view.drag_anchor.reset();
        view.window_first_row = 0;
        view.list_scroll->scroll->offset.y = 0;
        // While this is set, recenter_window answers nothing, so a late scroll event cannot move
        // the new region's window.
        view.list_scroll->pending_item = 0;
        view.pages.clear();
    }
    view.region_menu_at.reset();
    // Loaded right away, so the next draw finds the first rows in the cache.
    view.load_page(0, core);
    return found;
}

// Formats the inclusive range first to last. Address needs only the first address, so it is
// answered before the size limit applies. A read that fails or comes back short ends the text with
// the bytes gathered so far.
std::expected<std::string, std::string> copy_text(const DebugCore& core, std::string_view region, std::uint32_t first,
                                                  std::uint32_t last, CopyKind kind) {
    if (kind == CopyKind::Address) return core.format_address(region, first);
    // Counted in 64 bits: 0 to 0xFFFFFFFF is 2^32 bytes, where 32 bits would give 0. A reversed
    // range wraps to a meaningless count, which the check on last < first rejects.
    const std::uint64_t count = std::uint64_t{last} - first + 1;
    if (last < first || count > copy_limit_bytes) return std::unexpected(std::string(copy_too_large));
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Hex takes two digits and a space per byte, one character more than needed as the first byte
    // has no space.
    out.reserve(static_cast<std::size_t>(kind == CopyKind::Hex   ? count * 3
                                         : kind == CopyKind::Raw ? count * 2
                                                                 : count));
    // The core is read in pieces, so 0x18000 bytes take one read of 0x10000 and one of 0x8000.
    constexpr std::uint64_t chunk = 0x10000;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint32_t at = static_cast<std::uint32_t>(first + done);
        const std::size_t want = static_cast<std::size_t>(std::min(chunk, count - done));
        const std::optional<std::vector<std::uint8_t>> bytes = core.peek_memory(region, at, want);
        if (!bytes || bytes->empty()) break;
        for (const std::uint8_t b : *bytes) {
            switch (kind) {
                // Hex is Raw with a space before every byte but the first: 0x0A and 0xFF give "0A
                // FF" against "0AFF". Testing `out` rather than the position in the chunk keeps
                // the space where two chunks meet.
                case CopyKind::Hex:
                    if (!out.empty()) out.push_back(' ');
                    [[fallthrough]];
                case CopyKind::Raw:
                    out.push_back(digits[b >> 4]);
                    out.push_back(digits[b & 15]);
                    break;
                default: out.push_back(torvel::memory::ascii_char(b)); break;
            }
        }
        done += bytes->size();
        if (bytes->size() < want) break;
    }
    return out;
}

}  // namespace zelvo::debugger::memory
