#pragma once
// The machine as the ARM7TDMI's step sees it: the GBA bus for accesses and the access hook, the
// DMA unit whose pending transfers a step runs instead of an instruction, the interrupt line from
// IME, IE and IF, and the event clock. A thin view over state the core owns.

#include <cstdint>

#include "zelvo/gba/cpu/bus.hpp"
#include "zelvo/gba/dma/dma.hpp"
#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/interrupts.hpp"

namespace zelvo::gba::dma {

class SystemBus {
public:
    SystemBus(mmio::GbaBus& bus, DmaUnit& dma, std::uint32_t& ime, std::uint16_t& ie, std::uint16_t& interrupt_flags,
              std::uint64_t& cycles) noexcept
        : bus_(bus), dma_(dma), ime_(ime), ie_(ie), flags_(interrupt_flags), cycles_(cycles) {}

    std::uint32_t read8(std::uint32_t address) { return bus_.read8(address); }
    std::uint32_t read16(std::uint32_t address) { return bus_.read16(address); }
    std::uint32_t read32(std::uint32_t address) { return bus_.read32(address); }
    void write8(std::uint32_t address, std::uint32_t value) { bus_.write8(address, value); }
    void write16(std::uint32_t address, std::uint32_t value) { bus_.write16(address, value); }
    void write32(std::uint32_t address, std::uint32_t value) { bus_.write32(address, value); }

    void record_access(std::uint32_t address, std::uint32_t value, cpu::AccessWidth width, cpu::AccessKind kind) {
        // The width and kind codes are the bus's own (0/1/2 and 1/2).
        bus_.record_access(address, value, static_cast<mmio::Width>(width), static_cast<mmio::AccessKind>(kind));
    }

    bool dma_active() const noexcept { return dma_.any_active(); }
    std::uint64_t run_dma() { return dma_.run_active(bus_, flags_); }
    bool irq_requested() const noexcept { return mmio::irq_requested(ime_, ie_, flags_); }
    void add_cycles(std::uint64_t cycles) noexcept { cycles_ += cycles; }

    mmio::GbaBus& bus() noexcept { return bus_; }
    const mmio::GbaBus& bus() const noexcept { return bus_; }

private:
    mmio::GbaBus& bus_;
    DmaUnit& dma_;
    std::uint32_t& ime_;
    std::uint16_t& ie_;
    std::uint16_t& flags_;
    std::uint64_t& cycles_;
};

static_assert(cpu::Bus<SystemBus>);

}  // namespace zelvo::gba::dma
