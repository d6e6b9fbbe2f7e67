// Address decoding of the GBA bus: the region table, the sorted range list, byte-lane splitting
// for accesses that reach past a range or into registers, and the built-in handler for BIOS,
// EWRAM, IWRAM, the I/O image and unmapped space.

#include "zelvo/gba/mmio/bus.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/gba/mmio/memory.hpp"

namespace zelvo::gba::mmio {

namespace {

constinit zelvo::log::Target mmio_log{"gba::mmio"};
zelvo::log::RateLimit refused_write_limit;

// The write is dropped and the run goes on; all refused writes share one rate limit.
void refuse_write(std::uint32_t address) {
    ZELVO_LOG_LIMITED(mmio_log, refused_write_limit, zelvo::log::Level::error,
                      "Attempted write to read-only or unmapped memory at 0x{:08X}", address);
}

// Any size other than 1 or 2 becomes a word, so a 3-byte piece must be cut down before it gets
// here.
Width width_of(unsigned size) noexcept { return size == 1 ? Width::byte : size == 2 ? Width::halfword : Width::word; }

// The shift is done in 64 bits because size 4 shifts by 32, which a 32-bit value doesn't allow;
// the result is then 0xFFFFFFFF.
std::uint32_t low_bytes(unsigned size) noexcept {
    return static_cast<std::uint32_t>((std::uint64_t{1} << (8 * size)) - 1);
}

}  // namespace

// The built-in handler. The generic form decides by the address; the block forms serve a region
// entry whose whole block lies in one gap, so the common RAM and BIOS accesses skip the decision.
struct GbaBus::Fallback {
    // Handlers are plain functions with an untyped context; generic() and for_block() pass the bus
    // itself as that context.
    static GbaBus& bus(void* context) noexcept { return *static_cast<GbaBus*>(context); }

    static std::uint32_t read(void* context, std::uint32_t address, Width width) noexcept {
        GbaBus& b = bus(context);
        if (address < bios_size) return load_le(b.bios_, address, width);
        switch (address >> 24) {
            // The mask repeats the memory through the whole block, which requires its size to be a
            // power of two. An access that starts in the last bytes and runs past the end of the
            // array reads 0 from load_le.
            case 0x02: return load_le(b.ewram_, address & (ewram_size - 1), width);
            case 0x03: return load_le(b.iwram_, address & (iwram_size - 1), width);
            case 0x04:
                // The subtraction is unsigned, so an address below the window wraps to a large
                // number and one comparison checks both ends.
                if (address - io_base < io_size) return load_le(b.io_, address - io_base, width);
                return 0;
            default: return 0;
        }
    }
    static void write(void* context, std::uint32_t address, Width width, std::uint32_t value) {
        GbaBus& b = bus(context);
        bool stored = false;
        switch (address >> 24) {
            case 0x02: stored = store_le(b.ewram_, address & (ewram_size - 1), width, value); break;
            case 0x03: stored = store_le(b.iwram_, address & (iwram_size - 1), width, value); break;
            case 0x04:
                if (address - io_base < io_size) stored = store_le(b.io_, address - io_base, width, value);
                break;
            default: break;
        }
        // Covers both ways to fail: no writable memory at the address, which includes the BIOS,
        // and a store that runs past the end of its array.
        if (!stored) refuse_write(address);
    }

    // The block is larger than the BIOS, so the address still has to be tested; the rest of the
    // block reads 0.
    static std::uint32_t read_bios(void* context, std::uint32_t address, Width width) noexcept {
        return address < bios_size ? load_le(bus(context).bios_, address, width) : 0;
    }
    static void write_refused(void*, std::uint32_t address, Width, std::uint32_t) { refuse_write(address); }

    // Doesn't test the block, since for_block() installs it for block 0x02 alone.
    static std::uint32_t read_ewram(void* context, std::uint32_t address, Width width) noexcept {
        return load_le(bus(context).ewram_, address & (ewram_size - 1), width);
    }
    static void write_ewram(void* context, std::uint32_t address, Width width, std::uint32_t value) {
        if (!store_le(bus(context).ewram_, address & (ewram_size - 1), width, value)) refuse_write(address);
    }

    static std::uint32_t read_iwram(void* context, std::uint32_t address, Width width) noexcept {
        return load_le(bus(context).iwram_, address & (iwram_size - 1), width);
    }
    static void write_iwram(void* context, std::uint32_t address, Width width, std::uint32_t value) {
        if (!store_le(bus(context).iwram_, address & (iwram_size - 1), width, value)) refuse_write(address);
    }

