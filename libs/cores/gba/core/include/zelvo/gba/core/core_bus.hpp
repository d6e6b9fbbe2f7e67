#pragma once
// The bus the core's processor steps run on: the system bus of the DMA unit (DMA, the interrupt
// line, the clock and the access hook), with the processor's reads of the GamePak ROM and its
// reads and writes of EWRAM and IWRAM served straight from the memories. Those are the accesses
// nearly every instruction makes (its fetch, most of its data), and the handlers behind the bus
// do exactly the same for them; every other address, and any access that would run past a
// memory's end, goes through the bus. A write to the I/O block tells the processor's run loop to
// stop after the step (a DMA start or an interrupt register may have changed).

#include <algorithm>
#include <cstdint>
#include <span>

#include "zelvo/gba/cpu/arm7.hpp"
#include "zelvo/gba/cpu/bus.hpp"
#include "zelvo/gba/dma/system_bus.hpp"
#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/memory.hpp"

namespace zelvo::gba::core {

class CoreBus {
public:
    CoreBus(dma::SystemBus system, std::span<std::uint8_t> ewram, std::span<std::uint8_t> iwram,
            std::span<const std::uint8_t> rom, std::uint32_t& run_flags) noexcept
        : system_(system),
          tracker_(system_.bus().access_tracker),
          ewram_(ewram),
          iwram_(iwram),
          rom_(rom),
          run_flags_(run_flags) {}

    std::uint32_t read8(std::uint32_t address) { return read<mmio::Width::byte>(address); }
    std::uint32_t read16(std::uint32_t address) { return read<mmio::Width::halfword>(address); }
    std::uint32_t read32(std::uint32_t address) { return read<mmio::Width::word>(address); }
    void write8(std::uint32_t address, std::uint32_t value) { write<mmio::Width::byte>(address, value & 0xFFu); }
    void write16(std::uint32_t address, std::uint32_t value) { write<mmio::Width::halfword>(address, value & 0xFFFFu); }
    void write32(std::uint32_t address, std::uint32_t value) { write<mmio::Width::word>(address, value); }

    void record_access(std::uint32_t address, std::uint32_t value, cpu::AccessWidth width, cpu::AccessKind kind) {
        system_.record_access(address, value, width, kind);
        // While a run watches, the per-step list holds watched accesses only: one there ends the
        // processor's run loop after this step, for the run to show it to its breakpoints.
        if (!tracker_.watch.empty() && !tracker_.step_accesses.empty()) [[unlikely]]
            run_flags_ |= cpu::Arm7::run_yield;
    }
    // The memory a fetch at `address` reads straight: the GamePak ROM window, the EWRAM or IWRAM
    // mirror, or the BIOS image holding it, exactly as `read` serves those addresses.
    cpu::CodeWindow code_window(std::uint32_t address) const noexcept {
        const std::uint32_t block = address >> 24;
        if (block - 0x08u < 6u) {
            const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(rom_.size(), rom_window_mask + 1));
            return {rom_.data(), address & ~rom_window_mask, size & ~3u};
        }
        switch (block) {
            case 0x00:
                if (address < system_.bus().bios().size()) {
                    const auto bios = system_.bus().bios();
                    return {bios.data(), 0, static_cast<std::uint32_t>(bios.size()) & ~3u};
                }
                break;
            case 0x02: return {ewram_.data(), address & ~ewram_mask, ewram_mask + 1};
            case 0x03: return {iwram_.data(), address & ~iwram_mask, iwram_mask + 1};
            default: break;
        }
        return {};
    }

    // Host pointers for the processor's data accesses of the same memories, while the access
    // hook has nothing to record. A run of words that leaves its memory (or a mirror) is null.
    const std::uint8_t* direct_read(std::uint32_t address, std::uint32_t size) const noexcept {
        if (tracker_.active()) [[unlikely]] {
            if (!tracker_.unrecorded(address, size, mmio::AccessKind::read)) return nullptr;
        }
        return plain(address, size);
    }
    std::uint8_t* direct_write(std::uint32_t address, std::uint32_t size) noexcept {
        if (tracker_.active()) [[unlikely]] {
            if (!tracker_.unrecorded(address, size, mmio::AccessKind::write)) return nullptr;
        }
        return writable(address, size);
    }

    bool dma_active() const noexcept { return system_.dma_active(); }
    std::uint64_t run_dma() { return system_.run_dma(); }
    bool irq_requested() const noexcept { return system_.irq_requested(); }
    void add_cycles(std::uint64_t cycles) noexcept { system_.add_cycles(cycles); }

private:
    static constexpr std::uint32_t ewram_mask = mmio::GbaBus::ewram_size - 1;
    static constexpr std::uint32_t iwram_mask = mmio::GbaBus::iwram_size - 1;
    static constexpr std::uint32_t rom_window_mask = 0x01FFFFFF;

    // The host bytes of an access to EWRAM or IWRAM (each mirrored over its block), or null where
    // it reaches anything else or runs past its memory's end.
    std::uint8_t* writable(std::uint32_t address, std::uint32_t size) const noexcept {
        auto fits = [size](std::span<std::uint8_t> memory, std::uint32_t offset) -> std::uint8_t* {
            return offset + size <= memory.size() ? memory.data() + offset : nullptr;
        };
        switch (address >> 24) {
            case 0x02: return fits(ewram_, address & ewram_mask);
            case 0x03: return fits(iwram_, address & iwram_mask);
            default: return nullptr;
        }
    }
    // The same with the GamePak ROM windows, checked first: every fetch of a cartridge program.
    const std::uint8_t* plain(std::uint32_t address, std::uint32_t size) const noexcept {
        if ((address >> 24) - 0x08u < 6u) [[likely]] {
            const std::uint32_t offset = address & rom_window_mask;
            return offset + size <= rom_.size() ? rom_.data() + offset : nullptr;
        }
        return writable(address, size);
    }

    // Inlined into the processor's step: these are its fetches and most of its data accesses.
    template <mmio::Width W>
    [[gnu::always_inline]] std::uint32_t read(std::uint32_t address) {
        constexpr unsigned size = mmio::width_bytes(W);
        if (const std::uint8_t* p = plain(address, size)) return mmio::load_le(std::span(p, size), 0, W);
        return system_.bus().read<W>(address);  // past the ROM's end too, which reads 0 there
    }

    template <mmio::Width W>
    [[gnu::always_inline]] void write(std::uint32_t address, std::uint32_t value) {
        constexpr unsigned size = mmio::width_bytes(W);
        if (std::uint8_t* p = writable(address, size)) {
            mmio::store_le(std::span(p, size), 0, W, value);
            return;
        }
        if ((address >> 24) == 0x04) run_flags_ |= cpu::Arm7::run_yield;
        system_.bus().write<W>(address, value);
    }

    dma::SystemBus system_;
    const mmio::AccessTracker& tracker_;
    std::span<std::uint8_t> ewram_;
    std::span<std::uint8_t> iwram_;
    std::span<const std::uint8_t> rom_;
    std::uint32_t& run_flags_;
};

static_assert(cpu::Bus<CoreBus> && cpu::HasCodeWindow<CoreBus> && cpu::HasDirectAccess<CoreBus>);

}  // namespace zelvo::gba::core
