/*
 * Answers what a row of the disassembly listing shows and keeps the values that are costly to work
 * out per listing. The cache holds one entry per kind of value, so a different listing or selected
 * row replaces the last. A caller first takes the cache, sets the font advances, then asks for
 * widths and arrows.
 */
#include "zelvo/torvel/widgets/disassembly/listing.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "zelvo/common/fatal.hpp"

namespace zelvo::torvel::disassembly {

using models::debugger::DisasmLine;
using models::debugger::TokenKind;

std::optional<std::uint8_t> RowState::breakpoint_kind(std::uint64_t row) const {
    if (!breakpoint_marks) return std::nullopt;
    const auto it = breakpoint_marks->find(row);
    if (it == breakpoint_marks->end()) return std::nullopt;
    return it->second;
}

// The annotation given for the program counter replaces the line's own on that row, even when it
// is an empty text.
const SharedString& RowState::annotation(std::uint64_t row, const DisasmLine& line) const {
    if (pc_annotation && pc_row == row) return *pc_annotation;
    return line.annotation;
}

DisasmViewCache::Taken DisasmViewCache::take() {
    if (taken_) fatal("the disassembly view cache is taken already");
    taken_ = true;
    return Taken(*this);
}

bool DisasmViewCache::set_advances(float instruction, float annotation) {
    // `!=` is true against NaN, so a NaN on either side counts as a change.
    const bool changed = instruction != instruction_advance || annotation != annotation_advance;
    if (!changed) return false;
    instruction_advance = instruction;
    annotation_advance = annotation;
    // Both entries depend on the advances; the arrow rows depend only on the listing and the
    // selected row, so they stay.
    graph_cache.reset();
    mnemonic_cache.reset();
    return true;
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
// once.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

float DisasmViewCache::mnemonic_width(const SharedListing& listing) {
    // The advance is not compared here, because set_advances drops this entry when it changes.
    if (mnemonic_cache && mnemonic_cache->listing == listing) return mnemonic_cache->width;
    float width = 0;
    if (listing) {
        for (const DisasmLine& line : listing->lines) {
            if (line.tokens.empty() || line.tokens.front().kind == TokenKind::Other) continue;
            // With an advance of 8, a three-letter mnemonic asks for 3 * 8 + 24 = 48.
            const float candidate =
                static_cast<float>(characters(line.tokens.front().text.view())) * instruction_advance + 24;
            if (!std::isnan(candidate)) width = std::max(width, candidate);
        }
    }
    mnemonic_cache = MnemonicEntry{listing, width};
    return width;
}

std::shared_ptr<const arrows::ArrowRows> DisasmViewCache::arrow_rows(const SharedListing& listing,
                                                                     std::optional<std::uint64_t> selected_row) {
    if (arrow_cache && arrow_cache->listing == listing && arrow_cache->selected_row == selected_row)
        return arrow_cache->rows;
    auto rows =
        listing ? arrows::build_arrow_rows(listing->lines, selected_row) : arrows::build_arrow_rows({}, selected_row);
    arrow_cache = ArrowEntry{listing, selected_row, rows};
    return rows;
}

}  // namespace zelvo::torvel::disassembly
