/*
 * Wraps field rows as structured entries, one for one and in order, handing each over by move.
 */
#include "zelvo/core-api/debug_records.hpp"

namespace zelvo {

std::vector<StructuredEntry> into_entries(std::vector<FieldRow> rows) {
    std::vector<StructuredEntry> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(StructuredEntry::make_row(std::move(row)));
    return out;
}

}  // namespace zelvo
