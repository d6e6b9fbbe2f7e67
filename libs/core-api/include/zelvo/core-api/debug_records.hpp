#pragma once
// Records of the debugger side of the core contract that the cores keep as they run: call
// frames, hardware events, structured and table panels, scopes and the cartridge panel.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/disasm.hpp"
#include "zelvo/models/debugger/records.hpp"

namespace zelvo {

using models::debugger::AccessRecord;
using models::debugger::DisasmLine;
using models::debugger::DisasmRequest;
using models::debugger::FieldRow;
using models::debugger::FlowKind;
using models::debugger::LabeledId;
using models::debugger::Token;
using models::debugger::TokenKind;

enum class StopReason : std::uint8_t {
    Completed = 0,
    BreakpointHit = 1,
    WatchedEvent = 2,
    TargetReached = 3,
    BudgetExhausted = 4,
    Unsupported = 5,
};

// How much memory access a debug step or run records.
enum class TrackingMode : std::uint8_t { Off = 0, LastAccess = 1, Sets = 2, Full = 3 };

enum class BusWidth : std::uint8_t { Byte = 0, Half = 1, Word = 2 };

// One row of a call stack.
struct CallFrame {
    SharedString label;
    SharedString address;
    SharedString detail;
    SharedString note;
    friend bool operator==(const CallFrame&, const CallFrame&) = default;
};

// A hardware event recorded while running.
struct CoreEvent {
    SharedString id;
    SharedString detail;
    std::uint32_t value = 0;
    std::uint32_t pc = 0;
    friend bool operator==(const CoreEvent&, const CoreEvent&) = default;
};

// One entry of a structured panel: a row, or a titled group of further entries.
struct StructuredEntry {
    struct Group {
        SharedString title;
        SharedString summary;
        std::vector<StructuredEntry> children;
    };
    std::optional<FieldRow> row;  // set for a row
    std::optional<Group> group;   // set for a group

    static StructuredEntry make_row(FieldRow row) { return {std::move(row), std::nullopt}; }
    static StructuredEntry make_group(SharedString title, SharedString summary, std::vector<StructuredEntry> children) {
        return {std::nullopt, Group{std::move(title), std::move(summary), std::move(children)}};
    }
    bool is_row() const noexcept { return row.has_value(); }
};

// One row entry per field row, in the same order.
std::vector<StructuredEntry> into_entries(std::vector<FieldRow> rows);

struct TableColumn {
    SharedString header;
};

struct TableData {
    std::vector<TableColumn> columns;
    std::vector<std::vector<SharedString>> rows;
    std::optional<SharedString> caption;
    bool empty() const noexcept { return columns.empty() && rows.empty() && !caption; }
};

struct ChannelScope {
    SharedString label;
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    bool active = false;
};

// An RGBA picture, 4 bytes per pixel, rows top to bottom.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct CartridgePanel {
    struct Group {
        std::optional<SharedString> title;
        std::vector<StructuredEntry> entries;
        std::uint32_t layout[2] = {0, 0};
        std::uint8_t flags[2] = {0, 0};
    };
    std::vector<Group> groups;
    std::optional<SharedString> subtitle;
    SharedString title;
    std::shared_ptr<const Image> cover;
};

}  // namespace zelvo
