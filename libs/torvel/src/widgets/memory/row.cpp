// The hex view's rows: an address, a canvas of hexadecimal cells and a canvas of ASCII cells, whose highlight
// boxes merge with the same highlight in the neighbouring cells and rows.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "widgets/colours.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"
#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel::memory {

using namespace ui;
namespace vc = view_colours;

// Printable ASCII is 0x20 to 0x7E, ends included: 0x41 gives 'A', while 0x0A, 0x7F and everything
// from 0x80 up give a dot, so every byte takes exactly one character.
char ascii_char(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.'; }

namespace {

// Every byte's two texts, made once: a row costs no text allocation.
struct ByteTexts {
    // Both tables are indexed by the byte itself: 0x0A finds "0A" in this one and "." in the
    // other.
    std::array<SharedString, 256> hex;
    std::array<SharedString, 256> ascii;
    ByteTexts() {
        for (unsigned b = 0; b < 256; ++b) {
            hex[b] = SharedString(fmt::format("{:02X}", b));
            ascii[b] = SharedString(std::string(1, ascii_char(static_cast<std::uint8_t>(b))));
        }
    }
};
const ByteTexts& byte_texts() {
    // Built on the first call and shared from then on; C++ runs the initialisation of a local
    // static once, even when several threads arrive together.
    static const ByteTexts texts;
    return texts;
}

enum class Class : std::uint8_t { Plain = 0, Accessed = 1, Selected = 2, Breakpoint = 3 };

// What `sub` means depends on `cls`: the folded access mark for Accessed, the breakpoint kind for
// Breakpoint, and 0 for the other two.
struct CellClass {
    Class cls = Class::Plain;
    std::uint8_t sub = 0;
    friend bool operator==(const CellClass&, const CellClass&) = default;
};

// Access 3 folds into 2, so cells marked 2 and 3 get the same colours and merge into one box.
// Other marks pass through unchanged.
std::uint8_t access_sub(std::uint8_t access) { return access == 3 ? 2 : access; }

CellClass classify(const SelectedRange& sel, const MemoryCell& cell, std::uint32_t address) {
    // The order of these tests is the precedence of the highlights: selection, then breakpoint,
    // then access. A cell with access 1 and a breakpoint is Selected inside the selection and
    // Breakpoint outside it. The edge helpers below test in the same order and have to change
    // along with this one.
    if (sel.contains(address)) return {Class::Selected, 0};
    if (cell.breakpoint_kind != no_breakpoint) return {Class::Breakpoint, cell.breakpoint_kind};
    if (cell.access != 0) return {Class::Accessed, access_sub(cell.access)};
    return {};
}

// Selected cells form one group whatever their sub value; the other classes split by it.
bool same_group(const CellClass& a, const CellClass& b) {
    if (a.cls != b.cls) return false;
    return a.cls == Class::Selected || a.cls == Class::Plain || a.sub == b.sub;
}

// Linear search with both ends of a mark inclusive; where marks overlap, the first in the list
// wins. A null list counts as no marks. The result points into the vector and lasts no longer than
// it does.
const BreakpointMark* covering_mark(const std::vector<BreakpointMark>* marks, std::uint32_t address) {
    if (!marks) return nullptr;
    for (const BreakpointMark& m : *marks)
        if (m.first <= address && address <= m.last) return &m;
    return nullptr;
}

// Whether the box of a breakpoint of kind `kind` needs a border towards the row holding `neighbour`.
float breakpoint_edge(const RowInputs& in, std::uint32_t neighbour, std::uint8_t kind) {
    // A selected neighbour is drawn as selected even if the same mark covers it, so the breakpoint
    // box has to close against it. The answer comes from addresses and marks alone, which is why
    // it also holds for a neighbouring row that was not fetched.
    if (in.selection.contains(neighbour)) return 1;
    const BreakpointMark* m = covering_mark(in.marks.get(), neighbour);
    return m && m->kind == kind ? 0.0f : 1.0f;
}

// Whether an access box needs a border towards the same column of a neighbouring fetched row.
float access_edge(const RowInputs& in, const MemoryRow* neighbour, std::size_t column, std::uint8_t sub) {
    // Access marks exist only in fetched cells, so past the first or last fetched row, or past the
    // end of a shorter row, the box is closed.
    if (!neighbour || column >= neighbour->cells.size()) return 1;
    const MemoryCell& c = neighbour->cells[column];
    if (in.selection.contains(neighbour->address + static_cast<std::uint32_t>(column))) return 1;
    // A breakpoint hides the neighbour's access mark, as in classify, so there is no access box to
    // merge with.
    if (c.breakpoint_kind != no_breakpoint || c.access == 0) return 1;
    return access_sub(c.access) == sub ? 0.0f : 1.0f;
}

// Picks the colours of a class. A `sub` without a branch of its own leaves the box at None, and
// the cell then looks plain although its class is not; background and border colour are written
// only together with a box.
void apply_style(const Theme& t, CellClass c, CellPaint& p) {
    p.text_colour = t.text;
    p.box = CellPaint::None;
    auto box = [&](CellPaint::Box kind, const Hsla& bg, const Hsla& border) {
        p.box = kind;
        p.background = bg;
        p.border_colour = border;
    };
    switch (c.cls) {
        case Class::Plain: break;
        case Class::Accessed:
            if (c.sub == 1) box(CellPaint::Solid, vc::info_bg(t), vc::info_border(t));
            if (c.sub == 2) box(CellPaint::Solid, vc::success_bg(t), vc::success_border(t));
            if (c.sub == 4) box(CellPaint::Solid, vc::accent_soft(t), t.accent);
            if (c.sub == 5) box(CellPaint::Solid, t.info.with_alpha(0.16f), t.info);
            break;
        case Class::Selected: box(CellPaint::Solid, vc::accent_deep(t), vc::accent_mid(t)); break;
        case Class::Breakpoint:
            if (c.sub == 0) box(CellPaint::Dashed, vc::error_bg(t), vc::error_border(t));
            if (c.sub == 1) box(CellPaint::Dashed, vc::info_bg(t), vc::info_border(t));
            if (c.sub == 2) box(CellPaint::Dashed, vc::success_bg(t), vc::success_border(t));
            // Breakpoint text takes the border's colour, but only once a box was chosen: without
            // one, `border_colour` was not set here.
            if (p.box != CellPaint::None) p.text_colour = p.border_colour;
            break;
    }
}

}  // namespace

// Paints for row k, one per cell in cell order; k must be a valid index into `rows`. The rows
// beside it are read only for the borders of access boxes. `hex` chooses the text table and
// whether the middle of the row splits a box.
std::vector<CellPaint> row_paints(const Theme& theme, const RowInputs& in, std::span<const MemoryRow> rows,
                                  std::size_t k, bool hex) {
    const MemoryRow& r = rows[k];
    const std::size_t n = r.cells.size();
    // Integer division: 16 bytes give 8, and a single byte gives 0, which the `half != 0` test
    // below takes as having no middle.
    const std::uint64_t half = in.bytes_per_row / 2;
    const auto stride = static_cast<std::uint32_t>(in.bytes_per_row);
    const MemoryRow* above = k > 0 ? &rows[k - 1] : nullptr;
    const MemoryRow* below = k + 1 < rows.size() ? &rows[k + 1] : nullptr;
    const ByteTexts& texts = byte_texts();

    // The whole row is classified before any paint is made, because the right edge of cell i needs
    // the class of cell i + 1.
    std::vector<CellClass> classes(n);
    for (std::size_t i = 0; i < n; ++i)
        classes[i] = classify(in.selection, r.cells[i], r.address + static_cast<std::uint32_t>(i));

    std::vector<CellPaint> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        CellPaint& p = out[i];
        const MemoryCell& cell = r.cells[i];
        const CellClass c = classes[i];
        const std::uint32_t a = r.address + static_cast<std::uint32_t>(i);
        p.text = hex ? texts.hex[cell.value] : texts.ascii[cell.value];
        apply_style(theme, c, p);

        // Only the hex canvas has a gap in the middle, so a box crossing it is closed on both
        // sides: with 16 bytes per row, cell 7 gets a right border and cell 8 a left one. In the
        // ASCII canvas the same box runs on.
        const bool at_half = hex && half != 0;
        // A side is 1 where a border is drawn and 0 where the box continues into the next cell.
        // The tests for the ends of the row come first, so `classes` is not indexed outside it.
        p.edges.left = (i == 0 || (at_half && i == half) || !same_group(classes[i - 1], c)) ? 1.0f : 0.0f;
        p.edges.right = (i + 1 == n || (at_half && i + 1 == half) || !same_group(classes[i + 1], c)) ? 1.0f : 0.0f;
        switch (c.cls) {
            case Class::Selected:
                // The cells above and below are one stride away in address. Asking the selection
                // directly lets its box run on past the fetched rows, where no cells are at hand.
                p.edges.top = in.selection.contains(a - stride) ? 0.0f : 1.0f;
                p.edges.bottom = in.selection.contains(a + stride) ? 0.0f : 1.0f;
                break;
            case Class::Breakpoint:
                p.edges.top = breakpoint_edge(in, a - stride, c.sub);
                p.edges.bottom = breakpoint_edge(in, a + stride, c.sub);
                break;
            case Class::Accessed:
                // Access boxes compare column i with column i of the next row, so they merge only
                // between fetched rows.
                p.edges.top = access_edge(in, above, i, c.sub);
                p.edges.bottom = access_edge(in, below, i, c.sub);
                break;
            // No box is drawn for a plain cell, and byte_block then leaves these edges out of the
            // text position too.
            case Class::Plain: p.edges.top = p.edges.bottom = 1; break;
        }
    }
    return out;
}

