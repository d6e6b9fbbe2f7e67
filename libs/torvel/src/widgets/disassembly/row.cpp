/*
 * Builds the element for one line of the linear disassembly list from a snapshot shared by the
 * rows. State such as the program counter, breakpoints and the selection decides the background
 * and the marker, while token kinds decide the text colours. The cells follow from left to right:
 * marker, arrow gutter, address, optional bytes, instruction and annotation. Callbacks capture the
 * row index and a handle to the listener, so they need neither the theme nor the snapshot.
 */
#include "zelvo/torvel/widgets/disassembly/row.hpp"

#include "zelvo/torvel/widgets/disassembly/linear.hpp"

#include <algorithm>
#include <string>

#include "widgets/colours.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::disassembly::row {

using namespace ui;
using models::debugger::Token;
using models::debugger::TokenKind;

const Hsla& token_colour(const Theme& theme, TokenKind kind) {
    switch (kind) {
        case TokenKind::MnemonicPlain: return view_colours::green(theme);
        case TokenKind::MnemonicFlow: return view_colours::pink(theme);
        case TokenKind::MnemonicData: return view_colours::sky(theme);
        case TokenKind::MnemonicAlu: return view_colours::orange(theme);
        case TokenKind::MnemonicTransfer: return view_colours::lavender(theme);
        case TokenKind::MnemonicOther: return view_colours::aqua(theme);
        case TokenKind::Digits: return view_colours::tan(theme);
        case TokenKind::Immediate: return view_colours::slate(theme);
        case TokenKind::NumberPrefix: return view_colours::brown(theme);
        case TokenKind::Register: return view_colours::teal(theme);
        case TokenKind::Symbol: return view_colours::salmon(theme);
        case TokenKind::Punctuation: return view_colours::dim(theme);
        case TokenKind::Other: break;
    }
    // Reached by Other, and by a value outside the enumerators, so an unknown kind still gets a
    // readable colour.
    return view_colours::text_muted(theme);
}

// Kinds other than 1 and 2, 0 included, share the default colour.
const Hsla& breakpoint_colour(const Theme& theme, std::uint8_t kind) {
    switch (kind) {
        case 1: return view_colours::info_border(theme);
        case 2: return view_colours::success_border(theme);
        default: return view_colours::error_soft(theme);
    }
}

// Scales the colour's existing alpha instead of replacing it: alpha 0.5 with factor 0.2 gives 0.1.
// The clamp means a factor above 1 leaves the colour as it was.
Hsla faded(Hsla colour, float factor) { return colour.with_alpha(colour.a * std::clamp(factor, 0.0f, 1.0f)); }

// The first match wins, so a selected row that also has a breakpoint shows the breakpoint's tint.
// No value means a plain row, which row_element then gives a hover colour.
std::optional<Hsla> row_background(const RowState& state, const Theme& theme, std::uint64_t row) {
    if (state.pc_row == row) return view_colours::accent_soft(theme);
    if (state.fetch_row == row) return faded(theme.info, 0.16f);
    if (const auto kind = state.breakpoint_kind(row)) return faded(breakpoint_colour(theme, *kind), 0.2f);
    if (state.selected_row == row) return theme.surface_raised;
    return std::nullopt;
}

// The first token gets a cell at least as wide as the mnemonic column, so operands line up between
// rows; the remaining tokens become a single text with coloured runs.
Element instruction_cell(const Theme& theme, std::span<const Token> tokens, float mnemonic_width) {
    Element cell = div().flex_row().items_center().font_family(theme.mono_font).text_size(rems(0.875f));
    if (tokens.empty()) return cell;
    // Cells are styled text leaves rather than boxes around texts: half the elements for every row in view.
    cell.child(text(tokens.front().text)
                   .flex_none()
                   .min_width(px(mnemonic_width))
                   .padding_right(rems(0.5f))
                   .text_colour(token_colour(theme, tokens.front().kind)));

    // Summing the lengths first lets the string be reserved once, and a line whose other tokens
    // are all empty gets no second text leaf.
    std::size_t length = 0;
    for (const Token& t : tokens.subspan(1)) length += t.text.size();
    if (length == 0) return cell;
    std::string joined;
    joined.reserve(length);
    std::vector<TextHighlight> runs;
    runs.reserve(tokens.size() - 1);
    for (const Token& t : tokens.subspan(1)) {
        if (t.text.empty()) continue;
        // Runs are half-open byte ranges into the joined text: "r0", ", " and "r1" give [0, 2),
        // [2, 4) and [4, 6). Taking the size before and after the append keeps them adjacent even
        // when empty tokens are skipped.
        const std::size_t start = joined.size();
        joined += t.text.view();
        TextHighlight run;
        run.start = start;
        run.end = joined.size();
        run.colour = token_colour(theme, t.kind);
        runs.push_back(std::move(run));
    }
    cell.child(text(SharedString(std::move(joined))).flex_none().highlights(std::move(runs)));
    return cell;
}

