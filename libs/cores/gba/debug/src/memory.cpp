/*
 * Gives the debugger its view of the machine's memory: a table of named regions, side-effect-free
 * block reads, real bus transactions, patches and a map of recent accesses. Operations that take a
 * region first pass through region_window, which clips the request to that region, and then work
 * with plain bus addresses. Block reads reproduce the mirrors of each memory, while patches go
 * straight to the backing store and restart the processor's pipeline. The access tracker on the
 * bus holds what was touched, and tracking_ keeps the chosen mode so that it survives a clearing
 * of debug state.
 */
#include "zelvo/gba/debug/memory.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "zelvo/gba/debug/core.hpp"
#include "zelvo/gba/mmio/access.hpp"

namespace zelvo::gba::debug {

namespace {

constexpr std::string_view processor_id = "gba.arm7tdmi";
// 32 MiB. This serves as the upper limit of the ROM region's size and as the distance at which the
// ROM repeats on the bus.
constexpr std::uint32_t rom_window = 0x2000000;

// Columns are id, name, base and size in bytes. The first row spans the whole bus and overlaps the
// others, so one address can belong to two regions. The ROM size is only the maximum, which
// row_size lowers to the loaded image.
constexpr std::array<RegionRow, 10> region_rows = {{
    {"gba.bus", "CPU Bus", 0x00000000, 0x10000000},
    {"gba.bios", "BIOS", 0x00000000, 0x4000},
    {"gba.ewram", "EWRAM", 0x02000000, 0x40000},
    {"gba.iwram", "IWRAM", 0x03000000, 0x8000},
    {"gba.io", "I/O", 0x04000000, 0x400},
    {"gba.palette", "Palette", 0x05000000, 0x400},
    {"gba.vram", "VRAM", 0x06000000, 0x18000},
    {"gba.oam", "OAM", 0x07000000, 0x400},
    {"gba.rom", "ROM", 0x08000000, rom_window},
    {"gba.sram", "SRAM", 0x0E000000, 0x10000},
}};

std::uint32_t row_size(const RegionRow& row, std::uint64_t rom_length) {
    if (row.id != "gba.rom") return row.size;
    // The length compared as a 32-bit number: an image of 4 GiB or more wraps.
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(rom_length), rom_window);
}

}  // namespace

// Lists the regions in table order, each reachable from the one processor. The ROM region takes
// its size from rom_length.
std::vector<MemoryRegion> memory_regions_for(std::uint64_t rom_length) {
    std::vector<MemoryRegion> out;
    out.reserve(region_rows.size());
    for (const RegionRow& row : region_rows) {
        MemoryRegion r = MemoryRegion::make(row.id, row.name, row.base, row_size(row, rom_length));
        r.cpus.push_back(Accessor::processor(SharedString(processor_id)));
        out.push_back(std::move(r));
    }
    return out;
}

// Clips a request to a region and returns how many bytes it may cover. In "gba.oam", 0x40 bytes
// from 0x070003F0 come back as 0x10, the distance to the region's end. An unknown region or an
// address outside it gives no value, which differs from the 0 returned for a zero count at a valid
// address.
std::optional<std::uint32_t> region_window(std::string_view region, std::uint32_t address, std::uint64_t count,
                                           std::uint64_t rom_length) {
    for (const RegionRow& row : region_rows) {
        if (row.id != region) continue;
        // 64-bit ends: a region may end at 2^32 and a count may pass it.
        const std::uint64_t end = std::uint64_t{row.base} + row_size(row, rom_length);
        // The end is exclusive. With an empty ROM it equals the base, so no address in that region
        // is accepted.
        if (address < row.base || address >= end) return std::nullopt;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, end - address));
    }
    return std::nullopt;
}