    // The last member is the peek function. Reading built-in memory changes nothing, so the read
    // function serves for it too.
    static RegionHandler generic(GbaBus& b) noexcept { return {&b, &read, &write, &read}; }
    // Valid only for a block that no mapped range touches. Block 0x04 takes the generic form
    // because its I/O window needs the address test.
    static RegionHandler for_block(GbaBus& b, unsigned block) noexcept {
        switch (block) {
            case 0x00: return {&b, &read_bios, &write_refused, &read_bios};
            case 0x02: return {&b, &read_ewram, &write_ewram, &read_ewram};
            case 0x03: return {&b, &read_iwram, &write_iwram, &read_iwram};
            default: return generic(b);
        }
    }
};

// The region entries hold this object's address as their context, so they fit this bus only. The
// table is built here so that every block has a handler before the first access, and the reserved
// space is enough for the 57 catalogue registers.
GbaBus::GbaBus() : bios_(bios_size, 0), ewram_(ewram_size, 0), iwram_(iwram_size, 0), io_(io_size, 0) {
    ranges_.reserve(64);
    registers_.reserve(64);
    rebuild_regions();
}

// Clearing first means that a short image leaves zeros behind it and nothing of an earlier one;
// bytes beyond bios_size are ignored.
void GbaBus::load_bios(std::span<const std::uint8_t> image) noexcept {
    std::fill(bios_.begin(), bios_.end(), std::uint8_t{0});
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), bios_size), bios_.begin());
}

// Clears the RAMs and the I/O image. The BIOS, the mapped ranges and the register objects aren't
// touched here.
void GbaBus::power_on() noexcept {
    std::fill(ewram_.begin(), ewram_.end(), std::uint8_t{0});
    std::fill(iwram_.begin(), iwram_.end(), std::uint8_t{0});
    std::fill(io_.begin(), io_.end(), std::uint8_t{0});
}

void GbaBus::map_range(std::uint32_t start, std::uint32_t end, RegionHandler handler) {
    // The index -1 marks a range served by a handler and not by a register. `end` is the last
    // address of the range, not one past it.
    insert_range({handler, start, end, -1});
    if (start < io_base + io_size && end >= io_base) {
        const std::uint32_t first = std::max(start, io_base) - io_base;
        const std::uint32_t last = std::min(end, io_base + io_size - 1) - io_base;
        // A halfword touched by even one byte of the range is marked as pieces: offsets 3 to 6
        // mark halfwords 1 to 3.
        for (std::uint32_t half = first / 2; half <= last / 2; ++half) io_halves_[half] = io_half_pieces;
    }
}

// Sorts each halfword of the I/O window into plain storage, one register's half, or pieces.
// `io_register_of_` must already be filled in for the range.
void GbaBus::classify_io_halves(std::uint32_t start, std::uint32_t end) noexcept {
    for (std::uint32_t half = start / 2; half <= end / 2; ++half) {
        const unsigned low = io_register_of_[2 * half], high = io_register_of_[2 * half + 1];
        if (low == 0 && high == 0) continue;  // stays plain storage (a mapped range would be pieces already)
        // Two different owners, a register on one byte only, or an 8-bit register: no single
        // register can serve the whole halfword.
        if (low != high || registers_[low - 1u].width() < 16) {
            io_halves_[half] = io_half_pieces;
        } else {
            // `which` is 0 for a register's low half and 1 for the upper half of a 32-bit one.
            // Slots count from 1, so slot 20 at its upper half is stored as (20 << 1) | 1 = 41.
            const std::uint32_t which = (io_base + 2 * half - registers_[low - 1u].address()) / 2;
            io_halves_[half] = static_cast<std::uint16_t>((low << 1) | which);
        }
    }
}

