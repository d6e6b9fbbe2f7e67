#pragma once
// Plain records that cross between the cores' debugger operations, the script host and the
// debugger's views: processors, memory regions, register listings, breakpoints and the accesses
// they are matched against, labelled ids, field rows, bus-transaction errors, grouped item lists
// and the backing memory of a bitmap's pixels. Text fields are shared strings, so copying a
// record shares its texts.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"

namespace zelvo::models::debugger {

struct StructuredEntry;

// The register-value text: "$" and upper-case hexadecimal, zero-filled to the digits of `bits`,
// and wider (an even digit count) when the value does not fit; nothing is ever cut.
std::string format_hex(std::uint32_t value, std::uint8_t bits);

// An id with its display label: processor modes, step targets, hookable events.
struct LabeledId {
    SharedString id;
    SharedString label;

    static LabeledId make(std::string_view id, std::string_view label) {
        return {SharedString(id), SharedString(label)};
    }
    friend bool operator==(const LabeledId&, const LabeledId&) = default;
};

// One label/value row of an information or structured view. Both constructors set the flag
// to 0, which the views draw as an ordinary row.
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
    // One row entry per field row, in the same order.
    static std::vector<StructuredEntry> into_entries(std::vector<FieldRow> rows);
    friend bool operator==(const FieldRow&, const FieldRow&) = default;
};

// 255 is "none" as a result and "any kind" as a filter.
enum class AccessKind : std::uint8_t { Execute = 0, Read = 1, Write = 2, None = 255 };
inline constexpr std::uint8_t access_kind_none = 255;

// Width code of an access: 0 one byte, 1 two bytes, 2 four bytes.
enum class AccessWidth : std::uint8_t { Byte = 0, Half = 1, Word = 2 };
constexpr unsigned width_bytes(AccessWidth width) noexcept { return 1u << static_cast<unsigned>(width); }

// Who addresses a region or makes an access. Tag 0 is a processor, named by its id; other tags
// come from the SNES core and are not interpreted here.
struct Accessor {
    std::uint8_t tag = 0;
    SharedString id;

    static Accessor processor(SharedString id) { return {0, std::move(id)}; }
    friend bool operator==(const Accessor&, const Accessor&) = default;
};

// One processor a core exposes. `region` is the id of the memory region that is its bus.
struct CpuInfo {
    SharedString id;
    SharedString name;
    SharedString region;
    std::vector<LabeledId> modes;  // decoding modes a disassembly request may name

    static CpuInfo make(std::string_view id, std::string_view name, std::string_view region) {
        return {SharedString(id), SharedString(name), SharedString(region), {}};
    }
    static CpuInfo with_modes(CpuInfo cpu, std::vector<LabeledId> modes) {
        cpu.modes = std::move(modes);
        return cpu;
    }
    friend bool operator==(const CpuInfo&, const CpuInfo&) = default;
};

struct MemoryRegion {
    SharedString id;
    SharedString name;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    std::vector<Accessor> cpus;

    static MemoryRegion make(std::string_view id, std::string_view name, std::uint32_t base, std::uint32_t size) {
        return {SharedString(id), SharedString(name), base, size, {}};
    }
    static MemoryRegion with_cpus(MemoryRegion region, std::vector<Accessor> cpus) {
        region.cpus = std::move(cpus);
        return region;
    }
    // The exclusive end, capped at 2^32: an address is inside when base <= address < end.
    std::uint64_t end() const noexcept {
        const std::uint64_t e = std::uint64_t{base} + size;
        return e > 0x1'0000'0000ull ? 0x1'0000'0000ull : e;
    }
    friend bool operator==(const MemoryRegion&, const MemoryRegion&) = default;
};

struct RegisterEntry {
    SharedString name;
    std::uint32_t value = 0;
    std::uint8_t bits = 0;       // width, for formatting
    std::uint8_t highlight = 0;  // emphasis code for the register panel

    std::string value_text() const { return format_hex(value, bits); }
    friend bool operator==(const RegisterEntry&, const RegisterEntry&) = default;
};