// Folds mirrors first and then finds the specific region, never the whole-bus one. The address in
// the result is the folded one, not the one passed in.
std::optional<CanonicalAddress> region_of(std::uint32_t bus_address) {
    const std::uint32_t a = mmio::canonical_address(bus_address);
    struct Range {
        std::string_view id;
        std::uint32_t first, last;
    };
    // Both ends are inclusive. The ROM range covers the full window whatever the size of the
    // image, unlike the region reported by memory_regions_for.
    static constexpr Range ranges[] = {
        {"gba.bios", 0x00000000, 0x00003FFF},    {"gba.ewram", 0x02000000, 0x0203FFFF},
        {"gba.iwram", 0x03000000, 0x03007FFF},   {"gba.io", 0x04000000, 0x040003FF},
        {"gba.palette", 0x05000000, 0x050003FF}, {"gba.vram", 0x06000000, 0x06017FFF},
        {"gba.oam", 0x07000000, 0x070003FF},     {"gba.rom", 0x08000000, 0x09FFFFFF},
        {"gba.sram", 0x0E000000, 0x0E00FFFF},
    };
    for (const Range& r : ranges)
        if (a >= r.first && a <= r.last) return CanonicalAddress{r.id, a};
    return std::nullopt;
}

namespace {

// Bytes of a window that repeats every `period` bytes (a power of two) and holds `memory` at the start of each
// period, 0 past its end.
void copy_repeating(std::span<const std::uint8_t> memory, std::uint32_t period, std::uint32_t address,
                    std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // The mask finds the place within the period. For memory repeating every 0x8000 bytes, a
        // copy of 0x20 bytes from 0x03007FF0 takes 0x10 bytes at offset 0x7FF0 and the remaining
        // 0x10 at offset 0.
        const auto offset = static_cast<std::uint32_t>((address + done) & (period - 1));
        const std::size_t run = std::min<std::size_t>(out.size() - done, period - offset);
        // The part of this run that real memory backs, which is 0 when the run starts past its
        // end. The rest is zeroed, so the output holds no leftover bytes.
        const std::size_t held = offset < memory.size() ? std::min<std::size_t>(run, memory.size() - offset) : 0;
        if (held > 0) std::memcpy(out.data() + done, memory.data() + offset, held);
        std::memset(out.data() + done + held, 0, run - held);
        done += run;
    }
}

// VRAM's 96 KiB in a 128 KiB window whose last 32 KiB repeat the 32 KiB before them.
void copy_vram(std::span<const std::uint8_t> vram, std::uint32_t address, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const auto offset = static_cast<std::uint32_t>((address + done) & 0x1FFFF);
        // Offset 0x18000 reads from 0x10000 and 0x1FFFF from 0x17FFF, the last byte of VRAM.
        const std::uint32_t source = offset < 0x18000 ? offset : offset - 0x8000;
        // A run stops where the mapping changes, at 0x18000, or where the window repeats, at
        // 0x20000. Each copy is therefore contiguous in the source, which must hold the full
        // 0x18000 bytes.
        const std::size_t run =
            std::min<std::size_t>(out.size() - done, (offset < 0x18000 ? 0x18000 : 0x20000) - offset);
        std::memcpy(out.data() + done, vram.data() + source, run);
        done += run;
    }
}

// The bus of one 16 MiB block from `address`, as the machine wires it: plain memories copied with their mirrors,
// the I/O window peeked byte by byte, the rest 0.
void copy_block(const core::GbaCore& m, std::uint32_t address, std::span<std::uint8_t> out) {
    constexpr std::uint32_t block = 0x1000000;
    // The memory is chosen from the first address alone, so the range must not cross into the next
    // 16 MiB block. peek_block sees to that.
    switch (address >> 24) {
        // With the whole block as the period the BIOS is not mirrored, and addresses past its end
        // read as 0.
        case 0x00: copy_repeating(m.bus.bios(), block, address, out); break;
        case 0x02: copy_repeating(m.bus.ewram(), mmio::GbaBus::ewram_size, address, out); break;
        case 0x03: copy_repeating(m.bus.iwram(), mmio::GbaBus::iwram_size, address, out); break;
        case 0x04:
            for (std::size_t i = 0; i < out.size(); ++i) {
                const auto at = static_cast<std::uint32_t>(address + i);
                // The unsigned subtraction checks both ends at once, since an address below the
                // base would wrap to a very large number.
                out[i] = at - mmio::GbaBus::io_base < mmio::GbaBus::io_size ? static_cast<std::uint8_t>(m.bus.peek8(at))
                                                                            : std::uint8_t{0};
            }
            break;
        case 0x05: copy_repeating(m.ppu.palette, static_cast<std::uint32_t>(m.ppu.palette.size()), address, out); break;
        case 0x06: copy_vram(m.ppu.vram, address, out); break;
        case 0x07: copy_repeating(m.ppu.oam, static_cast<std::uint32_t>(m.ppu.oam.size()), address, out); break;
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        // The blocks from 0x08 to 0x0D hold the ROM window three times, so 0x0A000010 reads the
        // same byte as 0x08000010. Space beyond a shorter image reads as 0.
        case 0x0D: copy_repeating(m.gamepak.rom(), rom_window, address, out); break;
        // SRAM appears once at the start of its block, and the rest of the block reads as 0.
        case 0x0E: copy_repeating(m.gamepak.sram(), block, address, out); break;
        default: std::memset(out.data(), 0, out.size()); break;
    }
}

}  // namespace

