// General DMA inside the MDMAEN write and the HDMA init and line events. Both take their time from
// the S-CPU clock. HDMA has the higher priority: the events that fall due while a general DMA moves
// its bytes run between two bytes, and an HDMA init or line takes the general DMA away from the
// channels it claims.

#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes {

using mmio::dma::cycles_per_byte;
using mmio::dma::DmaChannel;
using mmio::dma::hdma_overhead;
using mmio::dma::transfer_modes;
using mmio::map::MappedKind;

void SnesMachine::dma_transfer_unit(std::uint16_t a_address, std::uint8_t a_bank, std::uint16_t b_address,
                                    bool b_to_a) {
    const mmio::map::Mapped a = decode(a_bank, a_address);
    if (b_address == 0x2180 && a.kind == MappedKind::Wram) {
        // WRAM to WMDATA cannot be driven on both buses at once: nothing moves. The other way the
        // destination sees an undriven bus, the last byte on it.
        if (b_to_a) write_mapped(a_address, a_bank, a, bus.open_bus);
    } else if (a.kind == MappedKind::Io) {
        // Of the register window the A bus reaches only $4210-$421F during DMA; elsewhere nothing
        // drives the bus and the destination sees the last byte on it.
        if (b_to_a) {
            (void)b_bus_read(b_address);
        } else if (a_address >= 0x4210 && a_address <= 0x421F) {
            b_bus_write(b_address, read_mapped(a_address, a_bank, a));
        } else {
            b_bus_write(b_address, bus.open_bus);
        }
    } else if (b_to_a) {
        write_mapped(a_address, a_bank, a, b_bus_read(b_address));
    } else {
        b_bus_write(b_address, read_mapped(a_address, a_bank, a));
    }
    bus.cpu_clock += cycles_per_byte;
}

void SnesMachine::general_dma(std::uint8_t enable) {
    dma.dma_enable = enable;
    // In the cycles before the transfer starts the data bus loses the written MDMAEN byte and
    // floats high; from then on it holds the last byte the DMA moved.
    bus.open_bus = 0xFF;
    for (unsigned n = 0; n < 8; ++n) {
        const auto bit = static_cast<std::uint8_t>(1u << n);
        // An HDMA event during an earlier channel's run may have cancelled this one.
        if ((dma.dma_enable & bit) == 0) continue;
        DmaChannel& ch = dma.channels[n];
        const auto& mode = transfer_modes[ch.mode()];
        const int step = ch.a_step();
        const bool b_to_a = ch.b_to_a();
        const std::uint8_t bank = ch.a_bank();
        unsigned k = 0;
        // The registers count as the bytes move (DAS 0 is 65536 bytes), so a cancelled channel
        // keeps the bytes left and the next address.
        do {
            const auto a = static_cast<std::uint16_t>(ch.a_address);
            const auto b = static_cast<std::uint16_t>(0x2100 | ((ch.b_address + mode.offsets[k]) & 0xFF));
            dma_transfer_unit(a, bank, b, b_to_a);
            ch.a_address = (ch.a_address & 0xFF0000) | static_cast<std::uint16_t>(a + step);
            ch.indirect_address = (ch.indirect_address & 0xFF0000) | ((ch.indirect_address - 1) & 0xFFFF);
            if (++k == mode.unit) k = 0;
            scheduler.now = bus.cpu_clock;
            if (scheduler.now >= scheduler.next_due) catch_up();
        } while ((ch.indirect_address & 0xFFFF) != 0 && (dma.dma_enable & bit) != 0);
        dma.dma_enable &= static_cast<std::uint8_t>(~bit);
    }
    dma.dma_enable = 0;
}

namespace {

// A table byte of HDMA: no access time, and the register window gives $FF without an access.
std::uint8_t hdma_table_byte(SnesMachine& core, std::uint8_t bank, std::uint16_t address) {
    const mmio::map::Mapped mapped = core.decode(bank, address);
    core.bus.cpu_clock += cycles_per_byte;
    if (mapped.kind == MappedKind::Io) return 0xFF;
    return core.read_mapped(address, bank, mapped);
}

}  // namespace