// Adds two bits per cell, top and bottom border, packed 32 cells to a number. The key thus holds
// the outcome of the comparison and not the neighbours' cells: an access mark changing next door
// rebuilds this row only if one of its borders changes.
void add_access_borders(MemoKey& key, const RowInputs& in, std::span<const MemoryRow> rows, std::size_t k) {
    const MemoryRow& r = rows[k];
    const std::size_t n = r.cells.size();
    const MemoryRow* above = k > 0 ? &rows[k - 1] : nullptr;
    const MemoryRow* below = k + 1 < rows.size() ? &rows[k + 1] : nullptr;
    // A row without access marks has no access box: no border to look for.
    if (std::ranges::none_of(r.cells, [](const MemoryCell& c) { return c.access != 0; })) {
        // Adds as many numbers as the loop below would, so the key has the same length either way:
        // 40 cells give two, for i = 0 and 32 here and at i = 31 and 39 there.
        for (std::size_t i = 0; i < n; i += 32) key.add(std::uint64_t{0});
        return;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CellClass c = classify(in.selection, r.cells[i], r.address + static_cast<std::uint32_t>(i));
        if (c.cls == Class::Accessed) {
            // Cell 5 uses bits 10 and 11 of the first number; cell 33 uses bits 2 and 3 of the
            // second.
            const unsigned at = 2 * static_cast<unsigned>(i % 32);
            if (access_edge(in, above, i, c.sub) != 0) bits |= std::uint64_t{1} << at;
            if (access_edge(in, below, i, c.sub) != 0) bits |= std::uint64_t{2} << at;
        }
        // Stores a full number, or the partly filled one at the end of the row.
        if (i % 32 == 31 || i + 1 == n) {
            key.add(bits);
            bits = 0;
        }
    }
}

