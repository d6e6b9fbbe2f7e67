// The SA-1's registers on both sides, its arithmetic unit, its memory map for its own processor,
// the interrupt entry and the conversion of its instruction cycles to master cycles.

#include "zelvo/snes/sa1/sa1.hpp"

#include <fmt/format.h>

#include "zelvo/common/log.hpp"
#include "zelvo/snes/cpu/interpreter_impl.hpp"

// This bus gives no access times: `execute` returns a count of SA-1 cycles, and `step` and
// `catch_up` add the BW-RAM waits and turn the sum into master cycles.
ZELVO_SNES_CPU_INSTANTIATE_UNTIMED(zelvo::snes::sa1::Sa1Bus);

namespace zelvo::snes::sa1 {

namespace {

constinit log::Target log_target{"snes::sa1"};
// One limiter serves the four functions below, so a flood of one kind of message counts against
// the others too.
log::RateLimit unmapped_limit;

using mmio::map::Mapped;
using mmio::map::MappedKind;

[[gnu::noinline]] void log_unmapped_read(std::uint16_t address, std::uint8_t bank) {
    ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error,
                      "Read from unmapped address cpu=SA-1 addr={:02X}:{:04X}", bank, address);
}

[[gnu::noinline]] void log_unmapped_write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
    ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error,
                      "Write to unmapped address cpu=SA-1 addr={:02X}:{:04X} value={:02X}", bank, address, value);
}

[[gnu::noinline]] void log_unmapped_register_read(std::uint16_t address) {
    ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error,
                      "Read from unmapped I/O register cpu=SA-1 reg={:04X}", address);
}

[[gnu::noinline]] void log_unmapped_register_write(std::uint16_t address, std::uint8_t value) {
    ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error,
                      "Write to unmapped I/O register cpu=SA-1 reg={:04X} value={:02X}", address, value);
}

constexpr std::uint8_t lo(std::uint16_t v) noexcept { return static_cast<std::uint8_t>(v); }
constexpr std::uint8_t hi(std::uint16_t v) noexcept { return static_cast<std::uint8_t>(v >> 8); }
// Replaces one byte and keeps the other, so a 16-bit register can be written in either order:
// $1234 with low byte $AB becomes $12AB.
constexpr void set_lo(std::uint16_t& v, std::uint8_t b) noexcept { v = static_cast<std::uint16_t>((v & 0xFF00) | b); }
constexpr void set_hi(std::uint16_t& v, std::uint8_t b) noexcept {
    v = static_cast<std::uint16_t>((v & 0x00FF) | (b << 8));
}

// `k` runs from 0 to 4 over the 40-bit result. After a division, bytes 0-1 are the quotient and
// bytes 2-3 the remainder.
std::uint8_t mr_byte(const Arithmetic& a, unsigned k) noexcept { return static_cast<std::uint8_t>(a.mr >> (8 * k)); }

// The vector registers as the S-CPU writes them: $2203/$2204 CRV, $2205/$2206 CNV, $2207/$2208 CIV,
// each with the low byte at the odd address.
std::uint8_t vector_byte(const std::array<std::uint16_t, 3>& vectors, std::uint16_t address) noexcept {
    // The address must lie in $2203-$2208, since nothing here checks it. $2206 gives 3: index 1
    // (CNV), and the odd remainder picks the high byte.
    const unsigned rel = address - 0x2203u;
    const std::uint16_t v = vectors[rel >> 1];
    return (rel & 1) == 0 ? lo(v) : hi(v);
}

}  // namespace

void Sa1::power_on() noexcept {
    *this = Sa1{};
    // Has to follow the assignment, which would otherwise overwrite it. The assignment also
    // empties the ROM windows, so the next ROM fetch makes them again.
    cpu.power_on();
}

// Pending interrupts, vectors, I-RAM and the arithmetic unit keep their values. The clock jumps to
// the S-CPU's, so that the SA-1 does not run to make up the time before the reset.
void Sa1::reset_processor(std::uint16_t pc, std::uint64_t cpu_clock) noexcept {
    cpu.call_stack.clear();
    cpu.nmi_count = 0;
    cpu.irq_count = 0;
    cpu.regs = cpu::Registers{};
    cpu.regs.pc = pc;
    clock = cpu_clock;
    clock_remainder = 0;
}