// Fills out completely from the bus, whatever the addresses. The range is cut at 16 MiB
// boundaries: 0x20 bytes from 0x02FFFFF0 become 0x10 from EWRAM and 0x10 from IWRAM. Past
// 0xFFFFFFFF the address wraps to 0.
void peek_block(const core::GbaCore& machine, std::uint32_t address, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const auto at = static_cast<std::uint32_t>(address + done);
        const std::size_t run = std::min<std::size_t>(out.size() - done, 0x1000000 - (at & 0xFFFFFF));
        copy_block(machine, at, out.subspan(done, run));
        done += run;
    }
}

// ---- the memory operations of the debugger core ----

std::vector<MemoryRegion> GbaDebugCore::memory_regions() const {
    return memory_regions_for(core_->gamepak.rom().size());
}

std::optional<std::vector<std::uint8_t>> GbaDebugCore::peek_memory(std::string_view region, std::uint32_t address,
                                                                   std::size_t length) const {
    const auto n = region_window(region, address, length, core_->gamepak.rom().size());
    // An address outside the region gives an empty vector, not an empty optional.
    if (!n) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> out(*n);
    peek_block(*core_, address, out);
    return out;
}

std::optional<std::size_t> GbaDebugCore::peek_memory_into(std::string_view region, std::uint32_t address,
                                                          std::span<std::uint8_t> out) const {
    const auto n = region_window(region, address, out.size(), core_->gamepak.rom().size());
    if (!n) return 0;
    // Only the first *n bytes of the caller's buffer are written. The returned count tells how
    // many are valid.
    peek_block(*core_, address, out.first(*n));
    return *n;
}

// Performs a real bus read, unlike the peeks used for memory views, so it is not const and the
// access is recorded. Range is checked before alignment.
std::expected<std::uint32_t, TransactionError> GbaDebugCore::bus_read(std::string_view region, std::uint32_t address,
                                                                      BusWidth width) {
    const unsigned bytes = models::debugger::width_bytes(width);
    const auto n = region_window(region, address, bytes, core_->gamepak.rom().size());
    // A transaction must fit entirely, so a partly covered one is refused too. A halfword at
    // 0x3FFF in "gba.bios" has one byte left and is reported as out of range, not as misaligned.
    if (!n || *n < bytes) return std::unexpected(TransactionError::out_of_range());
    if ((address & (bytes - 1)) != 0) return std::unexpected(TransactionError::misaligned(width, address));
    std::uint32_t value;
    switch (width) {
        case BusWidth::Byte: value = core_->bus.read8(address) & 0xFFu; break;
        case BusWidth::Half: value = core_->bus.read16(address) & 0xFFFFu; break;
        default: value = core_->bus.read32(address); break;
    }
    // A transaction of the debugger is a data access like the processor's, tracked the same way.
    core_->bus.record_access(address, value, static_cast<mmio::Width>(width), mmio::AccessKind::read);
    return value;
}

