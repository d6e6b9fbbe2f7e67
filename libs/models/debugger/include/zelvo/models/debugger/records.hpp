#pragma once
// Plain records that cross between the cores' debugger operations, the script host and the
// debugger's views. Text fields are shared strings, so copying a record shares its texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "zelvo/common/shared_string.hpp"

namespace zelvo::models::debugger {

// An id with its display label: processor modes, step targets, hookable events.
struct LabeledId {
    SharedString id;
    SharedString label;

    static LabeledId make(std::string_view id, std::string_view label) {
        return {SharedString(id), SharedString(label)};
    }
    friend bool operator==(const LabeledId&, const LabeledId&) = default;
};

// One label/value row of an information view. Both constructors set the flag to 0.
struct FieldRow {
    SharedString label;
    SharedString value;
    std::uint8_t flag = 0;

    static FieldRow make(std::string_view label, std::string value) {
        return {SharedString(label), SharedString(std::move(value)), 0};
    }
    static FieldRow from_strs(std::string_view label, std::string_view value) {
        return {SharedString(label), SharedString(value), 0};
    }
    friend bool operator==(const FieldRow&, const FieldRow&) = default;
};

enum class AccessKind : std::uint8_t { Execute = 0, Read = 1, Write = 2 };
inline constexpr std::uint8_t access_kind_none = 255;

// Width code of an access: 0 one byte, 1 two bytes, 2 four bytes.
enum class AccessWidth : std::uint8_t { Byte = 0, Half = 1, Word = 2 };
constexpr unsigned width_bytes(AccessWidth width) noexcept { return 1u << static_cast<unsigned>(width); }

// Who made an access or addresses a region. Tag 0 is a processor, named by its id.
struct Accessor {
    std::uint8_t tag = 0;
    SharedString id;

    static Accessor processor(SharedString id) { return {0, std::move(id)}; }
    friend bool operator==(const Accessor&, const Accessor&) = default;
};

// A memory access a core recorded during a step or a run.
struct AccessRecord {
    Accessor initiator;
    SharedString cpu;
    SharedString region;
    std::uint32_t address = 0;
    std::uint32_t value = 0;  // 0 for an execute record
    std::uint32_t pc = 0;
    AccessKind kind = AccessKind::Read;
    AccessWidth width = AccessWidth::Byte;
    friend bool operator==(const AccessRecord&, const AccessRecord&) = default;
};

}  // namespace zelvo::models::debugger