// Bits 4 and 7 are requests and are not stored; bits 5 and 6 and the message nibble are. Writing
// $81 raises the IRQ and leaves `ccnt` at $01. Clearing the in-service flag lets a new request be
// taken even if the last one was never acknowledged.
void Sa1::write_ccnt(std::uint8_t value, std::uint64_t cpu_clock) noexcept {
    if (value & 0x10) {
        nmi_pending = true;
        nmi_in_service = false;
    }
    if (value & 0x80) {
        irq_pending = true;
        irq_in_service = false;
    }
    // Kept before `ccnt` is replaced, because the release from reset is found by comparing the old
    // bit 5 with the new one.
    const std::uint8_t previous = ccnt;
    ccnt = value & 0x6F;
    if (value & 0x20) {
        reset_processor(0, cpu_clock);
    } else if (previous & 0x20) {
        // Bit 5 going from 1 to 0 starts the processor at CRV, which is read at this moment and so
        // must be written beforehand. A write that changes just the wait bit resets nothing, and
        // the program goes on where it was.
        reset_processor(vectors[0], cpu_clock);
    }
}

// This is how the S-CPU acknowledges: dropping a flag also drops its part of `cpu_irq_line`. Bits
// written as 0 leave their flags as they are.
void Sa1::write_sic(std::uint8_t value) noexcept {
    if (value & 0x20) cdma_irq_to_cpu = false;
    if (value & 0x80) irq_to_cpu = false;
}

void Sa1::write_vector(std::uint16_t address, std::uint8_t value) noexcept {
    // Keeps the index below within the three vectors: the last address, $2208, gives 5 and so
    // index 2.
    if (address < 0x2203 || address > 0x2208) return;
    const unsigned rel = address - 0x2203u;
    std::uint16_t& v = vectors[rel >> 1];
    if ((rel & 1) == 0) {
        set_lo(v, value);
    } else {
        set_hi(v, value);
    }
}

bool Sa1::write_cpu_register(std::uint16_t address, std::uint8_t value, std::uint64_t cpu_clock) noexcept {
    switch (address) {
        case 0x2200: write_ccnt(value, cpu_clock); return true;
        case 0x2201: write_sie(value); return true;
        case 0x2202: write_sic(value); return true;
        case 0x2203:
        case 0x2204:
        case 0x2205:
        case 0x2206:
        case 0x2207:
        case 0x2208: write_vector(address, value); return true;
        case 0x2220:
        case 0x2221:
        case 0x2222:
        // The ROM windows need no notice of this: they hold a copy of the four bytes they were
        // made from, and the next ROM fetch sees the difference.
        case 0x2223: map.rom_banks[address - 0x2220u] = value & 0x87; return true;
        case 0x2224: map.bmaps = value & 0x1F; return true;
        case 0x2226: sbwe = value & 0x80; return true;
        case 0x2228: bwpa = value & 0x0F; return true;
        case 0x2229: siwp = value; return true;
        // The SA-1 side can write this register too, with the same mask; the later write stands.
        case 0x2231: cdma = value & 0x9F; return true;
        default: return false;
    }
}

