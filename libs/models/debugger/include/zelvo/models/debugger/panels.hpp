#pragma once
// The content of the debugger's data panels as the cores build it: structured panels (sections
// of label/value rows, groups, lamps, bit rows, meters), table panels, per-voice scopes, the
// memory-mapped register view and the cartridge panel. The cores fill these records and the
// toolkit's widgets draw them; both sides use this one set of records.
//
// The widgets read some fields under their own names; the mapping, record by record:
//   StructuredContent.summary   -> note
//   StructuredSection.split     -> width      (fraction of the shared row)
//   StructuredSection.tight     -> flush      (no space above the heading)
//   StructuredSection.row_group -> row_group  (the voice inspector's "Signal" and "Voice state"
//                                              blocks carry 1 and so share one row; 0 stands alone)
//   StructuredEntry forms 0-6   -> Field, Group, Flags, BitRuler, Bits, Meter, Values
//   FieldRow.flag               -> highlight  (non-zero)
//   Group.key / .highlight      -> key / highlight (the cores' "id" and "active")
//   Flags.caption / .tone       -> trailing_text / trailing_tone
//   Bits.width                  -> count
//   Meter.full_scale            -> max
//   TableColumn.width           -> flags bit 0 (Fill) and width (Fixed)
//   TableRow.active             -> marked
//   TableCell::Meter.text       -> label
//   TableData.summary           -> summary
//   MmioRow.id                  -> key
//   MmioField.children          -> fields
//   MmioField.value_text        -> text
//   MmioField.is_flag           -> kind       (1 for an on/off field)

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/records.hpp"

namespace zelvo::models::debugger {

struct StructuredEntry;

// A named on/off lamp.
struct Flag {
    SharedString name;
    bool on = false;
    friend bool operator==(const Flag&, const Flag&) = default;
};

namespace entry {

// A collapsible sub-tree (a DMA channel, a background layer).
struct Group {
    std::vector<StructuredEntry> children;
    SharedString key;
    SharedString label;
    SharedString summary;
    bool highlight = false;
    friend bool operator==(const Group&, const Group&) = default;
};

// A row of lamps with a caption drawn in the theme colour class `tone`.
struct Flags {
    std::vector<Flag> flags;
    SharedString caption;
    std::uint8_t tone = 0;
    friend bool operator==(const Flags&, const Flags&) = default;
};

// The bit numbers above the register rows below it.
struct BitRuler {
    std::uint8_t count = 8;
    friend bool operator==(const BitRuler&, const BitRuler&) = default;
};

// One register shown bit by bit.
struct Bits {
    SharedString label;
    std::uint32_t value = 0;
    std::uint8_t width = 8;
    friend bool operator==(const Bits&, const Bits&) = default;
};

// A level bar of |value| / full_scale.
struct Meter {
    SharedString label;
    std::int32_t value = 0;
    std::int32_t full_scale = 0;
    bool active = false;
    friend bool operator==(const Meter&, const Meter&) = default;
};

// Short values side by side.
struct Values {
    std::vector<SharedString> texts;
    friend bool operator==(const Values&, const Values&) = default;
};

}  // namespace entry

// One entry of a structured panel. The widget dispatches on the form number, which is the
// variant's index: 0 Field, 1 Group, 2 Flags, 3 BitRuler, 4 Bits, 5 Meter, 6 Values.
struct StructuredEntry {
    enum class Form : std::uint8_t { Field = 0, Group = 1, Flags = 2, BitRuler = 3, Bits = 4, Meter = 5, Values = 6 };
    using Value =
        std::variant<FieldRow, entry::Group, entry::Flags, entry::BitRuler, entry::Bits, entry::Meter, entry::Values>;
    Value value;

    Form form() const noexcept { return static_cast<Form>(value.index()); }
    // A Field form with flag 0.
    static StructuredEntry field(std::string_view label, std::string value) {
        return {FieldRow::make(label, std::move(value))};
    }
    friend bool operator==(const StructuredEntry&, const StructuredEntry&) = default;
};

// One block of rows.
struct StructuredSection {
    std::vector<StructuredEntry> entries;
    std::optional<float> split;  // layout fraction
    std::optional<SharedString> title;
    bool tight = false;
    std::uint8_t row_group = 0;  // non-zero: consecutive blocks with the same value share a row

