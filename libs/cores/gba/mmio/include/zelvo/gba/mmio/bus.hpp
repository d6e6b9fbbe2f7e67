#pragma once
// The GBA's 32-bit address space as the processor, DMA and the debugger see it. Each access is
// routed by the address's top byte: a direct region entry names the one handler that owns the
// whole 16 MiB block; the register block 0x04 is indirect and looks the address up in the sorted
// list of mapped ranges. Whatever no range claims falls to the built-in handler for the BIOS,
// EWRAM, IWRAM, the I/O image and unmapped space (reads 0, writes refused). Accesses that reach
// past a range's end, and every register access, are split into byte-lane pieces.
//
// No operation aligns the address; the processor and DMA do. There is no open-bus value and no
// wait-state timing.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "zelvo/gba/mmio/access.hpp"
#include "zelvo/gba/mmio/io_register.hpp"

namespace zelvo::gba::mmio {

// A handler of a memory area. Called with the address as the access gives it and a width; values
// are little-endian in the low bits.
struct RegionHandler {
    void* context = nullptr;
    std::uint32_t (*read)(void* context, std::uint32_t address, Width width) = nullptr;
    void (*write)(void* context, std::uint32_t address, Width width, std::uint32_t value) = nullptr;
    std::uint32_t (*peek)(void* context, std::uint32_t address, Width width) = nullptr;
};

// A handler over one object's three member functions, for example
//   region_handler<&GbaPpu::read_vram, &GbaPpu::write_vram, &GbaPpu::peek_vram>(ppu)
// with read/peek(std::uint32_t address, Width) -> std::uint32_t and
// write(std::uint32_t address, Width, std::uint32_t value).
template <auto Read, auto Write, auto Peek, class T>
RegionHandler region_handler(T& object) noexcept {
    RegionHandler handler;
    handler.context = &object;
    handler.read = [](void* context, std::uint32_t address, Width width) -> std::uint32_t {
        return (static_cast<T*>(context)->*Read)(address, width);
    };
    handler.write = [](void* context, std::uint32_t address, Width width, std::uint32_t value) {
        (static_cast<T*>(context)->*Write)(address, width, value);
    };
    handler.peek = [](void* context, std::uint32_t address, Width width) -> std::uint32_t {
        return (static_cast<const T*>(context)->*Peek)(address, width);
    };
    return handler;
}

// The same over an object whose members are named read, write and peek.
template <class T>
RegionHandler region_handler(T& object) noexcept {
    return region_handler<&T::read, &T::write, &T::peek>(object);
}

struct MappedRange {
    RegionHandler handler;  // unused for a register range
    std::uint32_t start;
    std::uint32_t end;            // inclusive
    std::int32_t register_index;  // index into GbaBus::registers(), or -1 for a region handler
};

struct RegionEntry {
    RegionHandler handler;
    std::uint32_t start;
    std::uint32_t end;  // inclusive; may reach beyond the block (a gap spanning several blocks)
    bool direct;
};

class GbaBus {
public:
    static constexpr std::uint32_t bios_size = 0x4000;
    static constexpr std::uint32_t ewram_size = 0x40000;
    static constexpr std::uint32_t iwram_size = 0x8000;
    static constexpr std::uint32_t io_base = 0x04000000;
    static constexpr std::uint32_t io_size = 0x400;

    // A bus with nothing mapped: every address goes to the built-in handler. Memories zero, the
    // BIOS image zero until `load_bios`.
    GbaBus();
    // Registers and region handlers point into the machine that owns the bus.
    GbaBus(const GbaBus&) = delete;
    GbaBus& operator=(const GbaBus&) = delete;

    // Maps [start, end] to a region handler. Overlaps and end < start are wiring faults that stop
    // the program.
    void map_range(std::uint32_t start, std::uint32_t end, RegionHandler handler);
    // Maps one I/O register over its 1, 2 or 4 bytes.
    void register_io(const IoRegister& reg);

    // Copies the BIOS image served at 0x00000000-0x00003FFF (read only); bytes beyond the image
    // read as 0.
    void load_bios(std::span<const std::uint8_t> image) noexcept;

    // Power-on: EWRAM, IWRAM and the I/O image zero. Mappings, registers and the BIOS stay.
    void power_on() noexcept;

    std::uint32_t read8(std::uint32_t address) { return read<Width::byte>(address); }
    std::uint32_t read16(std::uint32_t address) { return read<Width::halfword>(address); }
    std::uint32_t read32(std::uint32_t address) { return read<Width::word>(address); }
    void write8(std::uint32_t address, std::uint32_t value) { write<Width::byte>(address, value & 0xFFu); }
    void write16(std::uint32_t address, std::uint32_t value) { write<Width::halfword>(address, value & 0xFFFFu); }
    void write32(std::uint32_t address, std::uint32_t value) { write<Width::word>(address, value); }
    // Debugger reads: the handlers' peeks and registers' stored values & read masks; no hooks.
    std::uint32_t peek8(std::uint32_t address) const { return peek<Width::byte>(address); }
    std::uint32_t peek16(std::uint32_t address) const { return peek<Width::halfword>(address); }
    std::uint32_t peek32(std::uint32_t address) const { return peek<Width::word>(address); }

    std::uint32_t read(std::uint32_t address, Width width);
    void write(std::uint32_t address, Width width, std::uint32_t value);
    std::uint32_t peek(std::uint32_t address, Width width) const;