std::expected<void, TransactionError> GbaDebugCore::bus_write(std::string_view region, std::uint32_t address,
                                                              BusWidth width, std::uint32_t value) {
    const unsigned bytes = models::debugger::width_bytes(width);
    const auto n = region_window(region, address, bytes, core_->gamepak.rom().size());
    if (!n || *n < bytes) return std::unexpected(TransactionError::out_of_range());
    if ((address & (bytes - 1)) != 0) return std::unexpected(TransactionError::misaligned(width, address));
    switch (width) {
        case BusWidth::Byte: core_->bus.write8(address, value); break;
        case BusWidth::Half: core_->bus.write16(address, value); break;
        default: core_->bus.write32(address, value); break;
    }
    // The record keeps only the bits that fit the width: writing 0x1234 as a byte is recorded as
    // 0x34.
    const std::uint32_t written = width == BusWidth::Byte   ? value & 0xFF
                                  : width == BusWidth::Half ? value & 0xFFFF
                                                            : value;
    core_->bus.record_access(address, written, static_cast<mmio::Width>(width), mmio::AccessKind::write);
    return {};
}

void GbaDebugCore::set_access_tracking(TrackingMode mode) {
    // The GBA keeps flags per address as its finest tracking; a request for more gets that.
    const auto m = static_cast<std::uint8_t>(std::min<unsigned>(static_cast<unsigned>(mode), 2));
    // Setting the mode already in force leaves the gathered accesses alone. A change of mode
    // discards them first, so the map does not mix entries gathered under two modes.
    if (m == tracking_) return;
    mmio::AccessTracker& t = core_->bus.access_tracker;
    t.last_address.reset();
    t.step_accesses.clear();
    t.address_map.clear();
    t.recording = 0;
    // Remembered because debug_step passes the mode to each run and clear_debug_state sets it
    // again.
    tracking_ = m;
    t.set_tracking(m);
}

// Writes directly into backing memory, without a bus write or an entry in the access map, and
// returns how many bytes were stored. That number can be smaller than the input.
std::size_t GbaDebugCore::patch_memory(std::string_view region, std::uint32_t address,
                                       std::span<const std::uint8_t> bytes) {
    const auto n = region_window(region, address, bytes.size(), core_->gamepak.rom().size());
    if (!n) return 0;
    // The backing store by the address itself, whatever region named it; mirrors fold as offsets.
    std::span<std::uint8_t> store;
    std::uint32_t offset = 0;
    switch (address >> 24) {
        case 0x02: store = core_->bus.ewram(), offset = address & 0x3FFFF; break;
        case 0x03: store = core_->bus.iwram(), offset = address & 0x7FFF; break;
        case 0x05: store = core_->ppu.palette, offset = address & 0x3FF; break;
        case 0x06:
            store = core_->ppu.vram;
            offset = address & 0x1FFFF;
            // The same fold as in copy_vram: 0x0601A000 has offset 0x1A000 and lands at 0x12000.
            if (offset >= 0x18000) offset -= 0x8000;
            break;
        case 0x07: store = core_->ppu.oam, offset = address & 0x3FF; break;
        case 0x0E:
            if (address <= 0x0E00FFFF) store = core_->gamepak.sram(), offset = address - 0x0E000000;
            break;
        default: break;  // BIOS, I/O registers, ROM and open space take no patches
    }
    // Also catches addresses without a writable store: the span is then empty and the offset 0, so
    // the comparison holds and nothing is written.
    if (offset >= store.size()) return 0;
    // A patch stops at the end of the store and does not continue at its start. Eight bytes at
    // 0x0203FFFE through "gba.bus" store two.
    const std::size_t count = std::min<std::size_t>(*n, store.size() - offset);
    if (count == 0) return 0;
    std::copy_n(bytes.begin(), count, store.begin() + offset);
    core::GbaCore& m = *core_;
    // All three counts rise whichever store was patched, so a patch to video memory shows in its
    // own count without working out which one it was.
    ++m.ppu.palette_writes;
    ++m.ppu.vram_writes;
    ++m.ppu.oam_writes;
    // Patched code must be fetched again: the pipeline restarts at the next instruction.
    const std::uint32_t pc = m.cpu.current_pc();
    // The current address was taken before this line because both the pipeline and r15 are
    // overwritten here. Taking it afterwards would no longer give the instruction due to execute.
    m.cpu.pipeline = {};
    m.cpu.regs[15] = pc & (m.cpu.thumb() ? ~1u : ~3u);
    clear_debug_state();
    return count;
}