// Finds the cell under x, measured from the left edge of the block. Cells are half-open, so a
// shared boundary belongs to the cell on its right. Cells from `half` on are moved right by the
// gap: with cells 20 wide and half 8, cell 7 covers 140 up to 160, and the `group_gap` after 160
// hits nothing. The formula must stay equal to `x_of` in byte_block, or presses land beside the
// painted cells.
std::optional<std::size_t> hit_cell(float x, float cell_width, std::size_t cells, bool gap, std::uint64_t half) {
    for (std::size_t i = 0; i < cells; ++i) {
        const float xi = static_cast<float>(i) * cell_width + (gap && i >= half ? group_gap : 0.0f);
        if (xi <= x && x < xi + cell_width) return i;
    }
    return std::nullopt;
}

namespace {

// The slot of a cell's text: two upper-case hexadecimal digits by their value, one character after them; none
// for any other text.
std::optional<std::size_t> text_slot(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Slots 0 to 255 are hex texts and 256 to 511 single characters: "4F" goes to 79 and "O" to
    // 256 + 79 = 335. The cast to unsigned char keeps a character above 0x7F from giving a
    // negative offset.
    if (text.size() == 1) return 256 + static_cast<unsigned char>(text[0]);
    if (text.size() != 2) return std::nullopt;
    const int hi = digit(text[0]), lo = digit(text[1]);
    // Lower-case digits count as no digit, so "4f" has no slot and cannot share the line of "4F",
    // which looks different.
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<std::size_t>(hi * 16 + lo);
}

// One run covers the whole text, and the colour is part of that run, so a shaped line can be
// reused only for the same colour.
std::shared_ptr<const ShapedLine> shape_cell(Window& w, const SharedString& font, float size, const CellPaint& p) {
    const TextRun run{p.text.size(), Font{font, 400}, p.text_colour, std::nullopt};
    return w.text_system().shape_line(p.text.view(), size, std::span(&run, 1));
}

}  // namespace