    template <Width W>
    std::uint32_t read(std::uint32_t address) {
        const RegionEntry& entry = regions_[address >> 24];
        if (entry.direct && entry.end - address >= width_bytes(W) - 1) [[likely]] {
            return entry.handler.read(entry.handler.context, address, W);
        }
        if (const std::uint32_t offset = address - io_base; offset < io_size && offset % width_bytes(W) == 0) {
            return read_io<W>(offset);
        }
        return access_pieces(Op::read, address, width_bytes(W), 0);
    }
    template <Width W>
    void write(std::uint32_t address, std::uint32_t value) {
        const RegionEntry& entry = regions_[address >> 24];
        if (entry.direct && entry.end - address >= width_bytes(W) - 1) [[likely]] {
            entry.handler.write(entry.handler.context, address, W, value);
            return;
        }
        access_pieces(Op::write, address, width_bytes(W), value);
    }
    template <Width W>
    std::uint32_t peek(std::uint32_t address) const {
        const RegionEntry& entry = regions_[address >> 24];
        if (entry.direct && entry.end - address >= width_bytes(W) - 1) {
            return entry.handler.peek(entry.handler.context, address, W);
        }
        return peek_pieces(address, width_bytes(W));
    }

    // The access hook, called by the processor after every data access (not fetches, not DMA).
    void record_access(std::uint32_t address, std::uint32_t value, Width width, AccessKind kind) {
        if (!access_tracker.active()) [[likely]]
            return;
        access_tracker.record(address, value, width, kind);
    }

    std::span<const RegionEntry, 256> regions() const noexcept { return regions_; }
    std::span<const MappedRange> ranges() const noexcept { return ranges_; }
    // Registers in registration order.
    std::span<const IoRegister> registers() const noexcept { return registers_; }
    std::span<IoRegister> registers() noexcept { return registers_; }
    // The register mapped at exactly `address`, or null.
    const IoRegister* register_at(std::uint32_t address) const noexcept;

    std::span<std::uint8_t> ewram() noexcept { return ewram_; }
    std::span<const std::uint8_t> ewram() const noexcept { return ewram_; }
    std::span<std::uint8_t> iwram() noexcept { return iwram_; }
    std::span<const std::uint8_t> iwram() const noexcept { return iwram_; }
    std::span<std::uint8_t> io() noexcept { return io_; }
    std::span<const std::uint8_t> io() const noexcept { return io_; }
    std::span<const std::uint8_t> bios() const noexcept { return bios_; }

    // The debugger's tracking state behind `record_access`.
    AccessTracker access_tracker;

private:
    enum class Op : std::uint8_t { read, write, peek };
    struct Fallback;
    // The range that holds an address: its handler (or register) and its inclusive end.
    struct Located {
        const RegionHandler* handler;
        std::int32_t register_index;
        std::uint32_t end;
    };

    Located locate(std::uint32_t address) const noexcept;

    // Register reads are what programs poll (VCOUNT, KEYINPUT, IF), so an aligned read inside the
    // I/O window goes by halfwords: each is one register's half, plain storage, or (where 8-bit
    // registers, a mapped range or a read hook sit) the piecewise walk. Reads have no side
    // effects but the hooks', so reading by halves gives what the walk gives.
    static constexpr std::uint16_t io_half_plain = 0;
    static constexpr std::uint16_t io_half_pieces = 0xFFFF;
    // Otherwise (register index + 1) << 1 | which half of it.
    std::array<std::uint16_t, io_size / 2> io_halves_{};
    void classify_io_halves(std::uint32_t start, std::uint32_t end) noexcept;

    std::uint32_t read_io_half(std::uint32_t offset, std::uint32_t lanes) {
        const std::uint16_t half = io_halves_[offset >> 1];
        if (half == io_half_plain) {
            return (static_cast<std::uint32_t>(io_[offset & ~1u]) |
                    (static_cast<std::uint32_t>(io_[offset | 1u]) << 8)) &
                   lanes;
        }
        if (half != io_half_pieces) [[likely]] {
            const IoRegister& reg = registers_[(half >> 1) - 1u];
            // A read hook is called once per access, with all its lanes: the walk does that.
            if (!reg.has_read_hook()) [[likely]]
                return (reg.peek() >> (16u * (half & 1u))) & lanes;
        }
        return access_pieces(Op::read, io_base + (offset & ~1u), 2, 0) & lanes;
    }
    template <Width W>
    std::uint32_t read_io(std::uint32_t offset) {
        if constexpr (W == Width::word) {
            return read_io_half(offset, 0xFFFF) | (read_io_half(offset + 2, 0xFFFF) << 16);
        } else if constexpr (W == Width::halfword) {
            return read_io_half(offset, 0xFFFF);
        } else {
            const unsigned shift = 8u * (offset & 1u);
            return read_io_half(offset, 0xFFu << shift) >> shift;
        }
    }
    std::uint32_t access_pieces(Op op, std::uint32_t address, unsigned size, std::uint32_t value);
    std::uint32_t peek_pieces(std::uint32_t address, unsigned size) const;
    void insert_range(const MappedRange& range);
    void rebuild_regions();

    std::array<RegionEntry, 256> regions_{};
    std::vector<MappedRange> ranges_;
    std::vector<IoRegister> registers_;
    // Per byte of the I/O window: 1 + the index of the register that holds it, or 0.
    std::array<std::uint8_t, io_size> io_register_of_{};
    std::vector<std::uint8_t> bios_;
    std::vector<std::uint8_t> ewram_;
    std::vector<std::uint8_t> iwram_;
    std::vector<std::uint8_t> io_;
};

}  // namespace zelvo::gba::mmio