// Keeps `ranges_` sorted by start and free of overlaps, which the binary searches in
// rebuild_regions() and locate() depend on. Because of that order, checking the two neighbours is
// enough.
void GbaBus::insert_range(const MappedRange& range) {
    auto next = std::upper_bound(ranges_.begin(), ranges_.end(), range.start,
                                 [](std::uint32_t start, const MappedRange& r) { return start < r.start; });
    const bool overlaps_previous = next != ranges_.begin() && std::prev(next)->end >= range.start;
    const bool overlaps_next = next != ranges_.end() && next->start <= range.end;
    // Ends are inclusive, so a range may begin right after the previous one's end. A range whose
    // end lies before its start is rejected here as well.
    if (range.end < range.start || overlaps_previous || overlaps_next) {
        zelvo::fatal(
            fmt::format("Mapped range 0x{:08X}..=0x{:08X} overlaps an existing mapping", range.start, range.end));
    }
    ranges_.insert(next, range);
    rebuild_regions();
}

void GbaBus::register_io(const IoRegister& reg) {
    const unsigned width = reg.width();
    if (width != 8 && width != 16 && width != 32) zelvo::fatal("unsupported register width");
    const std::uint32_t size = width / 8;
    const std::uint32_t address = reg.address();
    // The size is subtracted from the upper limit so that the register's last byte must also fit
    // in the window.
    if (address < io_base || address > io_base + io_size - size) zelvo::fatal("register is outside the I/O window");
    if (address % size != 0) zelvo::fatal("unaligned register address");
    // Slots are stored in one byte counted from 1, with 0 for no register, which leaves room for
    // 255.
    if (registers_.size() >= 255) zelvo::fatal("too many I/O registers");
    registers_.push_back(reg);
    // The register is stored first because the range needs its index. The handler stays empty, as
    // accesses with an index go to the register object.
    insert_range({RegionHandler{}, address, address + size - 1, static_cast<std::int32_t>(registers_.size() - 1)});
    for (std::uint32_t i = 0; i < size; ++i) {
        // The size after the push is the index plus 1, the slot number that locate() turns back
        // into an index.
        io_register_of_[address - io_base + i] = static_cast<std::uint8_t>(registers_.size());
    }
    classify_io_halves(address - io_base, address - io_base + size - 1);
}

// Matches a register's first address only; its inner bytes give null. The pointer goes into a
// vector, so a later register_io() may invalidate it.
const IoRegister* GbaBus::register_at(std::uint32_t address) const noexcept {
    for (const IoRegister& reg : registers_) {
        if (reg.address() == address) return &reg;
    }
    return nullptr;
}

// Gives each of the 256 blocks of 16 MiB one entry. A block is direct when one mapped range covers
// it all or when none touches it; any other block needs the full search in locate().
void GbaBus::rebuild_regions() {
    for (unsigned block = 0; block < 256; ++block) {
        const std::uint32_t block_start = block << 24;
        const std::uint32_t block_end = block_start | 0x00FFFFFFu;
        RegionEntry& entry = regions_[block];
        // First range that ends inside or after this block.
        auto it = std::lower_bound(ranges_.begin(), ranges_.end(), block_start,
                                   [](const MappedRange& r, std::uint32_t start) { return r.end < start; });
        if (it != ranges_.end() && it->start <= block_start && it->end >= block_end && it->register_index < 0) {
            entry = {it->handler, it->start, it->end, true};
        } else if (it == ranges_.end() || it->start > block_end) {
            // The gap can reach beyond this block on both sides, up to the neighbouring ranges or
            // the ends of the address space.
            const std::uint32_t gap_start = it == ranges_.begin() ? 0 : std::prev(it)->end + 1;
            const std::uint32_t gap_end = it == ranges_.end() ? 0xFFFFFFFFu : it->start - 1;
            entry = {Fallback::for_block(*this, block), gap_start, gap_end, true};
        } else {
            entry = {Fallback::generic(*this), block_start, block_end, false};
        }
    }
}

// Finds who serves an address and the last address up to which that holds, so the caller knows
// where to split. Handler pointers refer into the bus's own tables and last only until the mapping
// changes.
GbaBus::Located GbaBus::locate(std::uint32_t address) const noexcept {
    const RegionEntry& entry = regions_[address >> 24];
    if (entry.direct) return {&entry.handler, -1, entry.end};
    // Registers are found by their byte in the I/O window; everything else by the range search.
    if (const std::uint32_t offset = address - io_base; offset < io_size) {
        if (const unsigned slot = io_register_of_[offset]; slot != 0) {
            const IoRegister& reg = registers_[slot - 1];
            // A null handler goes with a register index, so the caller must look at the index
            // before using the handler.
            return {nullptr, static_cast<std::int32_t>(slot - 1), reg.address() + reg.width() / 8u - 1};
        }
    }
    auto next = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                 [](std::uint32_t a, const MappedRange& r) { return a < r.start; });
    if (next != ranges_.begin()) {
        const MappedRange& range = *std::prev(next);
        // The candidate is the last range that starts at or before the address; it counts only if
        // it also reaches that far.
        if (range.end >= address) return {&range.handler, range.register_index, range.end};
    }
    // A gap inside an indirect block: the entry holds the generic built-in handler.
    return {&entry.handler, -1, next == ranges_.end() ? 0xFFFFFFFFu : next->start - 1};
}

