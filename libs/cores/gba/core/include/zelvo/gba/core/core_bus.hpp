#pragma once
// The bus the core's processor steps run on: the system bus of the DMA unit (DMA, the interrupt
// line, the clock and the access hook), with the processor's reads of the GamePak ROM and its
// reads and writes of EWRAM and IWRAM served straight from the memories. Those are the accesses
// nearly every instruction makes (its fetch, most of its data), and the handlers behind the bus
// do exactly the same for them; every other address, and any access that would run past a
// memory's end, goes through the bus.

#include <cstdint>
#include <span>

#include "zelvo/gba/cpu/bus.hpp"
#include "zelvo/gba/dma/system_bus.hpp"
#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/memory.hpp"

namespace zelvo::gba::core {

class CoreBus {
public:
    CoreBus(dma::SystemBus system, std::span<std::uint8_t> ewram, std::span<std::uint8_t> iwram,
            std::span<const std::uint8_t> rom) noexcept
        : system_(system), ewram_(ewram), iwram_(iwram), rom_(rom) {}

    std::uint32_t read8(std::uint32_t address) { return read<mmio::Width::byte>(address); }
    std::uint32_t read16(std::uint32_t address) { return read<mmio::Width::halfword>(address); }
    std::uint32_t read32(std::uint32_t address) { return read<mmio::Width::word>(address); }
    void write8(std::uint32_t address, std::uint32_t value) { write<mmio::Width::byte>(address, value & 0xFFu); }
    void write16(std::uint32_t address, std::uint32_t value) { write<mmio::Width::halfword>(address, value & 0xFFFFu); }
    void write32(std::uint32_t address, std::uint32_t value) { write<mmio::Width::word>(address, value); }

    void record_access(std::uint32_t address, std::uint32_t value, cpu::AccessWidth width, cpu::AccessKind kind) {
        system_.record_access(address, value, width, kind);
    }
    bool dma_active() const noexcept { return system_.dma_active(); }
    std::uint64_t run_dma() { return system_.run_dma(); }
    bool irq_requested() const noexcept { return system_.irq_requested(); }
    void add_cycles(std::uint64_t cycles) noexcept { system_.add_cycles(cycles); }

private:
    static constexpr std::uint32_t ewram_mask = mmio::GbaBus::ewram_size - 1;
    static constexpr std::uint32_t iwram_mask = mmio::GbaBus::iwram_size - 1;
    static constexpr std::uint32_t rom_window_mask = 0x01FFFFFF;

    // Inlined into the processor's step: these are its fetches and most of its data accesses.
    template <mmio::Width W>
    [[gnu::always_inline]] std::uint32_t read(std::uint32_t address) {
        const unsigned size = mmio::width_bytes(W);
        const std::uint32_t block = address >> 24;
        // The GamePak ROM first: every fetch of a cartridge program.
        if (block - 0x08u < 6u && (address & 0x00FFFFFFu) <= 0x00FFFFFFu - (size - 1)) [[likely]] {
            return mmio::load_le(rom_, address & rom_window_mask, W);  // 0 past the ROM's end
        }
        switch (block) {
            case 0x02: {
                const std::uint32_t offset = address & ewram_mask;
                if (offset + size <= ewram_.size()) return mmio::load_le(ewram_, offset, W);
                break;
            }
            case 0x03: {
                const std::uint32_t offset = address & iwram_mask;
                if (offset + size <= iwram_.size()) return mmio::load_le(iwram_, offset, W);
                break;
            }
            default: break;
        }
        return system_.bus().read<W>(address);
    }

    template <mmio::Width W>
    [[gnu::always_inline]] void write(std::uint32_t address, std::uint32_t value) {
        switch (address >> 24) {
            case 0x02:
                if (mmio::store_le(ewram_, address & ewram_mask, W, value)) return;
                break;
            case 0x03:
                if (mmio::store_le(iwram_, address & iwram_mask, W, value)) return;
                break;
            default: break;
        }
        system_.bus().write<W>(address, value);
    }

    dma::SystemBus system_;
    std::span<std::uint8_t> ewram_;
    std::span<std::uint8_t> iwram_;
    std::span<const std::uint8_t> rom_;
};

static_assert(cpu::Bus<CoreBus>);

}  // namespace zelvo::gba::core