namespace {

Element marker(const RowState& state, const Theme& theme, std::uint64_t index) {
    Element cell = div().flex().flex_none().items_center().justify_center().width(px(marker_width));
    // A breakpoint's dot takes the place of the chevron. On the program counter's row the position
    // is then told by the background alone, where row_background ranks it above the breakpoint.
    if (const auto kind = state.breakpoint_kind(index))
        return std::move(cell).child(div().flex_none().size(px(8)).rounded_full().bg(breakpoint_colour(theme, *kind)));
    // When both positions fall on one row, the program counter's colour wins.
    const bool pc = state.pc_row == index;
    if (pc || state.fetch_row == index) {
        cell.child(svg("icons/lucide/chevron-right.svg").size(px(11)).text_colour(pc ? theme.accent : theme.info));
    }
    return cell;
}

Element mono_cell(const Theme& theme, const SharedString& content, Hsla colour) {
    return text(content).flex_none().font_family(theme.mono_font).text_size(rems(0.875f)).text_colour(colour);
}

}  // namespace

Element row_element(const std::shared_ptr<const RowSnapshot>& snapshot, const Theme& theme, std::uint64_t index) {
    const RowSnapshot& snap = *snapshot;
    // There is no bounds check: the listing must be set and the index below its line count. The
    // list in view.cpp keeps to this by taking its length from the same listing, with 0 for none.
    const models::debugger::DisasmLine& line = snap.listing->lines[index];
    Element r = div()
                    .id(ElementId("disasm-row", index))
                    .flex_row()
                    .items_center()
                    .gap(rems(0.5f))
                    .width(full())
                    .height(px(height))
                    .padding_x(rems(0.25f))
                    .rounded(rems(0.375f));
    // Only a row without a state colour reacts to the pointer, so hovering does not hide the
    // program counter, a breakpoint or the selection.
    if (const auto background = row_background(snap.state, theme, index)) {
        r.bg(*background);
    } else {
        const Hsla hover = view_colours::surface_sunken(theme);
        r.hover([hover](Style& s) { s.background = solid_background(hover); });
    }

    r.child(marker(snap.state, theme, index));
    if (snap.arrows && snap.arrows->width > 0) {
        // The gutter reads its row's segments straight from the shared arrow rows, which outlive the frame.
        r.child(canvas([](const Bounds& b, Window&) { return b.origin; },
                       [arrows = snap.arrows, index](const Bounds&, Point& origin, Window& w) {
                           // A row beyond the arrow rows paints nothing, yet its canvas keeps the
                           // gutter's width and the columns stay aligned.
                           if (index < arrows->rows.size()) arrows::paint_row_segments(arrows->rows[index], origin, w);
                       })
                    .flex_none()
                    .width(px(snap.arrows->width))
                    .height(px(height)));
    }
    // Addresses may grow past their minimum width, whereas the bytes column is fixed.
    r.child(mono_cell(theme, line.address_text, view_colours::grey(theme)).min_width(px(address_min_width)));
    if (snap.listing->show_bytes)
        r.child(mono_cell(theme, line.bytes_text, view_colours::text_disabled(theme)).width(px(bytes_width)));
    r.child(instruction_cell(theme, line.tokens, snap.mnemonic_width));
    const SharedString& annotation = snap.state.annotation(index, line);
    if (!annotation.empty()) {
        // The automatic left margin takes up the free space and pushes the annotation to the right
        // edge.
        r.child(
            mono_cell(theme, annotation, view_colours::olive(theme)).margin_left(auto_length()).padding_left(rems(1)));
    }

    // Without a listener the row keeps the ordinary cursor, so it does not look clickable.
    if (snap.on_select) {
        r.cursor(CursorStyle::PointingHand);
        r.on_click([cb = snap.on_select, index](const ClickEvent&, Window& w, App& a) { (*cb)(index, w, a); });
    }
    if (snap.on_context_menu) {
        r.on_mouse_down(MouseButton::Right,
                        [cb = snap.on_context_menu, index](const MouseDownEvent& e, Window& w, App& a) {
                            (*cb)(index, e.position.x, e.position.y, w, a);
                        });
    }
    return r;
}

}  // namespace zelvo::torvel::disassembly::row