    static StructuredSection make(std::string_view title, std::vector<StructuredEntry> entries) {
        return {std::move(entries), std::nullopt, SharedString(title), false, 0};
    }
    static StructuredSection untitled(std::vector<StructuredEntry> entries) {
        return {std::move(entries), std::nullopt, std::nullopt, false, 0};
    }
    friend bool operator==(const StructuredSection&, const StructuredSection&) = default;
};

// What a structured panel shows; empty for a panel the core does not serve.
struct StructuredContent {
    std::vector<StructuredSection> sections;
    std::optional<SharedString> summary;

    bool empty() const noexcept { return sections.empty() && !summary; }
    friend bool operator==(const StructuredContent&, const StructuredContent&) = default;
};

// --- table panels ---

struct ColumnWidth {
    struct Fixed {
        float width = 0;  // layout units
        friend bool operator==(const Fixed&, const Fixed&) = default;
    };
    struct Fill {
        friend bool operator==(const Fill&, const Fill&) = default;
    };
    std::variant<Fixed, Fill> value;

    static ColumnWidth fixed(float width) { return {Fixed{width}}; }
    static ColumnWidth fill() { return {Fill{}}; }
    bool is_fill() const noexcept { return value.index() == 1; }
    friend bool operator==(const ColumnWidth&, const ColumnWidth&) = default;
};

struct TableColumn {
    ColumnWidth width;
    SharedString title;
    friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

namespace cell {
struct Text {
    SharedString text;
    friend bool operator==(const Text&, const Text&) = default;
};
// A level bar of value / max with a caption.
struct Meter {
    std::uint32_t value = 0;
    std::uint32_t max = 0;
    SharedString text;
    friend bool operator==(const Meter&, const Meter&) = default;
};
struct Flags {
    std::vector<Flag> flags;
    friend bool operator==(const Flags&, const Flags&) = default;
};
}  // namespace cell

// One cell: 0 Text, 1 Meter, 2 Flags (the variant's index).
using TableCell = std::variant<cell::Text, cell::Meter, cell::Flags>;

struct TableRow {
    std::vector<TableCell> cells;  // one per column
    bool active = false;           // the row's subject is live
    friend bool operator==(const TableRow&, const TableRow&) = default;
};

// A table panel's content; empty (no columns, rows or summary) for an id the core does not serve.
struct TableData {
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;
    std::optional<SharedString> summary;

    bool empty() const noexcept { return columns.empty() && rows.empty() && !summary; }
    friend bool operator==(const TableData&, const TableData&) = default;
};

// One audio channel of a scope panel; `samples` is empty when the channel is not active.
struct ChannelScope {
    SharedString label;
    std::shared_ptr<const std::vector<float>> samples;  // oldest first, full scale +-1.0
    bool active = false;
};

// --- memory-mapped registers ---

struct MmioField {
    std::vector<MmioField> children;  // sub-fields of a nested field
    SharedString name;
    SharedString bits;        // "[7]" or "[0:3]"
    SharedString value_text;  // "on", "$F", "Mode1"
    std::uint32_t value = 0;
    bool is_flag = false;  // an on/off field
    friend bool operator==(const MmioField&, const MmioField&) = default;
};

struct MmioRow {
    std::vector<MmioField> fields;
    SharedString id;       // unique in the panel ("mmio-2100", "spc-F0", "gba.mmio.04000000")
    SharedString name;     // "INIDISP"
    SharedString address;  // "$2100"
    std::uint32_t value = 0;
    bool is_flag = false;          // always false for a register row
    std::uint8_t width = 8;        // bits
    std::uint8_t value_state = 0;  // both cores give 0
    friend bool operator==(const MmioRow&, const MmioRow&) = default;
};

struct MmioGroup {
    SharedString name;
    std::vector<MmioRow> rows;
    friend bool operator==(const MmioGroup&, const MmioGroup&) = default;
};

// --- cartridge panel ---

// An RGBA picture, 4 bytes per pixel, rows top to bottom.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The cartridge panel, kept by the core from its creation; only the cover changes later.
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

}  // namespace zelvo::models::debugger