std::string GbaDebugCore::format_address(std::string_view, std::uint32_t address) const {
    return fmt::format("{:08X}", address);
}

std::vector<std::uint8_t> GbaDebugCore::access_map(std::string_view region, std::uint32_t address,
                                                   std::uint32_t length) const {
    std::vector<std::uint8_t> out;
    const auto n = region_window(region, address, length, core_->gamepak.rom().size());
    if (!n) return out;
    out.resize(*n);
    // The vector is first sized to the window so that it can be filled, then set to the count
    // actually reported.
    out.resize(access_map_into(region, address, out));
    return out;
}

// Writes one flag per byte of the clipped window and returns its length. Bytes start as untouched,
// then take the tracker's flags, and the processor's current position is laid over them. With
// tracking off the position marks still appear.
std::size_t GbaDebugCore::access_map_into(std::string_view region, std::uint32_t address,
                                          std::span<std::uint8_t> out) const {
    const auto n = region_window(region, address, out.size(), core_->gamepak.rom().size());
    if (!n) return 0;
    const std::span<std::uint8_t> flags = out.first(*n);
    std::ranges::fill(flags, access_untouched);
    const std::uint32_t size = core_->cpu.thumb() ? 2 : 4;
    const std::uint32_t next = core_->cpu.current_pc();
    const std::uint32_t fetch = core_->cpu.regs[15];
    const mmio::AccessMap& map = core_->bus.access_tracker.address_map;
    if (!map.empty()) {
        // Within an aligned KiB the folding onto canonical addresses keeps bytes in order (every mirror repeats whole
        // KiBs), so the flags of each such run are copied at once where they lie in one flat window.
        for (std::uint32_t i = 0; i < *n;) {
            const std::uint32_t a = address + i;
            // The run ends at the next KiB boundary or the end of the window. For 0x40 bytes from
            // 0x030003F0 the runs are 0x10 and 0x30.
            const std::uint32_t run = std::min(*n - i, 0x400u - (a & 0x3FFu));
            if (!map.flags_into(mmio::canonical_address(a), flags.subspan(i, run))) {
                // The slower way for a run the map cannot copy at once: each byte is folded and
                // looked up separately, and one without an entry is not written here.
                for (std::uint32_t k = 0; k < run; ++k)
                    if (const auto kind = map.find(mmio::canonical_address(a + k)))
                        flags[i + k] = static_cast<std::uint8_t>(*kind);
            }
            i += run;
        }
    }
    // The instruction fetched and the one executing mark their bytes over what the map says, the executing one last.
    for (std::uint32_t k = 0; k < size; ++k) {
        // Unsigned arithmetic makes one comparison cover both ends. With the window at 0x08000000
        // and a fetch at 0x08000004 the offsets are 4 and up, while a fetch below the window wraps
        // to a huge offset and is skipped. This also handles an instruction only partly inside the
        // window.
        if (fetch + k - address < *n) flags[fetch + k - address] = access_at_fetch;
    }
    for (std::uint32_t k = 0; k < size; ++k) {
        if (next + k - address < *n) flags[next + k - address] = access_at_pc;
    }
    return *n;
}

std::optional<std::pair<SharedString, std::uint32_t>> GbaDebugCore::last_access() const {
    const auto& last = core_->bus.access_tracker.last_address;
    if (!last) return std::nullopt;
    // Reported against the whole-bus region with the address as the tracker stored it. No value
    // comes back when no last address is held, as after a change of tracking mode.
    return std::pair{SharedString("gba.bus"), *last};
}

void GbaDebugCore::clear_debug_state() {
    core_->clear_debug_state();
    // The machine's clearing switches tracking off; the debugger's chosen mode stays.
    core_->bus.access_tracker.set_tracking(tracking_);
}

}  // namespace zelvo::gba::debug
