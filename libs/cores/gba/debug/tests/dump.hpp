/*
 * Flattens a StructuredContent into text: dump() writes each section's title and passes its
 * entries to dump_entries(), which appends to one shared string and calls itself for nested
 * groups.
 */
#pragma once
// Structured panel content as indented text, so a test compares a whole panel with a dump
// written out by hand.

#include <string>
#include <variant>

#include "zelvo/core-api/debug_records.hpp"

namespace zelvo::gba::debug::testing {

// Appends to out and never clears it. A group's children get two more spaces than the group, so
// nesting stays visible in the text.
inline void dump_entries(const std::vector<StructuredEntry>& entries, const std::string& indent, std::string& out) {
    for (const StructuredEntry& e : entries) {
        if (const auto* row = std::get_if<FieldRow>(&e.value)) {
            out += indent + std::string(row->label.view()) + ": " + std::string(row->value.view()) + "\n";
        } else if (const auto* group = std::get_if<models::debugger::entry::Group>(&e.value)) {
            out += indent + "[" + std::string(group->key.view()) + "] " + std::string(group->label.view()) + " | " +
                   std::string(group->summary.view()) + (group->highlight ? " | on" : " | off") + "\n";
            dump_entries(group->children, indent + "  ", out);
        } else if (const auto* flags = std::get_if<models::debugger::entry::Flags>(&e.value)) {
            out += indent + "flags:";
            for (const auto& f : flags->flags) out += " " + std::string(f.name.view()) + (f.on ? "+" : "-");
            out += "\n";
        } else {
            // An entry of another kind still leaves a line, so it cannot slip into a panel
            // unnoticed by the comparison.
            out += indent + "(other entry)\n";
        }
    }
}

inline std::string dump(const StructuredContent& content) {
    std::string out;
    for (const StructuredSection& s : content.sections) {
        // A section without a title prints as "# -", which keeps its entries apart from those of
        // the section before.
        out += "# " + (s.title ? std::string(s.title->view()) : std::string("-")) + "\n";
        dump_entries(s.entries, "", out);
    }
    if (content.summary) out += "= " + std::string(content.summary->view()) + "\n";
    return out;
}

}  // namespace zelvo::gba::debug::testing