std::uint8_t Sa1::peek_register(std::uint16_t address) const noexcept {
    switch (address) {
        case 0x2200: return ccnt;
        case 0x2201: return sie;
        case 0x2202:
        // These two addresses take acknowledge bits and store nothing, so there is no value to
        // show but 0.
        case 0x220B: return 0;
        case 0x2203:
        case 0x2204:
        case 0x2205:
        case 0x2206:
        case 0x2207:
        case 0x2208: return vector_byte(vectors, address);
        case 0x2209: return scnt;
        case 0x220A: return cie;
        case 0x220C: return lo(snv);
        case 0x220D: return hi(snv);
        case 0x220E: return lo(siv);
        case 0x220F: return hi(siv);
        case 0x2220:
        case 0x2221:
        case 0x2222:
        case 0x2223: return map.rom_banks[address - 0x2220u];
        case 0x2224: return map.bmaps;
        case 0x2225: return map.bmap;
        case 0x2226: return sbwe;
        case 0x2227: return cbwe;
        case 0x2228: return bwpa;
        case 0x2229: return siwp;
        case 0x222A: return ciwp;
        case 0x2231: return cdma;
        case 0x2250: return arithmetic.mcnt;
        case 0x2251: return lo(arithmetic.ma);
        case 0x2252: return hi(arithmetic.ma);
        case 0x2253: return lo(arithmetic.mb);
        case 0x2254: return hi(arithmetic.mb);
        case 0x2300: return read_sfr();
        case 0x2301: return read_cfr();
        case 0x2306:
        case 0x2307:
        case 0x2308:
        case 0x2309:
        case 0x230A: return mr_byte(arithmetic, address - 0x2306u);
        // The overflow flag is shown in bit 7, with the other bits 0.
        case 0x230B: return arithmetic.overflow ? 0x80 : 0x00;
        default: return 0xFF;
    }
}

std::uint8_t Sa1::read_sa1_register(std::uint16_t address) noexcept {
    switch (address) {
        case 0x2301:
        case 0x2306:
        case 0x2307:
        case 0x2308:
        case 0x2309:
        case 0x230A:
        case 0x230B: return peek_register(address);
        case 0x2209:
        case 0x220A:
        case 0x220B:
        case 0x220C:
        case 0x220D:
        case 0x220E:
        case 0x220F:
        case 0x2225:
        case 0x2227:
        case 0x222A:
        case 0x2231:
        case 0x2250:
        case 0x2251:
        case 0x2252:
        case 0x2253:
        case 0x2254: return 0xFF;  // write-only on this side
        // Registers that belong to the S-CPU's side, such as $2200 and $2300, end here as well and
        // are logged, unlike the write-only ones above, which give $FF silently.
        default: log_unmapped_register_read(address); return 0xFF;
    }
}

// Differs from `read_sa1_register` in two ways: write-only registers give their stored value
// instead of $FF, and nothing is logged. Its list of addresses must follow that function's two
// lists.
std::uint8_t Sa1::peek_sa1_register(std::uint16_t address) const noexcept {
    switch (address) {
        case 0x2209:
        case 0x220A:
        case 0x220B:
        case 0x220C:
        case 0x220D:
        case 0x220E:
        case 0x220F:
        case 0x2225:
        case 0x2227:
        case 0x222A:
        case 0x2231:
        case 0x2250:
        case 0x2251:
        case 0x2252:
        case 0x2253:
        case 0x2254:
        case 0x2301:
        case 0x2306:
        case 0x2307:
        case 0x2308:
        case 0x2309:
        case 0x230A:
        case 0x230B: return peek_register(address);
        default: return 0xFF;
    }
}

void Sa1::write_sa1_register(std::uint16_t address, std::uint8_t value) noexcept {
    switch (address) {
        case 0x2209:
            // Bit 7 can raise the request but not withdraw it; the S-CPU does that through
            // `write_sic`. The bit is left out of `scnt` because `read_sfr` takes it from
            // `irq_to_cpu`.
            if (value & 0x80) irq_to_cpu = true;
            scnt = value & 0x7F;
            return;
        case 0x220A: {
            // An enable going from 0 to 1 while its request is pending lets the request be taken
            // again.
            const std::uint8_t rising = static_cast<std::uint8_t>(value & ~cie);
            // `rising` needs the old CIE, so `cie` is replaced last. With `cie` at $10 and $90
            // written, just $80 rises: the IRQ may be taken again, while an NMI in service stays
            // so.
            if ((rising & 0x10) && nmi_pending) nmi_in_service = false;
            if ((rising & 0x20) && dma_irq_pending) dma_irq_in_service = false;
            if ((rising & 0x40) && timer_irq_pending) timer_irq_in_service = false;
            if ((rising & 0x80) && irq_pending) irq_in_service = false;
            cie = value & 0xF0;
            return;
        }
        case 0x220B:
            // An acknowledge ends the request but leaves the in-service flag alone; for the NMI
            // and the IRQ, `write_ccnt` clears that flag with the next request.
            if (value & 0x10) nmi_pending = false;
            if (value & 0x20) dma_irq_pending = false;
            if (value & 0x40) timer_irq_pending = false;
            if (value & 0x80) irq_pending = false;
            return;
        case 0x220C: set_lo(snv, value); return;
        case 0x220D: set_hi(snv, value); return;
        case 0x220E: set_lo(siv, value); return;
        case 0x220F: set_hi(siv, value); return;
        case 0x2225: map.bmap = value; return;
        case 0x2227: cbwe = value & 0x80; return;
        case 0x222A: ciwp = value; return;
        case 0x2231: cdma = value & 0x9F; return;
        case 0x2250:
            arithmetic.mcnt = value & 3;
            // Selecting the cumulative sum also empties the result, so each sum starts from 0.
            if (value & 2) arithmetic.mr = 0;
            return;
        case 0x2251: set_lo(arithmetic.ma, value); return;
        case 0x2252: set_hi(arithmetic.ma, value); return;
        case 0x2253: set_lo(arithmetic.mb, value); return;
        case 0x2254:
            set_hi(arithmetic.mb, value);
            // The high byte of MB starts the operation, so MA and the low byte of MB must be
            // written first.
            run_arithmetic();
            return;
        default: log_unmapped_register_write(address, value); return;
    }
}

