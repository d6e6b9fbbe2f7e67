/*
 * Builds single entries for the structured panels: rows of named lamps with a caption and tone,
 * and rows of eight bits. The ruler and the bit rows share that fixed width, so one bit_header can
 * stand above several bits rows.
 */
#pragma once
// Small constructors of structured-panel entries shared by the panel builders.

#include <string>
#include <string_view>
#include <vector>

#include "zelvo/core-api/debug_records.hpp"

namespace zelvo::snes::debug::panels {

inline models::debugger::Flag lamp(std::string_view name, bool on) { return {SharedString(name), on}; }

inline StructuredEntry lamps(std::vector<models::debugger::Flag> flags, SharedString caption, std::uint8_t tone = 0) {
    return {models::debugger::entry::Flags{std::move(flags), std::move(caption), tone}};
}

inline StructuredEntry bit_header() { return {models::debugger::entry::BitRuler{8}}; }

inline StructuredEntry bits(SharedString label, std::uint8_t value) {
    return {models::debugger::entry::Bits{std::move(label), value, 8}};
}

}  // namespace zelvo::snes::debug::panels
