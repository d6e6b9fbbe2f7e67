// The GSU's register block as the S-CPU sees it at $3000-$34FF: the 64-byte register file
// repeated through $3000-$30FF and $3300-$34FF, and the cache port at $3100-$32FF.

#include "zelvo/snes/superfx/superfx.hpp"

#include <algorithm>

namespace zelvo::snes::superfx {

namespace {

// Decides what the S-CPU gets from the cartridge while the GSU shares it, and turns register
// writes into GSU state changes. The chip accessors test GO together with RON or RAN on each
// access, so bus ownership needs no flag of its own. Reads go through the side-effect-free
// read_register, to which read_io adds the interrupt acknowledgement. Writes may also start, stop
// or resume the GSU, whose instructions then run from slices queued on the scheduler.
constexpr bool is_cache_port(std::uint16_t address) noexcept { return address >= 0x3100 && address < 0x3300; }

// What a running GSU that owns the ROM leaves on the S-CPU's bus.
constexpr std::uint8_t rom_bus_byte(std::uint16_t address) noexcept {
    // Read as little-endian vectors, the pattern sends native NMI at $FFEA to $0108 and IRQ at
    // $FFEE to $010C, so handlers can sit in work RAM while the ROM is away.
    if (address & 1) return 0x01;
    switch (address & 0x0F) {
        case 0x4: return 0x04;
        case 0xA: return 0x08;
        case 0xE: return 0x0C;
        default: return 0x00;
    }
}

}  // namespace

std::uint8_t cpu_read_chip(const SuperFx& fx, const cartridge::SnesCartridge& cart, bool is_ram, std::uint32_t offset,
                           std::uint16_t address) noexcept {
    // A stopped GSU blocks nothing, even with RAN set. The offset indexes the buffer unmasked, so
    // the caller must pass one already in range.
    if (is_ram) return fx.go() && fx.ran() ? 0xFF : cart.sram[offset];
    return fx.go() && fx.ron() ? rom_bus_byte(address) : cart.rom[offset];
}

void cpu_write_chip(const SuperFx& fx, cartridge::SnesCartridge& cart, bool is_ram, std::uint32_t offset,
                    std::uint8_t value) noexcept {
    if (!is_ram || (fx.go() && fx.ran())) return;
    cart.sram[offset] = value;
}

std::uint8_t SuperFx::read_register(std::uint16_t address) const noexcept {
    // The port is relative to CBR and wraps at 512 bytes: $32FF with CBR $0010 reads cache[$00F].
    if (is_cache_port(address)) return cache[((address - 0x3100u) + cbr) & 0x1FF];
    const unsigned off = address & 0x3F;
    if (off < 0x20) {
        const std::uint16_t v = r[off >> 1];
        return static_cast<std::uint8_t>((off & 1) ? v >> 8 : v);
    }
    switch (off & 0x0F) {
        case 0x0: return static_cast<std::uint8_t>(sfr);
        case 0x1: return static_cast<std::uint8_t>(sfr >> 8);
        case 0x4: return pbr;
        case 0x6: return rombr;
        case 0xB: return version;
        case 0xC: return rambr;
        case 0xE: return static_cast<std::uint8_t>(cbr);
        case 0xF: return static_cast<std::uint8_t>(cbr >> 8);
        default: return 0;
    }
}

std::uint8_t SuperFx::read_io(std::uint16_t address, bool& coprocessor_irq) noexcept {
    // Sampled before the acknowledgement below, so the caller still sees the IRQ bit that was
    // pending.
    const std::uint8_t v = read_register(address);
    // Reading SFR's high byte acknowledges the interrupt of STOP.
    if (!is_cache_port(address) && (address & 0x3F) >= 0x20 && (address & 0x0F) == 0x1) {
        sfr &= static_cast<std::uint16_t>(~sfr_bit::irq);
        coprocessor_irq = false;
    }
    return v;
}

void SuperFx::write_io(cartridge::SnesCartridge& cart, scheduler::Scheduler& scheduler, std::uint16_t address,
                       std::uint8_t value) {
    if (is_cache_port(address)) {
        const unsigned at = (address - 0x3100u) + cbr;
        const unsigned i = at & 0x1FF;
        cache[i] = value;
        // A line counts as loaded once its last byte is written.
        if ((at & 0x0F) == 0x0F) cache_valid |= 1u << (i >> 4);
        return;
    }
    const unsigned off = address & 0x3F;
    if (off < 0x20) {
        if ((off & 1) == 0) {
            write_latch = value;
            return;
        }
        const unsigned n = off >> 1;
        // R0-R15 share one latch, so no other even write may come between the two halves: $34 at
        // $3002, then $12 at $3003, gives R1 = $1234.
        r[n] = static_cast<std::uint16_t>((value << 8) | write_latch);
        if (n == 15) {
            start(scheduler);
        } else if (n == 14) {
            rom_buffer_wait = static_cast<std::uint8_t>(6 - (clsr & 1));
            sfr |= sfr_bit::r;
            // A stopped GSU completes the fetch before the S-CPU goes on.
            if (!go()) tick(cart, std::max(rom_buffer_wait, ram_write_wait));
        }
        return;
    }
    switch (off & 0x0F) {
        case 0x0:
            // Only bits 1-4, the Z, CY, S and OV flags, come from the value; a pending IRQ bit
            // survives.
            sfr = static_cast<std::uint16_t>((sfr & ~0x1Eu) | (value & 0x1Eu));
            if (value & 0x20) {
                start(scheduler);
            } else {
                sfr &= static_cast<std::uint16_t>(~sfr_bit::go);
                cbr = 0;
                cache_valid = 0;
            }
            return;
        case 0x3: bramr = value & 1; return;
        case 0x4:
            // Cache lines carry no bank number, so those filled from the old bank must be dropped.
            pbr = value & 0x7F;
            cache_valid = 0;
            return;
        case 0x7: cfgr = value; return;
        case 0x8: scbr = value; return;
        case 0x9: clsr = value; return;
        case 0xA:
            scmr = value;
            if (ron()) rom_halt = false;
            if (ran()) ram_halt = false;
            // Handing back one bus may leave the GSU halted on the other, and a slice already
            // pending must not be doubled.
            if (go() && !halted() && !slice_scheduled) {
                slice_scheduled = true;
                scheduler.schedule_once(scheduler::SnesEventKind::SuperFxSlice, scheduler.now + 1);
            }
            return;
        default: return;  // read-only or unused
    }
}

}  // namespace zelvo::snes::superfx