// Clearing MB after each operation means its low byte must be written again unless it is 0. MA
// survives a multiplication or a sum and can be used with a new MB, but a division clears it.
void Sa1::run_arithmetic() noexcept {
    auto& a = arithmetic;
    const std::int64_t ma = static_cast<std::int16_t>(a.ma);
    const std::int64_t mb_signed = static_cast<std::int16_t>(a.mb);
    switch (a.mcnt) {
        case 0:
            // The cast to 32 bits comes before the widening, so a negative product does not fill
            // the top byte of MR: -1 times 2 gives $00FFFFFFFE.
            a.mr = static_cast<std::uint32_t>(ma * mb_signed);
            a.mb = 0;
            break;
        case 1: {
            const std::int64_t divisor = a.mb;  // unsigned
            if (divisor == 0) {
                a.mr = 0;
            } else {
                // C++ division rounds toward zero, but the remainder here must not be negative.
                // For -7 / 3, `%` gives -1, corrected to 2, and the quotient is (-7 - 2) / 3 = -3.
                std::int64_t r = ma % divisor;
                if (r < 0) r += divisor;
                const std::int64_t q = (ma - r) / divisor;
                // The quotient goes in bits 0-15 and the remainder in bits 16-31. The mask keeps
                // the sign bits of a negative quotient out of the remainder: -3 and 2 give
                // $0002FFFD.
                a.mr = (static_cast<std::uint64_t>(r) << 16) | (static_cast<std::uint64_t>(q) & 0xFFFF);
            }
            a.ma = 0;
            a.mb = 0;
            break;
        }
        // Modes 2 and 3 both land here, since `mcnt` holds two bits.
        default: {
            const std::int64_t s = static_cast<std::int64_t>(a.mr) + ma * mb_signed;
            // Bit 40 is what leaves the 40-bit result: $FFFFFFFFFF plus a product of 1 sets the
            // flag, and `mr` wraps to 0.
            a.overflow = ((static_cast<std::uint64_t>(s) >> 40) & 1) != 0;
            a.mr = static_cast<std::uint64_t>(s) & 0xFF'FFFF'FFFFull;
            a.mb = 0;
            break;
        }
    }
}

namespace {

// Side-effect-free reads of the SA-1 map; registers as the debugger (`debugger`) or as the SA-1's
// own side sees them stored.
std::uint8_t peek_memory(const Sa1& sa1, const cartridge::SnesCartridge& cart, std::uint16_t address, std::uint8_t bank,
                         bool debugger) noexcept {
    const Mapped m = mmio::map::sa1_view(cart, sa1.map, bank, address);
    switch (m.kind) {
        case MappedKind::Iram: return sa1.iram[m.offset];
        case MappedKind::ChipMemory: {
            // `ChipMemory` covers both ROM and BW-RAM. A ROM offset can be used as it is, while a
            // BW-RAM offset must first be reduced to the size of the save RAM; without save RAM
            // the byte reads as 0.
            if (!m.is_ram) return cart.rom[m.offset];
            std::uint32_t index = 0;
            return bw_ram_index(cart, m.offset, index) ? cart.sram[index] : 0;
        }
        case MappedKind::Io: {
            const auto reg = static_cast<std::uint16_t>(m.offset);
            return debugger ? sa1.peek_register(reg) : sa1.peek_sa1_register(reg);
        }
        default: return 0xFF;
    }
}

}  // namespace

