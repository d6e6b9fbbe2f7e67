/*
 * Turns a panel's structured content into text that tests compare with literal dumps or search for
 * single lines. dump() writes the optional summary and then each section's header line, and hands
 * the section's entries to dump_entry(). That function picks the line format by entry type and
 * calls itself for the children of a group, two spaces deeper per level. Both work on one output
 * string, so the text follows the order of the content exactly. Changing a format here means
 * changing the expected text in the panel tests.
 */
#pragma once
// A plain-text dump of a structured panel, one line per entry, so a test can hold the whole panel
// as a golden text. Every field of every record appears; a Field row's flag only when it is not 0.

#include <memory>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "../image.hpp"
#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug::test {

// Appends to out rather than returning text, so nested calls continue the same string.
inline void dump_entry(std::string& out, const StructuredEntry& e, int depth) {
    namespace entry = models::debugger::entry;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time for each type in the variant. A new entry
            // type needs its own branch, which must also end the line.
            if constexpr (std::is_same_v<T, FieldRow>) {
                out += fmt::format("field \"{}\" \"{}\"", v.label.view(), v.value.view());
                if (v.flag != 0) out += fmt::format(" flag={}", v.flag);
                out += '\n';
            } else if constexpr (std::is_same_v<T, entry::Group>) {
                out += fmt::format("group {} \"{}\" \"{}\"{}\n", v.key.view(), v.label.view(), v.summary.view(),
                                   v.highlight ? " active" : "");
                // The group's own line is already closed, so the children follow it one level
                // further in.
                for (const auto& child : v.children) dump_entry(out, child, depth + 1);
            } else if constexpr (std::is_same_v<T, entry::Flags>) {
                out += fmt::format("flags \"{}\" tone={}:", v.caption.view(), v.tone);
                // Written as 1 or 0, since fmt would print a bool as true or false.
                for (const auto& f : v.flags) out += fmt::format(" {}={}", f.name.view(), f.on ? 1 : 0);
                out += '\n';
            } else if constexpr (std::is_same_v<T, entry::BitRuler>) {
                out += fmt::format("bitheader {}\n", v.count);
            } else if constexpr (std::is_same_v<T, entry::Bits>) {
                out += fmt::format("bits \"{}\" ${:02X} width={}\n", v.label.view(), v.value, v.width);
            } else if constexpr (std::is_same_v<T, entry::Meter>) {
                out += fmt::format("meter \"{}\" {}/{}{}\n", v.label.view(), v.value, v.full_scale,
                                   v.active ? " active" : "");
            } else if constexpr (std::is_same_v<T, entry::Values>) {
                out += "cells";
                for (const auto& t : v.texts) out += fmt::format(" \"{}\"", t.view());
                out += '\n';
            }
        },
        e.value);
}

inline std::string dump(const StructuredContent& c) {
    std::string out;
    if (c.summary) out += fmt::format("summary \"{}\"\n", c.summary->view());
    for (const auto& s : c.sections) {
        // An untitled section prints the bare word, which keeps it distinct from one with an empty
        // title.
        out += s.title ? fmt::format("section \"{}\"", s.title->view()) : std::string("section");
        if (s.tight) out += " tight";
        if (s.split) out += fmt::format(" split={}", *s.split);
        // Like tight and split, this is printed when it is set, so a section with default layout
        // leaves no trace in the dump.
        if (s.row_group != 0) out += fmt::format(" row_group={}", s.row_group);
        out += '\n';
        for (const auto& e : s.entries) dump_entry(out, e, 1);
    }
    return out;
}

}  // namespace zelvo::snes::debug::test
