/*
 * Turns field rows into structured entries, moving each row out of the by-value argument rather
 * than copying it.
 */
#include "zelvo/models/debugger/panels.hpp"

namespace zelvo::models::debugger {

std::vector<StructuredEntry> FieldRow::into_entries(std::vector<FieldRow> rows) {
    std::vector<StructuredEntry> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back({std::move(row)});
    return out;
}

}  // namespace zelvo::models::debugger