std::uint8_t Sa1::peek(const cartridge::SnesCartridge& cart, std::uint16_t address, std::uint8_t bank) const noexcept {
    return peek_memory(*this, cart, address, bank, true);
}

std::uint8_t Sa1Bus::peek_mapped(std::uint16_t address, std::uint8_t bank) const noexcept {
    return peek_memory(sa1, cart, address, bank, false);
}

const std::uint8_t* Sa1Bus::rom_byte(std::uint16_t address, std::uint8_t bank) const noexcept {
    // The windows join a base and the low 15 address bits with an OR, which needs a power-of-two
    // ROM of at least 32 KiB. Other ROMs have the offset worked out on each fetch.
    if (!cart.rom_is_power_of_two || cart.rom.size() < 0x8000) {
        return &cart.rom[mmio::map::detail::sa1_rom_offset(cart, sa1.map, bank, address)];
    }
    // The windows are a mutable cache, so this const path, which peeks use too, may make them
    // again.
    Sa1RomWindows& w = sa1.rom_windows;
    for (unsigned b = 0; b < 256; ++b) {
        // `rom_or_iram` turns away banks with bit 6 set before it looks at the windows, so their
        // entries are never used.
        if ((b & 0x40) != 0) continue;
        // The offset of $8000 in the bank: with a mask of at least 15 bits the low 15 bits of an
        // address add to it unchanged.
        w.base[b] = mmio::map::detail::sa1_rom_offset(cart, sa1.map, static_cast<std::uint8_t>(b), 0x8000);
    }
    // These two values are what the fast path compares. They must be stored with the table, or it
    // would be made again on each fetch.
    w.registers = std::bit_cast<std::uint32_t>(sa1.map.rom_banks);
    w.rom = cart.rom.data();
    // With a base of $018000, address $9234 keeps $1234 of its own and gives $019234.
    return w.rom + (w.base[bank] | (address & 0x7FFFu));
}

std::uint8_t Sa1Bus::read_mapped(std::uint16_t address, std::uint8_t bank) {
    const Mapped m = mmio::map::sa1_view(cart, sa1.map, bank, address);
    switch (m.kind) {
        case MappedKind::Iram: return sa1.iram[m.offset];
        case MappedKind::ChipMemory: {
            if (!m.is_ram) return cart.rom[m.offset];
            // BW-RAM alone costs a wait here, and it does so even when the cartridge has no save
            // RAM.
            ++wait_cycles;
            std::uint32_t index = 0;
            return bw_ram_index(cart, m.offset, index) ? cart.sram[index] : 0;
        }
        case MappedKind::Io: return sa1.read_sa1_register(static_cast<std::uint16_t>(m.offset));
        default: break;
    }
    log_unmapped_read(address, bank);
    return 0xFF;
}

void Sa1Bus::write_mapped(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
    const Mapped m = mmio::map::sa1_view(cart, sa1.map, bank, address);
    switch (m.kind) {
        case MappedKind::Iram:
            // Each CIWP bit opens one 256-byte page of I-RAM: offset $0350 is in page 3 and needs
            // bit 3. The fast path in `write` applies the same rule, and the two must agree.
            if ((sa1.ciwp >> ((m.offset >> 8) & 7)) & 1) sa1.iram[m.offset] = value;
            return;
        case MappedKind::ChipMemory: {
            if (!m.is_ram) return;
            ++wait_cycles;
            // Without the enable, the first 256 << n bytes are protected: n = 4 covers offsets
            // below 4096. The test uses the offset before it is reduced, and a refused write has
            // already cost its wait.
            if ((sa1.cbwe & 0x80) == 0 && m.offset < (256u << (sa1.bwpa & 0x0F))) return;
            std::uint32_t index = 0;
            if (bw_ram_index(cart, m.offset, index)) cart.sram[index] = value;
            return;
        }
        case MappedKind::Io: sa1.write_sa1_register(static_cast<std::uint16_t>(m.offset), value); return;
        default: break;
    }
    log_unmapped_write(address, bank, value);
}