// Returns the shaped line for a cell, shaping it only the first time. A set holds the lines of one
// font, size and colour, and the text picks the slot within it; text without a slot is shaped on
// every call.
std::shared_ptr<const ShapedLine> ShapedCells::line(Window& window, const SharedString& font, float size,
                                                    const CellPaint& cell) {
    const std::optional<std::size_t> slot = text_slot(cell.text.view());
    if (!slot) return shape_cell(window, font, size, cell);
    auto set = std::ranges::find_if(sets_, [&](const std::unique_ptr<Set>& s) {
        return s->size == size && s->colour == cell.text_colour && s->font.view() == font.view();
    });
    if (set == sets_.end()) {
        // At the limit all sets go at once, and those still needed fill up again on demand. Lines
        // handed out earlier live on through their shared pointers.
        if (sets_.size() >= set_limit) sets_.clear();
        sets_.push_back(std::make_unique<Set>());
        sets_.back()->font = font;
        sets_.back()->size = size;
        sets_.back()->colour = cell.text_colour;
        // The iterator from the search is stale after the clear or the push, so it is taken again.
        set = std::prev(sets_.end());
    }
    std::shared_ptr<const ShapedLine>& line = (*set)->lines[*slot];
    if (!line) line = shape_cell(window, font, size, cell);
    return line;
}

namespace {

// What the layout step of a block hands to its paint step: `lines[i]` belongs to cell i, and the
// height applies to all of them.
struct Shaped {
    std::vector<std::shared_ptr<const ShapedLine>> lines;
    float line_height = 0;
};

// Where a block was laid out this frame, for its pointer listeners.
struct BlockGeometry {
    float left = 0;
};

}  // namespace

// Builds one canvas for a whole run of cells instead of an element per cell. The first callback
// shapes the texts and records the block's left edge, the second paints boxes and lines, and the
// listeners turn a pointer position back into an address. A handler that is null gets no listener.
Element byte_block(SharedString mono_font, std::uint32_t address, std::vector<CellPaint> cells, float cell_width,
                   bool gap, std::uint64_t half, PressHandler on_press, DragHandler on_drag,
                   ContextMenuHandler on_context_menu, std::shared_ptr<ShapedCells> shaped) {
    // Taken before `cells` is moved into `paints` below, which leaves it without its elements.
    const std::size_t n = cells.size();
    const bool with_gap = gap && n >= half;
    // Shared by the layout callback, which writes it, and the listeners, which read it later; they
    // outlive this call, so a local variable would not do.
    auto geometry = std::make_shared<BlockGeometry>();
    auto paints = std::make_shared<const std::vector<CellPaint>>(std::move(cells));
    auto x_of = [cell_width, gap, half](std::size_t i) {
        return static_cast<float>(i) * cell_width + (gap && i >= half ? group_gap : 0.0f);
    };

    Element e = canvas(
        [paints, mono_font, geometry, shaped = std::move(shaped)](const Bounds& b, Window& w) {
            geometry->left = b.origin.x;
            Shaped s;
            // The same 0.875 rem as the element's text size below, 14 px at a root size of 16; the
            // lines are shaped with this number, so the two have to change together.
            const float size = 0.875f * w.rem_size();
            s.line_height = w.line_height();
            s.lines.reserve(paints->size());
            for (const CellPaint& p : *paints)
                s.lines.push_back(shaped ? shaped->line(w, mono_font, size, p) : shape_cell(w, mono_font, size, p));
            return s;
        },
        [paints, cell_width, x_of](const Bounds& b, Shaped& s, Window& w) {
            for (std::size_t i = 0; i < paints->size(); ++i) {
                const CellPaint& p = (*paints)[i];
                const Bounds cell{{b.origin.x + x_of(i), b.origin.y}, {cell_width, row_height}};
                Edges<float> edges;
                // Only a boxed cell uses its edges. A plain one may have a left edge of 1 and a
                // right edge of 0, which would shift its text with no border to explain it.
                if (p.box != CellPaint::None) {
                    edges = p.edges;
                    Quad q;
                    q.bounds = cell;
                    q.background = solid_background(p.background);
                    q.border_widths = edges;
                    q.border_colour = p.border_colour;
                    q.border_style = p.box == CellPaint::Dashed ? BorderStyle::Dashed : BorderStyle::Solid;
                    w.paint_quad(q);
                }
                // Centres the text between the borders, not in the full cell: with a cell of 20, a
                // line of 14 and only a left border, the offset is (20 - 14 + 1) / 2 = 3.5 instead
                // of 3.
                const float x = cell.origin.x + (cell_width - s.lines[i]->width() + edges.left - edges.right) / 2;
                const float y = cell.origin.y + (row_height - s.line_height + edges.top - edges.bottom) / 2;
                w.paint_line(s.lines[i], {x, y}, s.line_height);
            }
        });
    e.flex_none()
        .width(px(static_cast<float>(n) * cell_width + (with_gap ? group_gap : 0.0f)))
        .height(px(row_height))
        .font_family(mono_font)
        .text_size(rems(0.875f))
        .cursor(CursorStyle::PointingHand);

    // Subtracting the recorded edge gives the x that hit_cell expects. A point in the gap or
    // outside the cells gives no address, and the listeners then do nothing.
    auto hit = [geometry, cell_width, n, gap, half, address](Point p) -> std::optional<std::uint32_t> {
        auto i = hit_cell(p.x - geometry->left, cell_width, n, gap, half);
        if (!i) return std::nullopt;
        return address + static_cast<std::uint32_t>(*i);
    };
    if (on_press) {
        e.on_mouse_down(MouseButton::Left, [hit, on_press](const MouseDownEvent& ev, Window& w, App& a) {
            if (auto addr = hit(ev.position)) (*on_press)(*addr, ev.modifiers.shift, w, a);
        });
    }
    if (on_context_menu) {
        e.on_mouse_down(MouseButton::Right, [hit, on_context_menu](const MouseDownEvent& ev, Window& w, App& a) {
            if (auto addr = hit(ev.position)) (*on_context_menu)(*addr, ev.position.x, ev.position.y, w, a);
        });
    }
    if (on_drag) {
        e.on_mouse_move([hit, on_drag](const MouseMoveEvent& ev, Window& w, App& a) {
            // Moves without the left button held are no drag. The handler is called for each move
            // over a cell, so it can get the same address many times in a row.
            if (ev.pressed_button != MouseButton::Left) return;
            if (auto addr = hit(ev.position)) (*on_drag)(*addr, w, a);
        });
    }
    return e;
}

}  // namespace zelvo::torvel::memory

