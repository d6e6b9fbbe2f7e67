// The register window's device list and the handlers of the S-CPU's own registers.

#include "zelvo/snes/machine/io_devices.hpp"

#include <array>

#include "zelvo/snes/machine/machine.hpp"
#include "zelvo/snes/mmio/joypad.hpp"
#include "zelvo/snes/mmio/wram.hpp"

namespace zelvo::snes::machine {

namespace {

namespace io = mmio::device::io;
using mmio::device::IoDevice;
using mmio::device::IoHandler;

// Reads that nothing drives give the last byte on the data bus (open bus); an address no device
// claims still leaves the unmapped-register record.
std::uint8_t open_bus_read(SnesMachine& core, std::uint16_t address) {
    (void)io::unmapped_read(core, address);
    // The value comes from the bus latch; the result of unmapped_read is dropped because that call
    // is made for its record alone.
    return core.bus.open_bus;
}
// Write-only registers: the same byte without a record.
std::uint8_t silent_open_bus(SnesMachine& core, std::uint16_t) { return core.bus.open_bus; }
// Fallback for the whole table: build_io_table sets it before it installs a device, so an address
// that no device claims ends up here.
constexpr IoHandler machine_defaults{open_bus_read, io::unmapped_write, io::unmapped_peek};

// PPU $2100-$213F: a register without the access's direction takes the unmapped default.
std::uint8_t ppu_read(SnesMachine& core, std::uint16_t address) {
    // An empty result means the PPU has no readable register at this address, and the read then
    // counts as unmapped. A register that reads as zero still returns a value and does not fall
    // through.
    if (auto value = core.ppu->read(address, core.ppu_context())) return *value;
    return open_bus_read(core, address);
}
void ppu_write(SnesMachine& core, std::uint16_t address, std::uint8_t value) {
    // The PPU reports with its result whether it took the write; a refused one, such as a write to
    // a read-only register, leaves the unmapped record.
    if (!core.ppu->write(address, value, core.ppu_context())) io::unmapped_write(core, address, value);
}
std::uint8_t ppu_peek(SnesMachine& core, std::uint16_t address) { return core.ppu->peek(address, core.ppu_context()); }
constexpr IoHandler ppu_handler{ppu_read, ppu_write, ppu_peek};
// SLHV: the read latches the counters, and the PPU drives no byte for it.
constexpr IoHandler slhv_handler{[](SnesMachine& core, std::uint16_t address) {
                                     (void)core.ppu->read(address, core.ppu_context());
                                     // The PPU read above is made for its latching effect. Its
                                     // result is dropped, so the reader gets the byte already on
                                     // the bus and no unmapped record is left.
                                     return core.bus.open_bus;
                                 },
                                 ppu_write, ppu_peek};

// APUIO0-3; not mirrored above $2143.
constexpr IoHandler apu_ports{
    [](SnesMachine& core, std::uint16_t address) {
        // The low two address bits are the port number: $2142 & 3 is 2. This holds because the
        // table installs the handler for $2140-$2143, where the range starts on a multiple of
        // four.
        return core.apu.cpu_read_port(static_cast<std::uint8_t>(address & 3));
    },
    [](SnesMachine& core, std::uint16_t address, std::uint8_t value) {
        core.apu.cpu_write_port(static_cast<std::uint8_t>(address & 3), value);
    },
    [](SnesMachine& core, std::uint16_t address) {
        // Debugger views come through the peek entry, kept apart from cpu_read_port so that
        // looking at a port is not a processor access.
        return core.apu.cpu_peek_port(static_cast<std::uint8_t>(address & 3));
    },
};

// A read or write of the port moves the WRAM address on by one, while the peek leaves it where it
// is. Using read_port for a peek would make a debugger view shift the program's next access.
constexpr IoHandler wmdata{
    [](SnesMachine& core, std::uint16_t) { return mmio::wram::read_port(core.bus); },
    [](SnesMachine& core, std::uint16_t, std::uint8_t value) { mmio::wram::write_port(core.bus, value); },
    [](SnesMachine& core, std::uint16_t) { return mmio::wram::peek_port(core.bus); },
};
constexpr IoHandler wmadd{
    silent_open_bus,
    [](SnesMachine& core, std::uint16_t address, std::uint8_t value) {
        // The subtraction turns the address into a byte index: $2181 gives 0 for the low byte,
        // $2182 gives 1 and $2183 gives 2 for the top of the WRAM address.
        mmio::wram::write_address(core.bus, address - 0x2181u, value);
    },
    [](SnesMachine& core, std::uint16_t address) { return mmio::wram::peek_address(core.bus, address - 0x2181u); },
};

// $4200-$420D are write-only: reads give the data bus, peeks the stored byte.
std::uint8_t nmitimen_peek(SnesMachine& core, std::uint16_t) { return core.io.nmitimen; }
// The write goes through write_nmitimen instead of a plain store, so the I/O state can act on the
// change as well as keep the byte that the peek shows.
constexpr IoHandler nmitimen{
    silent_open_bus, [](SnesMachine& core, std::uint16_t, std::uint8_t value) { core.io.write_nmitimen(value); },
    nmitimen_peek};

constexpr IoHandler wrio{
    open_bus_read,
    [](SnesMachine& core, std::uint16_t, std::uint8_t value) {
        // The old value has to be taken before the store, since the latch depends on the change
        // and not on the level: $FF to $7F latches, but a following $7F to $00 does not.
        const std::uint8_t old = core.bus.wrio;
        core.bus.wrio = value;
        // The PPU's counters latch on the falling edge of the I/O port's bit 7.
        if ((old & 0x80) && !(value & 0x80)) core.ppu->latch_counters(core.ppu_context());
    },
    [](SnesMachine& core, std::uint16_t) { return core.bus.wrio; },
};

void arithmetic_write(SnesMachine& core, std::uint16_t address, std::uint8_t value) {
    // Operands are gathered byte by byte, and the calculation belongs to the last register of each
    // group: $4203 for a product, $4206 for a quotient. A program must therefore write $4202, or
    // $4204 and $4205, first.
    auto& io_state = core.io;
    switch (address) {
        case 0x4202: io_state.multiplicand = value; break;
        case 0x4203: io_state.write_multiplier(value); break;
        // One half of the dividend is replaced and the other kept, so the two writes may come in
        // either order: $34 here and $12 at $4205 make $1234.
        case 0x4204: io_state.dividend = static_cast<std::uint16_t>((io_state.dividend & 0xFF00) | value); break;
        case 0x4205: io_state.dividend = static_cast<std::uint16_t>((io_state.dividend & 0x00FF) | (value << 8)); break;
        // The table installs this handler for $4202-$4206, so the default case is $4206, the
        // divisor. Installing it for a wider range would turn the extra addresses into divisor
        // writes.
        default: io_state.write_divisor(value); break;
    }
}
// Peeks of these write-only inputs give a fixed $FF and leave no record, whereas a real read gives
// the data bus and does leave one.
constexpr IoHandler arithmetic_inputs{open_bus_read, arithmetic_write, io::silent_ff};

std::uint8_t arithmetic_result(SnesMachine& core, std::uint16_t address) {
    // $4214 and $4215 show the quotient, $4216 and $4217 the product. A division leaves its
    // remainder in the product word, so a program reads it at $4216 too.
    const std::uint16_t word = address < 0x4216 ? core.io.quotient : core.io.product;
    // The odd address gives the high byte: 12 * 34 = 408 = $0198 reads as $98 at $4216 and $01 at
    // $4217.
    return static_cast<std::uint8_t>((address & 1) ? word >> 8 : word);
}
// Reading a result changes nothing, so the same function serves as read and peek.
constexpr IoHandler arithmetic_results{arithmetic_result, io::unmapped_write, arithmetic_result};

std::uint8_t timer_peek(SnesMachine& core, std::uint16_t address) {
    // $4207 and $4208 belong to the horizontal time, $4209 and $420A to the vertical one.
    const std::uint16_t word = address < 0x4209 ? core.io.htime : core.io.vtime;
    // The pairs start at an odd address, so here the odd address is the low byte, the reverse of
    // the arithmetic results.
    return static_cast<std::uint8_t>((address & 1) ? word : word >> 8);
}
void timer_write(SnesMachine& core, std::uint16_t address, std::uint8_t value) {
    // A reference into the I/O state: the merge below changes the stored time directly, before the
    // interrupt is planned anew from it.
    std::uint16_t& word = address < 0x4209 ? core.io.htime : core.io.vtime;
    if (address & 1) {
        word = static_cast<std::uint16_t>((word & 0x100) | value);
    } else {
        // The times have nine bits, so bit 0 of the high byte is all that is kept. With $0FF
        // stored, a write of $01 gives $1FF = 511, which lies past the last usable position 339
        // and makes rearm_hv_irq schedule nothing.
        word = static_cast<std::uint16_t>((word & 0x0FF) | ((value & 1) << 8));
    }
    // The check event at the line's start has already used the old time. This call lets a new
    // position still ahead in the current line fire; one already passed is not scheduled. It runs
    // after either byte, so a half-written time counts as well.
    core.rearm_hv_irq();
}
constexpr IoHandler timer_registers{open_bus_read, timer_write, timer_peek};

std::uint8_t memsel_peek(SnesMachine& core, std::uint16_t) { return core.bus.fast_rom ? 1 : 0; }
// Bit 0 alone is kept, as a flag that the bus uses for its access times: with it set, ROM in banks
// from $80 costs 6 master cycles instead of 8.
constexpr IoHandler memsel{
    silent_open_bus, [](SnesMachine& core, std::uint16_t, std::uint8_t value) { core.bus.fast_rom = (value & 1) != 0; },
    memsel_peek};

// The bits a register does not drive read from the data bus.
std::uint8_t with_open_bus(const SnesMachine& core, std::uint8_t value, std::uint8_t undriven) {
    // A set bit in the mask means the bit comes from the bus. With value $80, mask $7F and $5A on
    // the bus the result is $80 | $5A = $DA.
    return static_cast<std::uint8_t>((value & ~undriven) | (core.bus.open_bus & undriven));
}

// RDNMI bits 4-6, TIMEUP bits 0-6 and HVBJOY bits 1-5 are not driven.
constexpr IoHandler rdnmi{
    [](SnesMachine& core, std::uint16_t) { return with_open_bus(core, core.io.read_rdnmi(), 0x70); }, io::silent_ignore,
    [](SnesMachine& core, std::uint16_t) { return core.io.rdnmi; }};

// The peek builds its byte from irq_flag and stays away from read_timeup, so a debugger view
// cannot acknowledge an interrupt the program has yet to see.
constexpr IoHandler timeup{
    [](SnesMachine& core, std::uint16_t) { return with_open_bus(core, core.io.read_timeup(), 0x7F); },
    io::silent_ignore, [](SnesMachine& core, std::uint16_t) { return std::uint8_t(core.io.irq_flag ? 0x80 : 0x00); }};

std::uint8_t hvbjoy_peek(SnesMachine& core, std::uint16_t) {
    // Nothing is stored for this register: its bits are worked out from the position of the
    // current time in the frame, so the read can use the peek and then fill the undriven bits from
    // the bus.
    return mmio::hvbjoy(core.scheduler.now, core.scheduler.cycles_per_frame);
}
constexpr IoHandler hvbjoy{
    [](SnesMachine& core, std::uint16_t address) { return with_open_bus(core, hvbjoy_peek(core, address), 0x3E); },
    io::silent_ignore, hvbjoy_peek};

// The input port gives back the byte last written to $4201, as no outside device pulls a line low
// here.
std::uint8_t rdio_read(SnesMachine& core, std::uint16_t) { return core.bus.wrio; }
constexpr IoHandler rdio{rdio_read, io::unmapped_write, rdio_read};

// general_dma removes a channel's bit when it finishes or an HDMA event claims it, and ends with
// zero. A peek after the write therefore shows 0, not the byte written.
std::uint8_t mdmaen_peek(SnesMachine& core, std::uint16_t) { return core.dma.dma_enable; }
// The whole transfer runs inside this write: the processor's next step begins with the clock
// already moved past it and the events that fell due already performed.
constexpr IoHandler mdmaen{silent_open_bus,
                           [](SnesMachine& core, std::uint16_t, std::uint8_t value) { core.general_dma(value); },
                           mdmaen_peek};

std::uint8_t hdmaen_peek(SnesMachine& core, std::uint16_t) { return core.dma.hdma_enable; }
// The write stores the mask and moves no bytes; hdma_init and hdma_line look at it when their
// events fall due.
constexpr IoHandler hdmaen{silent_open_bus,
                           [](SnesMachine& core, std::uint16_t, std::uint8_t value) { core.dma.hdma_enable = value; },
                           hdmaen_peek};

std::uint8_t channel_peek(SnesMachine& core, std::uint16_t address) {
    // Address bits 4-6 select the channel: $4325 >> 4 is $432, whose low three bits give channel
    // 2. The installed range $4300-$437F covers exactly these eight.
    return core.dma.channels[(address >> 4) & 7].peek_register(address);
}
// $43xB-$43xF are no channel register here: their reads give the data bus (after the record).
std::uint8_t channel_read(SnesMachine& core, std::uint16_t address) {
    // The register read is made even where its value is thrown away, because it is what leaves the
    // record for $43xB-$43xF.
    const std::uint8_t value = core.dma.channels[(address >> 4) & 7].read_register(address);
    return (address & 0x0F) < 0x0B ? value : core.bus.open_bus;
}
constexpr IoHandler dma_channels{channel_read,
                                 [](SnesMachine& core, std::uint16_t address, std::uint8_t value) {
                                     // The full address goes along, so the channel itself picks
                                     // the register from the low digit.
                                     core.dma.channels[(address >> 4) & 7].write_register(address, value);
                                 },
                                 channel_peek};

// JOYSER0 drives bits 0-1 (the pad's two data lines), JOYSER1 bits 0-4.
constexpr IoHandler joyser0{
    [](SnesMachine& core, std::uint16_t) { return with_open_bus(core, mmio::joypad::serial_read(core.io, 0), 0xFC); },
    [](SnesMachine& core, std::uint16_t, std::uint8_t value) { mmio::joypad::write_strobe(core.io, value); },
    [](SnesMachine& core, std::uint16_t) { return mmio::joypad::serial_peek(core.io, 0); }};

// JOYSER1 reads carry bits 2-4 set: the lines of the second port that a standard pad leaves high.
constexpr IoHandler joyser1{
    [](SnesMachine& core, std::uint16_t) {
        // Bits 2-4 are set before the merge and are not in the mask $E0, so they reach the program
        // as ones; bits 5-7 come from the bus.
        return with_open_bus(core, std::uint8_t(mmio::joypad::serial_read(core.io, 1) | 0x1C), 0xE0);
    },
    io::unmapped_write,
    [](SnesMachine& core, std::uint16_t) { return std::uint8_t(mmio::joypad::serial_peek(core.io, 1) | 0x1C); }};

std::uint8_t auto_read_byte(SnesMachine& core, std::uint16_t address) {
    // Two bytes to a pad word: $421B - $4218 = 3, and 3 / 2 = 1 selects the second word, with the
    // odd address giving its high byte.
    const std::uint16_t word = core.io.auto_read[(address - 0x4218u) / 2];
    return static_cast<std::uint8_t>((address & 1) ? word >> 8 : word);
}
// The words are refreshed at the start of vertical blanking when bit 0 of NMITIMEN is set; reading
// them has no effect, so read and peek are the same.
constexpr IoHandler joy_registers{auto_read_byte, io::unmapped_write, auto_read_byte};

// Device ranges include both ends, so one register is a range that starts and ends at the same
// address.
constexpr IoDevice single(std::uint16_t address, IoHandler handler) { return {address, address, handler}; }

// SA-1 registers the S-CPU writes; reads take the unmapped default, peeks show the stored byte.
void sa1_write(SnesMachine& core, std::uint16_t address, std::uint8_t value) {
    // The S-CPU clock goes along with the write, giving the SA-1 the time at which it happened. A
    // refused register leaves the unmapped record and skips the interrupt line below.
    if (!core.sa1.write_cpu_register(address, value, core.bus.cpu_clock)) {
        io::unmapped_write(core, address, value);
        return;
    }
    // SIE and SIC change the SA-1's interrupt line towards the S-CPU at once.
    if (address == 0x2201 || address == 0x2202) core.io.coprocessor_irq = core.sa1.cpu_irq_line();
}
std::uint8_t sa1_peek(SnesMachine& core, std::uint16_t address) { return core.sa1.peek_register(address); }
constexpr IoHandler sa1_registers{open_bus_read, sa1_write, sa1_peek};
// $2300 is the one SA-1 register in the table that the S-CPU reads with a real value; the others
// give open bus.
constexpr IoHandler sa1_sfr{[](SnesMachine& core, std::uint16_t) { return core.sa1.read_sfr(); }, io::unmapped_write,
                            sa1_peek};

// Reads get the interrupt line and writes the cartridge and the scheduler, since they can affect
// the running chip; the peek gets the address alone.
constexpr IoHandler superfx_registers{
    [](SnesMachine& core, std::uint16_t address) { return core.superfx.read_io(address, core.io.coprocessor_irq); },
    [](SnesMachine& core, std::uint16_t address, std::uint8_t value) {
        core.superfx.write_io(core.bus.cartridge, core.scheduler, address, value);
    },
    [](SnesMachine& core, std::uint16_t address) { return core.superfx.peek_io(address); }};

// One slot per PPU register group, in the order the PPU's register file is laid out ($213E, the
// second status register's unused neighbour, stays with the defaults).
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 41> ppu_ranges{{
    {0x2100, 0x2100}, {0x2101, 0x2101}, {0x2102, 0x2102}, {0x2103, 0x2103}, {0x2104, 0x2104}, {0x2105, 0x2105},
    {0x2106, 0x2106}, {0x2107, 0x210A}, {0x210B, 0x210B}, {0x210C, 0x210C}, {0x210D, 0x2114}, {0x2115, 0x2115},
    {0x2116, 0x2116}, {0x2117, 0x2117}, {0x2118, 0x2118}, {0x2119, 0x2119}, {0x211A, 0x211A}, {0x211B, 0x2120},
    {0x2121, 0x2121}, {0x2122, 0x2122}, {0x2123, 0x2125}, {0x2126, 0x2129}, {0x212A, 0x212B}, {0x212C, 0x212C},
    {0x212D, 0x212D}, {0x212E, 0x212F}, {0x2131, 0x2131}, {0x2130, 0x2130}, {0x2132, 0x2132}, {0x2133, 0x2133},
    {0x2134, 0x2134}, {0x2135, 0x2135}, {0x2136, 0x2136}, {0x2137, 0x2137}, {0x2138, 0x2138}, {0x2139, 0x2139},
    {0x213A, 0x213A}, {0x213B, 0x213B}, {0x213C, 0x213C}, {0x213D, 0x213D}, {0x213F, 0x213F},
}};
// The declared array size has to match the list. A missing pair would be filled with zeros and
// still be installed as a device at address 0.
constexpr std::size_t ppu_range_count = ppu_ranges.size();

}  // namespace

// Builds the part of the table that is the same for every cartridge; io_table_for_cartridge adds
// the coprocessor's registers on top.
mmio::device::IoTable build_io_table() {
    mmio::device::IoTable table;
    table.set_defaults(machine_defaults);
    std::array<IoDevice, ppu_range_count> ppu_devices{};
    for (std::size_t i = 0; i < ppu_range_count; ++i) {
        // $2137 needs its own handler because its read is an action without a value; sent through
        // ppu_read it would not give the open bus byte as intended.
        const bool slhv = ppu_ranges[i].first == 0x2137;
        ppu_devices[i] = {ppu_ranges[i].first, ppu_ranges[i].second, slhv ? slhv_handler : ppu_handler};
    }
    table.install(ppu_devices);
    // The audio ports take just four addresses, so $2144 and up stay with the defaults and leave a
    // record.
    const IoDevice devices[] = {
        {0x2140, 0x2143, apu_ports},
        single(0x2180, wmdata),
        single(0x2181, wmadd),
        single(0x2182, wmadd),
        single(0x2183, wmadd),
        single(0x4200, nmitimen),
        single(0x4201, wrio),
        single(0x4207, timer_registers),
        single(0x4208, timer_registers),
        single(0x4209, timer_registers),
        single(0x420A, timer_registers),
        single(0x420D, memsel),
        single(0x4210, rdnmi),
        single(0x4211, timeup),
        single(0x4212, hvbjoy),
        single(0x4213, rdio),
        single(0x4202, arithmetic_inputs),
        single(0x4203, arithmetic_inputs),
        single(0x4204, arithmetic_inputs),
        single(0x4205, arithmetic_inputs),
        single(0x4206, arithmetic_inputs),
        single(0x4214, arithmetic_results),
        single(0x4215, arithmetic_results),
        single(0x4216, arithmetic_results),
        single(0x4217, arithmetic_results),
        single(0x420B, mdmaen),
        single(0x420C, hdmaen),
        {0x4300, 0x437F, dma_channels},
        single(0x4016, joyser0),
        single(0x4017, joyser1),
        {0x4218, 0x421F, joy_registers},
    };
    table.install(devices);
    return table;
}

mmio::device::IoTable io_table_for_cartridge(const cartridge::SnesCartridge& cartridge) {
    // Starting from the full common table means a cartridge without a listed coprocessor gets a
    // complete one. The machine's constructor calls this after the cartridge has moved into the
    // bus and before power-on.
    mmio::device::IoTable table = build_io_table();
    switch (cartridge.coprocessor.kind) {
        case cartridge::Coprocessor::sa1: {
            // Addresses between the listed ones, such as $2209 or $2225, keep the defaults, so
            // accesses to them are recorded as unmapped.
            const IoDevice devices[] = {
                single(0x2200, sa1_registers),   single(0x2201, sa1_registers),   single(0x2202, sa1_registers),
                {0x2203, 0x2208, sa1_registers}, {0x2220, 0x2223, sa1_registers}, single(0x2224, sa1_registers),
                single(0x2226, sa1_registers),   single(0x2228, sa1_registers),   single(0x2229, sa1_registers),
                single(0x2231, sa1_registers),   single(0x2300, sa1_sfr),
            };
            table.install(devices);
            break;
        }
        case cartridge::Coprocessor::superfx: {
            // One handler takes the whole window $3000-$34FF and leaves the decoding to the chip.
            const IoDevice devices[] = {{0x3000, 0x34FF, superfx_registers}};
            table.install(devices);
            break;
        }
        default: break;
    }
    return table;
}

}  // namespace zelvo::snes::machine