std::uint8_t cpu_read_chip(const Sa1& sa1, const cartridge::SnesCartridge& cart, bool is_ram, std::uint32_t offset,
                           std::uint16_t address, std::uint8_t bank) noexcept {
    if (is_ram) {
        std::uint32_t index = 0;
        return bw_ram_index(cart, offset, index) ? cart.sram[index] : 0;
    }
    // The override applies in banks $00 and $80, where the processor fetches its vectors. SCNT bit
    // 4 replaces the NMI vector and bit 6 the IRQ vector, each independent of the other; other
    // reads get the ROM byte.
    if ((bank & 0x7F) == 0x00) {
        if ((sa1.scnt & 0x10) && (address == 0xFFEA || address == 0xFFEB)) {
            return address == 0xFFEA ? lo(sa1.snv) : hi(sa1.snv);
        }
        if ((sa1.scnt & 0x40) && (address == 0xFFEE || address == 0xFFEF)) {
            return address == 0xFFEE ? lo(sa1.siv) : hi(sa1.siv);
        }
    }
    return cart.rom[offset];
}

void cpu_write_chip(const Sa1& sa1, cartridge::SnesCartridge& cart, bool is_ram, std::uint32_t offset,
                    std::uint8_t value) noexcept {
    if (!is_ram) return;
    // The protected size is shared with the SA-1, but the enable is not: SBWE opens BW-RAM to the
    // S-CPU, CBWE to the SA-1.
    if ((sa1.sbwe & 0x80) == 0 && offset < (256u << (sa1.bwpa & 0x0F))) return;
    std::uint32_t index = 0;
    if (bw_ram_index(cart, offset, index)) cart.sram[index] = value;
}

namespace {

// The in-service flag of the first maskable request in priority order (timer, DMA, then the
// S-CPU's IRQ) that is enabled and not yet taken; none when there is no such request.
template <class S>
auto maskable_request(S& sa1) noexcept -> decltype(&sa1.irq_in_service) {
    // The order of these tests is the priority. With CIE at $C0 and both requests pending, the
    // timer is returned first; once its flag is set, the next call returns the IRQ's. The template
    // lets const callers ask as well.
    if ((sa1.cie & 0x40) && sa1.timer_irq_pending && !sa1.timer_irq_in_service) return &sa1.timer_irq_in_service;
    if ((sa1.cie & 0x20) && sa1.dma_irq_pending && !sa1.dma_irq_in_service) return &sa1.dma_irq_in_service;
    if ((sa1.cie & 0x80) && sa1.irq_pending && !sa1.irq_in_service) return &sa1.irq_in_service;
    return nullptr;
}

bool nmi_request(const Sa1& sa1) noexcept { return (sa1.cie & 0x10) && sa1.nmi_pending && !sa1.nmi_in_service; }

}  // namespace

bool Sa1::masked_wake_due() const noexcept {
    const auto& r = cpu.regs;
    // These conditions mirror the path through `run_one` that ends WAI without an entry; a change
    // to either must be made in both.
    return r.run_state == cpu::RunState::WaitingForInterrupt && !nmi_request(*this) && (r.p & cpu::flag::I) != 0 &&
           maskable_request(*this) != nullptr;
}