void SnesMachine::hdma_load(unsigned n) {
    DmaChannel& ch = dma.channels[n];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
    const std::uint8_t entry = hdma_table_byte(*this, ch.a_bank(), ch.table_address);
    ++ch.table_address;
    if (entry == 0) {
        dma.hdma_active &= static_cast<std::uint8_t>(~bit);
        dma.hdma_transfer &= static_cast<std::uint8_t>(~bit);
        dma.hdma_done |= bit;
        ch.line_counter = 0;
        return;
    }
    dma.hdma_transfer |= bit;
    ch.line_counter = entry;
    if (ch.indirect()) {
        const std::uint8_t low = hdma_table_byte(*this, ch.a_bank(), ch.table_address);
        const std::uint8_t high = hdma_table_byte(*this, ch.a_bank(), static_cast<std::uint16_t>(ch.table_address + 1));
        ch.indirect_address = (ch.indirect_address & 0xFF0000) | (static_cast<std::uint32_t>(high) << 8) | low;
        ch.table_address = static_cast<std::uint16_t>(ch.table_address + 2);
    }
}

void SnesMachine::hdma_init() {
    dma.dma_enable &= static_cast<std::uint8_t>(~dma.hdma_enable);
    dma.hdma_active = dma.hdma_enable;
    dma.hdma_done = 0;
    dma.hdma_transfer = 0;
    if (dma.hdma_enable == 0) return;
    const std::uint64_t start = bus.cpu_clock;
    bus.cpu_clock += hdma_overhead;
    for (unsigned n = 0; n < 8; ++n) {
        if (((dma.hdma_enable >> n) & 1) == 0) continue;
        DmaChannel& ch = dma.channels[n];
        ch.table_address = static_cast<std::uint16_t>(ch.a_address);
        ch.line_counter = 0;
        hdma_load(n);
    }
    scheduler.now += bus.cpu_clock - start;
}

void SnesMachine::hdma_line(std::uint64_t due) {
    if (scheduler.line_of(due) > 224) return;
    dma.hdma_active = static_cast<std::uint8_t>(dma.hdma_enable & ~dma.hdma_done);
    if (dma.hdma_active == 0) return;
    dma.dma_enable &= static_cast<std::uint8_t>(~dma.hdma_active);
    const std::uint64_t start = bus.cpu_clock;
    bus.cpu_clock += hdma_overhead;
    for (unsigned n = 0; n < 8; ++n) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
        if ((dma.hdma_active & bit) == 0 || (dma.hdma_transfer & bit) == 0) continue;
        DmaChannel& ch = dma.channels[n];
        const auto& mode = transfer_modes[ch.mode()];
        for (unsigned k = 0; k < mode.unit; ++k) {
            const auto b = static_cast<std::uint16_t>(0x2100 | ((ch.b_address + mode.offsets[k]) & 0xFF));
            if (ch.indirect()) {
                dma_transfer_unit(static_cast<std::uint16_t>(ch.indirect_address), ch.indirect_bank(), b, ch.b_to_a());
                ch.indirect_address = (ch.indirect_address & 0xFF0000) | ((ch.indirect_address + 1) & 0xFFFF);
            } else {
                dma_transfer_unit(static_cast<std::uint16_t>(ch.table_address + k), ch.a_bank(), b, ch.b_to_a());
            }
        }
        if (!ch.indirect()) ch.table_address = static_cast<std::uint16_t>(ch.table_address + mode.unit);
    }
    for (unsigned n = 0; n < 8; ++n) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
        if ((dma.hdma_active & bit) == 0) continue;
        DmaChannel& ch = dma.channels[n];
        --ch.line_counter;
        if (ch.line_counter & 0x7F) {
            bus.cpu_clock += cycles_per_byte;
            if (ch.line_counter & 0x80) {
                dma.hdma_transfer |= bit;
            } else {
                dma.hdma_transfer &= static_cast<std::uint8_t>(~bit);
            }
        } else {
            hdma_load(n);
        }
    }
    scheduler.now += bus.cpu_clock - start;
}

}  // namespace zelvo::snes
