/*
 * Gives the tests a complete bus whose effects can be seen in plain fields. The constructor
 * registers everything in catalogue order, and bind picks a 16-bit or 32-bit slot by the width in
 * the spec. A test then accesses the bus and inspects the slot through reg16 or reg32, or the
 * named keypad and interrupt fields. The registers refer to storage inside the same object, so it
 * must stay in place once built.
 */
#pragma once
// A bus wired like the machine's: the 57 registers over plain storage (no picture-unit hooks),
// flat memories behind the palette, VRAM, OAM and GamePak blocks, and a log capture.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zelvo/common/log.hpp"
#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/interrupts.hpp"
#include "zelvo/gba/mmio/memory.hpp"
#include "zelvo/gba/mmio/registers.hpp"

namespace zelvo::gba::mmio::testing {

// Plain memory mirrored over its block with a power-of-two mask.
struct FlatMemory {
    std::vector<std::uint8_t> bytes;
    std::uint32_t mask;
    unsigned writes = 0;

    // The size must be a power of two for the mask to work: 0x400 gives 0x3FF, so address
    // 0x05000402 lands on byte 2.
    explicit FlatMemory(std::uint32_t size) : bytes(size, 0), mask(size - 1) {}
    std::uint32_t read(std::uint32_t address, Width width) const { return load_le(bytes, address & mask, width); }
    std::uint32_t peek(std::uint32_t address, Width width) const { return read(address, width); }
    void write(std::uint32_t address, Width width, std::uint32_t value) {
        // Counts calls, not bytes; a 32-bit write adds one.
        ++writes;
        store_le(bytes, address & mask, width, value);
    }
};

struct LogRecord {
    std::string target;
    std::string message;
};

// One list serves the whole test program, and records pile up until a test clears them.
inline std::vector<LogRecord>& captured_log() {
    static std::vector<LogRecord> records;
    return records;
}

// Both views are copied into strings, since the text they point to may be gone after the call. The
// level is dropped.
inline void capture_log(std::string_view target, zelvo::log::Level, std::string_view message) {
    captured_log().push_back({std::string(target), std::string(message)});
}

struct WiredBus {
    GbaBus bus;
    // Both arrays are indexed by register id, and a register uses only the slot in the array of
    // its own width.
    std::array<std::uint16_t, io_register_count> r16{};
    std::array<std::uint32_t, io_register_count> r32{};
    // All ten key bits set means that no key is pressed, as a pressed key reads 0.
    std::uint16_t keyinput = 0x03FF;
    std::uint32_t ime = 0;
    std::uint16_t ie = 0;
    std::uint16_t if_ = 0;
    FlatMemory palette{0x400};
    FlatMemory vram{0x20000};
    FlatMemory oam{0x400};
    FlatMemory rom{0x1000};

    WiredBus() {
        // The bound is inclusive because last_ppu_register is itself a picture-unit register.
        for (std::size_t i = 0; i <= static_cast<std::size_t>(last_ppu_register); ++i) bind(i);
        bus.map_range(0x05000000, 0x05FFFFFF, region_handler(palette));
        bus.map_range(0x06000000, 0x06FFFFFF, region_handler(vram));
        bus.map_range(0x07000000, 0x07FFFFFF, region_handler(oam));
        bus.map_range(0x08000000, 0x0FFFFFFF, region_handler(rom));
        // Must stay between the two loops, so that registration follows the catalogue: PPU, keypad
        // and interrupts, then DMA.
        register_keypad_and_interrupts(bus, keyinput, ime, ie, if_);
        for (std::size_t i = static_cast<std::size_t>(RegisterId::DMA0SAD); i < io_register_count; ++i) bind(i);
    }

    void bind(std::size_t i) {
        const RegisterSpec& spec = io_registers()[i];
        if (spec.width == 16) {
            bus.register_io(IoRegister(spec, r16[i]));
        } else {
            bus.register_io(IoRegister(spec, r32[i]));
        }
    }
    // Meaningful only for 16-bit registers that went through bind. KEYINPUT, IE and IF live in
    // their own fields, so their slots here stay unused.
    std::uint16_t& reg16(RegisterId id) { return r16[static_cast<std::size_t>(id)]; }
    std::uint32_t& reg32(RegisterId id) { return r32[static_cast<std::size_t>(id)]; }
};

}  // namespace zelvo::gba::mmio::testing