namespace {

// The step's interrupt entry or instruction on `bus`: its cycles before BW-RAM waits, or 0 when
// waiting with nothing to wake it.
[[gnu::always_inline]] inline unsigned run_one(Sa1& s, Sa1Bus& bus) {
    auto& r = s.cpu.regs;
    // Requests are rare between instructions, and none is taken while CIE enables none: one test
    // of each passes them by.
    if ((s.cie & 0xF0) == 0 || (s.nmi_pending | s.timer_irq_pending | s.dma_irq_pending | s.irq_pending) == 0)
        [[likely]] {
        if (r.run_state == cpu::RunState::Running) [[likely]]
            return s.cpu.execute(bus);
        if (r.run_state == cpu::RunState::Stopped) return 1;
        return 0;  // WAI with nothing to end it
    }
    const bool i_clear = (r.p & cpu::flag::I) == 0;
    const auto enter = [&](std::uint16_t handler) {
        r.run_state = cpu::RunState::Running;
        s.cpu.interrupt_to(bus, handler);
        // Native mode takes one cycle more because the 65C816 also pushes the program bank.
        return r.emulation ? 7u : 8u;
    };
    // The NMI is tested first and so wins over a maskable request pending at the same time.
    if (nmi_request(s)) {
        s.nmi_in_service = true;
        return enter(s.vectors[1]);
    }
    if (bool* in_service = i_clear ? maskable_request(s) : nullptr) {
        *in_service = true;
        // The timer, DMA and S-CPU requests share CIV; a handler tells them apart by reading CFR.
        return enter(s.vectors[2]);
    }
    switch (r.run_state) {
        case cpu::RunState::WaitingForInterrupt:
            // A masked request still ends WAI; the instruction after it runs.
            if (maskable_request(s) == nullptr) return 0;
            r.run_state = cpu::RunState::Running;
            return s.cpu.execute(bus);
        case cpu::RunState::Stopped: return 1;
        case cpu::RunState::Running: break;
    }
    return s.cpu.execute(bus);
}

}  // namespace

bool Sa1::step(cartridge::SnesCartridge& cart, std::uint64_t master_hz) {
    Sa1Bus bus{*this, cart};
    const unsigned cycles = run_one(*this, bus);
    if (cycles == 0) return false;
    // Counts in 1/10738635ths of a master cycle. With `master_hz` at 21477270, twice `sa1_hz`,
    // three cycles and one wait advance the clock by 8. The remainder is carried to the next step,
    // so rounding does not build up.
    const std::uint64_t t = static_cast<std::uint64_t>(cycles + bus.wait_cycles) * master_hz + clock_remainder;
    clock += t / sa1_hz;
    clock_remainder = t % sa1_hz;
    return true;
}

bool Sa1::catch_up(cartridge::SnesCartridge& cart, std::uint64_t master_clock, std::uint64_t master_hz, bool irq_line) {
    if (held()) {
        // Following the clock while held means that no backlog of cycles is run when the hold
        // ends.
        clock = master_clock;
        return irq_line;
    }
    // The last instruction of an earlier call may have run past this point. The line is still
    // worked out afresh, since registers may have changed since then.
    if (clock >= master_clock) return cpu_irq_line();
    // Time is kept in 1/10738635ths of a master cycle from `clock` on: the clock is behind the
    // master clock while that count is below the gap times 10738635, so the steps add without a
    // division each, and the clock moves by the whole cycles of their sum at the end.
    Sa1Bus bus{*this, cart};
    // A gap of 10 master cycles gives 107386350; at 21477270 per SA-1 cycle, five cycles reach it.
    const std::uint64_t limit = (master_clock - clock) * sa1_hz;
    std::uint64_t elapsed = clock_remainder;
    bool waiting = false;
    while (elapsed < limit) {
        // The bus outlives the turn of the loop, so the waits of the last instruction must be
        // cleared or they would be charged again.
        bus.wait_cycles = 0;
        const unsigned cycles = run_one(*this, bus);
        if (cycles == 0) {
            // Nothing inside the loop can raise a request while the processor waits, so the rest
            // of the gap is skipped at once.
            waiting = true;
            break;
        }
        elapsed += static_cast<std::uint64_t>(cycles + bus.wait_cycles) * master_hz;
    }
    clock_remainder = elapsed % sa1_hz;
    // An instruction that crosses the limit leaves the clock ahead of `master_clock`, and the next
    // call runs that much less. A waiting processor lands exactly on it.
    clock = waiting ? master_clock : clock + elapsed / sa1_hz;
    return cpu_irq_line();
}

}  // namespace zelvo::snes::sa1
