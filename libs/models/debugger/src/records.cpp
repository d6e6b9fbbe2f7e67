/*
 * Decides whether memory accesses hit breakpoints, writes register values and bus errors as text,
 * and maps a bitmap pixel back to its address. A recorded access enters through matches_access,
 * which turns its width code into bytes and leaves the test to matches; kind_at asks about a
 * single address instead. Address sums are made in 64 bits, so a range at the top of the address
 * space does not wrap to 0.
 */
#include "zelvo/models/debugger/records.hpp"

#include <bit>

#include <fmt/format.h>

namespace zelvo::models::debugger {

std::string format_hex(std::uint32_t value, std::uint8_t bits) {
    const unsigned digits = (bits + 3u) / 4u;
    const unsigned shift = (bits + 3u) & 0x3Cu;
    unsigned width = digits;
    if ((std::uint64_t{value} >> shift) != 0) {
        // 0x123 with 8 bits has 3 significant digits, rounded up to 4, and gives "$0123".
        const unsigned significant = (32u - static_cast<unsigned>(std::countl_zero(value)) + 3u) / 4u;
        width = (significant + 1u) & ~1u;
    }
    return fmt::format("${:0{}X}", value, width);
}

bool Breakpoint::matches(AccessKind access, std::string_view cpu_id, std::string_view region_id, std::uint32_t address,
                         std::uint32_t width) const noexcept {
    if (access != kind || region != region_id) return false;
    switch (access) {
        case AccessKind::Execute: return cpu == cpu_id && first <= address && address <= last;
        case AccessKind::Read:
        case AccessKind::Write: {
            // A 4-byte access at 0xFFE ends at 0x1001, so it hits a breakpoint on 0x1000 alone.
            const std::uint64_t last_byte = std::uint64_t{address} + (width == 0 ? 1 : width) - 1;
            return last_byte >= first && address <= last;
        }
        default: return false;
    }
}

bool Breakpoint::matches_access(const AccessRecord& access) const noexcept {
    return matches(access.kind, access.cpu, access.region, access.address, width_bytes(access.width));
}

AccessKind Breakpoint::kind_at(std::span<const Breakpoint> breakpoints, std::string_view cpu_id,
                               std::string_view region_id, std::uint32_t address, AccessKind filter) noexcept {
    for (const auto& bp : breakpoints) {
        if (bp.region != region_id || address < bp.first || address > bp.last) continue;
        switch (filter) {
            case AccessKind::Execute:
                // An execute breakpoint of another processor does not end the search; a later one
                // may still match.
                if (bp.kind == AccessKind::Execute && bp.cpu == cpu_id) return AccessKind::Execute;
                break;
            case AccessKind::None:
                if (bp.kind != AccessKind::Execute || bp.cpu == cpu_id) return bp.kind;
                break;
            default:
                if (bp.kind == filter) return filter;
                break;
        }
    }
    return AccessKind::None;
}

std::string TransactionError::message() const {
    switch (kind) {
        case Kind::Unsupported: return "this region does not support bus transactions";
        case Kind::OutOfRange: return "address lies outside the selected region";
        case Kind::Misaligned: break;
    }
    return fmt::format("address 0x{:X} is not aligned for a {}-byte transaction", address, width_bytes(width));
}

std::optional<std::pair<SharedString, std::uint32_t>> PixelSource::address_of(std::uint64_t index) const {
    if (!backing || index > UINT32_MAX) return std::nullopt;
    // Both factors are below 2^32, so the 64-bit product cannot overflow. With base 0x100 and
    // stride 2, index 3 gives 0x106.
    const std::uint64_t offset = index * backing->stride;
    if (offset > UINT32_MAX) return std::nullopt;
    const std::uint64_t address = offset + backing->base;
    if (address > UINT32_MAX) return std::nullopt;
    return std::pair{backing->region, static_cast<std::uint32_t>(address)};
}

}  // namespace zelvo::models::debugger
