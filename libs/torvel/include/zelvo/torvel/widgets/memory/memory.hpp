#pragma once
// The memory hex view: one region of the attached core as rows of bytes (address, hexadecimal and ASCII
// columns) over a window of the region that the caller chooses and fills on demand, with the selection,
// breakpoint ranges and tracked accesses highlighted. A value built every frame; it keeps nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct BreakpointMark {
    std::uint32_t first = 0;  // inclusive
    std::uint32_t last = 0;   // inclusive
    std::uint8_t kind = 0;    // 0 execute, 1 read, 2 write
};

struct MemorySelection {
    std::uint32_t active = 0;
    std::uint32_t anchor = 0;
    std::uint32_t cursor = 0;
};

inline constexpr std::uint8_t no_breakpoint = 255;

struct MemoryCell {
    std::uint8_t breakpoint_kind = no_breakpoint;
    std::uint8_t access = 0;  // the core's access mark, 0 none
    std::uint8_t value = 0;

    bool operator==(const MemoryCell&) const = default;
};

struct MemoryRow {
    std::vector<MemoryCell> cells;  // fewer than a full row only at the end of a region
    SharedString address_text;
    std::uint32_t address = 0;  // of the first cell

    bool operator==(const MemoryRow&) const = default;
};

namespace memory {

// Window-relative rows [first, end): consecutive rows from `first`, possibly fewer than asked.
using FetchRows = ui::SharedCallback<std::vector<MemoryRow>(std::uint64_t first, std::uint64_t end, ui::App&)>;
using PressHandler = ui::SharedCallback<void(std::uint32_t address, bool extend, ui::Window&, ui::App&)>;
using DragHandler = ui::SharedCallback<void(std::uint32_t address, ui::Window&, ui::App&)>;
using ContextMenuHandler = ui::SharedCallback<void(std::uint32_t address, float x, float y, ui::Window&, ui::App&)>;
using ScrollHandler = ui::SharedCallback<void(float row_height, ui::App&)>;

inline constexpr float row_height = 20;
inline constexpr float hex_cell_width = 21;
inline constexpr float ascii_cell_width = 9;
inline constexpr float group_gap = 8;

// The ASCII column's character: printable ASCII as itself, everything else ".".
char ascii_char(std::uint8_t byte);

// The inclusive range of an active selection, ordered.
struct SelectedRange {
    bool active = false;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    bool contains(std::uint32_t a) const { return active && lo <= a && a <= hi; }
};
SelectedRange selected_range(const MemorySelection& selection);
// Bytes in [lo, hi]; 2^32 for the whole address space.
std::uint64_t byte_count(std::uint32_t lo, std::uint32_t hi);
// The panel header's "$lo–$hi (count)"; none without an active selection.
std::optional<std::string> selection_detail(const MemorySelection& selection);

// What one cell of a byte block draws.
struct CellPaint {
    enum Box : std::uint32_t { Solid = 0, Dashed = 1, None = 2 };
    SharedString text;
    Hsla text_colour;
    std::uint32_t box = None;
    Hsla background;
    Hsla border_colour;
    ui::Edges<float> edges;  // 1 px or 0 per side
};

// The shaped texts of the byte cells, kept by the widget from frame to frame (an element state): a row built again
// shapes no byte text that a row before it shaped in the same font, size and colour. A cell's text is looked up by
// what it reads: one character, or two hexadecimal digits.
class ShapedCells {
public:
    std::shared_ptr<const ui::ShapedLine> line(ui::Window& window, const SharedString& font, float size,
                                               const CellPaint& cell);

private:
    struct Set {
        SharedString font;
        float size = 0;
        Hsla colour;
        std::array<std::shared_ptr<const ui::ShapedLine>, 512> lines;  // two digits by value, then one character
    };
    // A few colours of one font: the plain text and the breakpoints' three. More (a theme changed, the size with
    // it) start the sets again.
    static constexpr std::size_t set_limit = 8;
    std::vector<std::unique_ptr<Set>> sets_;
};

// What the row renderer is given for one frame.
struct RowInputs {
    FetchRows fetch_rows;
    std::shared_ptr<const std::vector<BreakpointMark>> marks;
    std::uint64_t bytes_per_row = 16;
    PressHandler on_press;
    DragHandler on_drag;
    ContextMenuHandler on_context_menu;
    SelectedRange selection;
    std::shared_ptr<ShapedCells> shaped;  // none: every cell's text is shaped where it is drawn
};

// The rows' listeners, which stay the same from frame to frame and call the latest ones given (an element
// state of the widget).
struct RowListeners {
    ui::LatestCallback<void(std::uint32_t, bool, ui::Window&, ui::App&)> press;
    ui::LatestCallback<void(std::uint32_t, ui::Window&, ui::App&)> drag;
    ui::LatestCallback<void(std::uint32_t, float, float, ui::Window&, ui::App&)> context_menu;
};

// The cells of fetched row k in the hex block (`hex`) or the ASCII block: texts, styles and the borders that
// merge a highlight with its neighbours.
std::vector<CellPaint> row_paints(const Theme& theme, const RowInputs& in, std::span<const MemoryRow> rows,
                                  std::size_t k, bool hex);

// What the drawing of fetched row k takes from the rows above and below it: the borders of its access boxes
// towards them (bit 2i for cell i's top, 2i + 1 for its bottom; 32 cells to a number, added to `key`). A
// neighbour's values never show in the row, and its marks only through these borders.
void add_access_borders(ui::MemoKey& key, const RowInputs& in, std::span<const MemoryRow> rows, std::size_t k);

// The cell under x (relative to the block's left edge); none in the group gap or past the last cell.
std::optional<std::size_t> hit_cell(float x, float cell_width, std::size_t cells, bool gap, std::uint64_t half);

// One canvas drawing a run of cells and turning presses, right presses and drags on them into addresses.
ui::Element byte_block(SharedString mono_font, std::uint32_t address, std::vector<CellPaint> cells, float cell_width,
                       bool gap, std::uint64_t half, PressHandler on_press, DragHandler on_drag,
                       ContextMenuHandler on_context_menu, std::shared_ptr<ShapedCells> shaped = nullptr);

}  // namespace memory

struct MemoryWidget {
    std::vector<BreakpointMark> breakpoint_marks;
    SharedString region_label;
    memory::FetchRows fetch_rows;
    ui::UniformListScrollHandle scroll = std::make_shared<ui::UniformListState>();
    std::uint64_t row_count = 0;
    std::uint64_t bytes_per_row = 16;
    std::optional<ui::Element> toolbar;
    PanelHeader header = PanelHeader::of(widgets::info::memory);
    std::optional<ui::ClickListener> on_region_click;
    memory::PressHandler on_press;
    memory::DragHandler on_drag;
    memory::ContextMenuHandler on_context_menu;
    memory::ScrollHandler on_scroll;
    MemorySelection selection;

    MemoryWidget set_breakpoint_marks(std::vector<BreakpointMark> marks) &&;
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;

    // The list's item renderer: one row element per item of [first, end), from one fetch.
    static std::vector<ui::Element> render_rows(const memory::RowInputs& in, std::uint64_t first, std::uint64_t end,
                                                ui::App& app);
};

}  // namespace zelvo::torvel