struct RegisterFlag {
    SharedString name;
    bool set = false;
    friend bool operator==(const RegisterFlag&, const RegisterFlag&) = default;
};

struct RegisterView {
    std::vector<RegisterEntry> registers;
    std::vector<RegisterFlag> flags;
    SharedString mode;

    static RegisterView make() { return {}; }
    friend bool operator==(const RegisterView&, const RegisterView&) = default;
};

// A memory access a core recorded during a step or a run.
struct AccessRecord {
    Accessor initiator;
    SharedString cpu;     // the processor in whose address space the access counts
    SharedString region;  // the region the address refers to
    std::uint32_t address = 0;
    std::uint32_t value = 0;  // 0 for an execute record
    std::uint32_t pc = 0;
    AccessKind kind = AccessKind::Read;
    AccessWidth width = AccessWidth::Byte;
    friend bool operator==(const AccessRecord&, const AccessRecord&) = default;
};

// A breakpoint or watchpoint over an inclusive address range. Only execute breakpoints look at
// the processor.
struct Breakpoint {
    SharedString cpu;
    SharedString region;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    AccessKind kind = AccessKind::Execute;

    // Reads and writes match when any accessed byte (a width of 0 counts as 1) lies in the range.
    bool matches(AccessKind access, std::string_view cpu_id, std::string_view region_id, std::uint32_t address,
                 std::uint32_t width) const noexcept;
    bool matches_access(const AccessRecord& access) const noexcept;
    // The kind of the first breakpoint covering the one address, by the filter (AccessKind::None
    // for any kind); AccessKind::None when none does.
    static AccessKind kind_at(std::span<const Breakpoint> breakpoints, std::string_view cpu_id,
                              std::string_view region_id, std::uint32_t address, AccessKind filter) noexcept;
    friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

// Why a bus read or write through a core was refused.
struct TransactionError {
    enum class Kind : std::uint8_t { Unsupported = 0, OutOfRange = 1, Misaligned = 2 };
    Kind kind = Kind::Unsupported;
    AccessWidth width = AccessWidth::Byte;  // Misaligned
    std::uint32_t address = 0;              // Misaligned

    static TransactionError unsupported() { return {Kind::Unsupported}; }
    static TransactionError out_of_range() { return {Kind::OutOfRange}; }
    static TransactionError misaligned(AccessWidth width, std::uint32_t address) {
        return {Kind::Misaligned, width, address};
    }
    std::string message() const;
    friend bool operator==(const TransactionError&, const TransactionError&) = default;
};

// Groups of items, for turning a (group, index) selection into a place in the flattened list.
template <class Item>
struct ItemGroups {
    std::vector<std::vector<Item>> groups;

    std::optional<std::uint64_t> flat_index(std::uint64_t group, std::uint64_t index) const noexcept {
        if (group >= groups.size() || index >= groups[group].size()) return std::nullopt;
        std::uint64_t sum = 0;
        for (std::uint64_t g = 0; g < group; ++g) {
            const std::uint64_t n = groups[g].size();
            if (sum > UINT64_MAX - n) return std::nullopt;
            sum += n;
        }
        if (sum > UINT64_MAX - index) return std::nullopt;
        return sum + index;
    }
};

// Where a bitmap's pixels lie: pixel i at base + i * stride of the region.
struct PixelBacking {
    SharedString region;
    std::uint32_t base = 0;
    std::uint32_t stride = 0;
    friend bool operator==(const PixelBacking&, const PixelBacking&) = default;
};

// A free-form bitmap with its detail rows; shown only when width * height equals the pixel count.
struct PixelSource {
    std::vector<FieldRow> details;
    std::shared_ptr<const std::vector<std::uint32_t>> pixels;  // RGBA, row-major
    std::optional<PixelBacking> backing;
    std::shared_ptr<const std::vector<std::uint16_t>> indices;  // palette index per pixel; may be absent
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // None without a backing, or when the index, the product or the sum leaves 32 bits.
    std::optional<std::pair<SharedString, std::uint32_t>> address_of(std::uint64_t index) const;
};

}  // namespace zelvo::models::debugger