namespace zelvo::torvel {

using namespace ui;

namespace {

// A row's own cells as its key holds them: address and count, value and access mark four cells to a number, then
// the breakpoint kinds only where one marks a cell (eight to a number behind a 1, else a 0).
void add_cells(MemoKey& key, const MemoryRow& row) {
    const std::size_t n = row.cells.size();
    // The count beside the address while it fits in 32 bits, as a row's always does; in full behind them if not.
    const bool wide = n >= 0xFFFF'FFFFu;
    // Address 0x1000 with 16 cells becomes 0x0000100000000010. A count of exactly 0xFFFFFFFF also
    // takes the wide form, so that value in the low half always means that the full count follows.
    key.add(std::uint64_t{row.address} << 32 | (wide ? 0xFFFF'FFFFu : n));
    if (wide) key.add(std::uint64_t{n});
    std::uint64_t packed = 0;
    bool breakpoint = false;
    for (std::size_t i = 0; i < n; ++i) {
        const MemoryCell& c = row.cells[i];
        // Sixteen bits per cell, value low and access mark high: value 0x41 with access 2 in cell
        // 1 is 0x0241 shifted left by 16.
        packed |= (std::uint64_t{c.value} | std::uint64_t{c.access} << 8) << (16 * (i % 4));
        breakpoint |= c.breakpoint_kind != no_breakpoint;
        if (i % 4 == 3 || i + 1 == n) {
            key.add(packed);
            packed = 0;
        }
    }
    key.add(std::uint64_t{breakpoint});
    if (!breakpoint) return;
    for (std::size_t i = 0; i < n; ++i) {
        // `packed` is 0 again here, since the loop above ends by storing it.
        packed |= std::uint64_t{row.cells[i].breakpoint_kind} << (8 * (i % 8));
        if (i % 8 == 7 || i + 1 == n) {
            key.add(packed);
            packed = 0;
        }
    }
}

// Row k shows its cells, and its highlights' borders follow the selection, the breakpoint marks and (for access
// boxes only) the rows above and below: all of it is in its key, and nothing else of the rows beside it.
MemoKey row_key(const std::shared_ptr<const Theme>& theme, const memory::RowInputs& in,
                const std::vector<MemoryRow>& rows, std::size_t k) {
    MemoKey key;
    // The handlers belong in the key because a kept row keeps the listeners that hold them.
    key.add(theme).add(in.on_press).add(in.on_drag).add(in.on_context_menu).add(in.bytes_per_row);
    // The row asks the selection and the marks about its own addresses and those one row above and below:
    // what lies outside them is not in the key.
    const MemoryRow& row = rows[k];
    const std::uint64_t stride = in.bytes_per_row;
    const std::uint64_t from = row.address >= stride ? row.address - stride : 0;
    // In 64 bits, so a row at the top of the address space does not wrap. For a row at 0x100 with
    // 16 cells and stride 16, the window runs from 0xF0 up to, but not including, 0x120.
    const std::uint64_t to = std::uint64_t{row.address} + row.cells.size() + stride;  // exclusive
    const auto add_range = [&](std::uint64_t lo, std::uint64_t hi) {
        if (lo >= to || hi < from) return false;
        // Clipped to the window: a selection from 0x80 to 0x400 enters the example row's key as
        // 0xF0 and 0x11F, and growing it to 0x500 leaves the key, and so the row, as it was.
        key.add(std::max(lo, from)).add(std::min(hi, to - 1));
        return true;
    };
    if (in.selection.active) add_range(in.selection.lo, in.selection.hi);
    // Separates the selection from the marks, so that a selected range cannot read as the range of
    // a mark. The clipped bounds stay far below this value.
    key.add(~std::uint64_t{0});
    if (in.marks)
        for (const BreakpointMark& m : *in.marks)
            if (add_range(m.first, m.last)) key.add(std::uint64_t{m.kind});
    key.add(row.address_text.view());
    add_cells(key, row);
    memory::add_access_borders(key, in, rows, k);
    return key;
}

}  // namespace

// Returns one element for each row from `first` up to, but not including, `end`, however many were
// fetched; `first` must not exceed `end`. Index k counts from `first`.
std::vector<Element> MemoryWidget::render_rows(const memory::RowInputs& in, std::uint64_t first, std::uint64_t end,
                                               App& app) {
    // Shared because the memo builders run later, when a Window is at hand, and still read the
    // rows then.
    auto rows = std::make_shared<std::vector<MemoryRow>>();
    if (in.fetch_rows) *rows = (*in.fetch_rows)(first, end, app);
    std::shared_ptr<const Theme> theme = GlobalTheme::get(app);
    std::vector<Element> out;
    out.reserve(end - first);
    // One copy of the inputs for all the rows' builders, not one each: a row that is kept never reads them.
    std::shared_ptr<const memory::RowInputs> shared_in;
    for (std::uint64_t k = 0; k < end - first; ++k) {
        // Rows that were not fetched become blanks of the same height, so the rows keep their
        // places. Without a fetch handler all of them are blank.
        if (k >= rows->size()) {
            out.push_back(div().flex_none().height(px(memory::row_height)));
            continue;
        }
        // A memo of what the row shows: a row that shows what it showed is kept, with its layout and paint.
        MemoKey key = row_key(theme, in, *rows, k);
        if (!shared_in) shared_in = std::make_shared<const memory::RowInputs>(in);
        out.push_back(memo(std::move(key), [rows, theme, shared_in, k](Window&, App&) {
            const memory::RowInputs& inputs = *shared_in;
            const MemoryRow& r = (*rows)[k];
            // Both canvases get the same address and handlers, so a press on a byte reports the
            // same address in either; only the hex one is split at `half`.
            const std::uint64_t half = inputs.bytes_per_row / 2;
            return div()
                .flex_row()
                .items_center()
                .gap(rems(0.5f))
                .height(px(memory::row_height))
                .padding_x(rems(0.25f))
                .child(div()
                           .flex_none()
                           .width(px(76))
                           .font_family(theme->mono_font)
                           .text_size(rems(0.875f))
                           .text_colour(view_colours::grey(*theme))
                           .child(text(r.address_text)))
                .child(memory::byte_block(theme->mono_font, r.address,
                                          memory::row_paints(*theme, inputs, *rows, k, true), memory::hex_cell_width,
                                          true, half, inputs.on_press, inputs.on_drag, inputs.on_context_menu,
                                          inputs.shaped))
                .child(div().flex_none().width(px(14)))
                .child(memory::byte_block(theme->mono_font, r.address,
                                          memory::row_paints(*theme, inputs, *rows, k, false), memory::ascii_cell_width,
                                          false, half, inputs.on_press, inputs.on_drag, inputs.on_context_menu,
                                          inputs.shaped));
        }));
    }
    return out;
}

}  // namespace zelvo::torvel