// Serves an access piece by piece from the lowest byte up. With VCOUNT and BG0CNT registered, a
// word read at 0x04000006 takes two bytes from the first at shift 0 and two from the second at
// shift 16.
std::uint32_t GbaBus::access_pieces(Op op, std::uint32_t address, unsigned size, std::uint32_t value) {
    std::uint32_t result = 0;
    unsigned done = 0;
    while (done < size) {
        const std::uint32_t at = address + done;  // wraps past 0xFFFFFFFF like the address lines
        const Located where = locate(at);
        // Computed in 64 bits, as a range over the whole address space has a length of 2^32. The
        // end is never below `at`, so each piece has at least one byte and the loop advances.
        const std::uint64_t reach = std::uint64_t{where.end} - at + 1;
        unsigned length = static_cast<unsigned>(std::min<std::uint64_t>(reach, size - done));
        const unsigned shift = 8 * done;
        if (where.register_index < 0) {
            if (length == 3) length = 2;  // then the last byte on its own
            const Width width = width_of(length);
            const RegionHandler& h = *where.handler;
            switch (op) {
                // The mask drops bits a handler returns beyond the width asked for, which would
                // otherwise spill into the next piece.
                case Op::read: result |= (h.read(h.context, at, width) & low_bytes(length)) << shift; break;
                case Op::peek: result |= (h.peek(h.context, at, width) & low_bytes(length)) << shift; break;
                case Op::write: h.write(h.context, at, width, (value >> shift) & low_bytes(length)); break;
            }
        } else {
            IoRegister& reg = registers_[static_cast<std::size_t>(where.register_index)];
            // Places the piece within the register: a byte read at 0x04000005 hits DISPSTAT at
            // shift 8 with lanes 0xFF00, and the result is moved back down.
            const unsigned lane_shift = 8 * (at - reg.address());
            const std::uint32_t lanes = low_bytes(length) << lane_shift;
            switch (op) {
                case Op::read: result |= ((reg.read(*this, lanes) & lanes) >> lane_shift) << shift; break;
                case Op::peek: result |= ((reg.peek() & lanes) >> lane_shift) << shift; break;
                // The lanes go along with the value so that the register can tell bytes written as
                // zero from bytes not written.
                case Op::write: reg.write(*this, ((value >> shift) & low_bytes(length)) << lane_shift, lanes); break;
            }
        }
        done += length;
    }
    return result;
}

std::uint32_t GbaBus::peek_pieces(std::uint32_t address, unsigned size) const {
    // Peeks call no hook and change nothing, so the shared walk is safe on a const bus.
    return const_cast<GbaBus*>(this)->access_pieces(Op::peek, address, size, 0);
}

// Turns a width known at run time into the matching template call. The final return is reached
// only by a value outside the three widths.
std::uint32_t GbaBus::read(std::uint32_t address, Width width) {
    switch (width) {
        case Width::byte: return read<Width::byte>(address);
        case Width::halfword: return read<Width::halfword>(address);
        case Width::word: return read<Width::word>(address);
    }
    return 0;
}

void GbaBus::write(std::uint32_t address, Width width, std::uint32_t value) {
    switch (width) {
        // Cuts the value to the access width, so stray upper bits don't reach the handlers.
        case Width::byte: write<Width::byte>(address, value & 0xFFu); break;
        case Width::halfword: write<Width::halfword>(address, value & 0xFFFFu); break;
        case Width::word: write<Width::word>(address, value); break;
    }
}

std::uint32_t GbaBus::peek(std::uint32_t address, Width width) const {
    switch (width) {
        case Width::byte: return peek<Width::byte>(address);
        case Width::halfword: return peek<Width::halfword>(address);
        case Width::word: return peek<Width::word>(address);
    }
    return 0;
}

}  // namespace zelvo::gba::mmio
