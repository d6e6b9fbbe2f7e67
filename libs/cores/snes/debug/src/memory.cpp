// The debugger's SNES memory spaces: the region list, reads without side effects, writes straight
// into backing memory, bus transactions with every side effect of a CPU access, and the access
// marks and last access of the latest step or run.

#include "zelvo/snes/debug/memory.hpp"

#include <algorithm>
#include <cstring>

#include "processor_select.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug {

namespace {

using mmio::access::AccessRegion;
using mmio::access::Location;
using Coprocessor = cartridge::Coprocessor;

// One past 0xFFFFFF, the highest address a bank byte and a 16-bit offset can form, so range checks
// use it as an exclusive end.
constexpr std::uint32_t bus_size = 0x1000000;

bool is_sa1(const SnesMachine& m) { return m.bus.cartridge.coprocessor.kind == Coprocessor::sa1; }
bool is_gsu(const SnesMachine& m) { return m.bus.cartridge.coprocessor.kind == Coprocessor::superfx; }

// The most bytes a read or a mark list of the region answers: its size, or the bus size for an id
// the core does not know (which reads as zeros). Callers bound the lengths they pass; this keeps
// an oversized one from allocating more than the region holds.
std::size_t region_extent(const SnesMachine& m, std::string_view region) {
    if (region == "wram") return mmio::map::wram_size;
    if (region == "iram") return sa1::iram_size;
    if (region == "sram") return m.bus.cartridge.sram.size();
    if (region == "rom") return m.bus.cartridge.rom.size();
    if (region == "vram" || region == "spc") return 0x10000;
    if (region == "ppu") return 0x100;
    if (region == "cpu") return 0x200;
    if (region == "gsu") return 0x800000;
    if (region == "gsucache") return 0x200;
    // "bus" and "sa1" end up here together with the unknown ids, since both cover the full 24-bit
    // space.
    return bus_size;
}

// The plain memories a region id names directly.
std::span<std::uint8_t> plain_memory(SnesMachine& m, std::string_view region) {
    // The spans point into the machine's own memory, so writing through one changes the machine.
    // An empty span means either that the id is no plain memory or that the memory has no bytes,
    // as "sram" may.
    if (region == "wram") return m.bus.wram;
    if (region == "iram") return m.sa1.iram;
    if (region == "sram") return m.bus.cartridge.sram;
    if (region == "rom") return m.bus.cartridge.rom;
    return {};
}

// Takes a 64-bit address so that a run starting near 2^32 goes on upwards instead of wrapping to
// 0. Each region tests the full address before the narrowed bank and offset are used: 0x1000000
// narrows to bank 0, offset 0, yet reads as 0 on the bus instead of repeating address 0.
std::uint8_t peek_byte(SnesMachine& m, std::string_view region, std::uint64_t a) {
    const auto bank = static_cast<std::uint8_t>(a >> 16);
    const auto offset = static_cast<std::uint16_t>(a);
    if (region == "bus") return a <= 0xFFFFFF ? m.peek(offset, bank) : 0;
    if (region == "sa1") return a <= 0xFFFFFF ? m.sa1.peek(m.bus.cartridge, offset, bank) : 0;
    if (region == "spc") return a <= 0xFFFF ? m.apu.peek(offset) : 0;
    if (region == "gsu") return a <= 0x7FFFFF ? superfx::gsu_peek(m.bus.cartridge, bank, offset) : 0;
    // "ppu" and "cpu" are addressed by their bus addresses in bank 0, not from the start of their
    // window: the first PPU byte is 0x2100, and address 0 reads as 0.
    if (region == "ppu") return a >= 0x2100 && a <= 0x21FF ? m.peek(offset, 0) : 0;
    if (region == "cpu") return a >= 0x4200 && a <= 0x43FF ? m.peek(offset, 0) : 0;
    if (region == "gsucache") return a <= 511 ? m.superfx.cache[a] : 0;
    if (region == "vram") {
        if (a > 0xFFFF) return 0;
        // VRAM is held as 16-bit words but addressed here in bytes, the low byte at the even
        // address: address 5 is the high byte of word 2.
        const std::uint16_t word = m.ppu->vram[a >> 1];
        return static_cast<std::uint8_t>((a & 1) ? word >> 8 : word);
    }
    return 0;
}

// The regions that take bus transactions, and the addresses they accept for a transfer of w bytes.
enum class Transaction { bus, spc, ppu, cpu };

// Checks the whole transfer before a single byte moves, so a refused transaction has no side
// effects and an accepted one runs through all its bytes. A region without transactions is
// reported as unsupported, ahead of a bad width or address.
std::expected<Transaction, TransactionError> transaction_target(std::string_view region, std::uint32_t address,
                                                                BusWidth width) {
    Transaction target;
    if (region == "bus")
        target = Transaction::bus;
    else if (region == "spc")
        target = Transaction::spc;
    else if (region == "ppu")
        target = Transaction::ppu;
    else if (region == "cpu")
        target = Transaction::cpu;
    else
        return std::unexpected(TransactionError::unsupported());
    // A width code outside the three is no transfer the region accepts.
    if (static_cast<unsigned>(width) > 2) return std::unexpected(TransactionError::out_of_range());
    // One past the last byte, in 64 bits so that an address near 0xFFFFFFFF cannot wrap back into
    // range. A two-byte transfer at 0x21FF ends at 0x2201, past the 0x2200 limit of "ppu", and is
    // refused.
    const std::uint64_t end = std::uint64_t{address} + models::debugger::width_bytes(width);
    bool inside = false;
    switch (target) {
        case Transaction::bus: inside = end <= bus_size; break;
        case Transaction::spc: inside = end <= 0x10000; break;
        case Transaction::ppu: inside = address >= 0x2100 && end <= 0x2200; break;
        case Transaction::cpu: inside = address >= 0x4200 && end <= 0x4400; break;
    }
    if (!inside) return std::unexpected(TransactionError::out_of_range());
    return target;
}

// A CPU access spends its whole access time; the machine's read and write charge all of it but
// the 6 master cycles the processor counts itself, so a debugger access adds those first.
constexpr std::uint64_t cpu_cycle = 6;

// The address must have passed transaction_target, because the casts drop the bits above the bank.
// An SPC access goes to the APU's own I/O and leaves the CPU clock alone; the other targets go
// through the CPU's bus and cost CPU time.
std::uint8_t transaction_read(SnesMachine& m, Transaction target, std::uint32_t a) {
    if (target == Transaction::spc) return m.apu.read_io(static_cast<std::uint16_t>(a));
    m.bus.cpu_clock += cpu_cycle;
    return m.read(static_cast<std::uint16_t>(a), static_cast<std::uint8_t>(a >> 16));
}

void transaction_write(SnesMachine& m, Transaction target, std::uint32_t a, std::uint8_t value) {
    if (target == Transaction::spc) {
        m.apu.write_io(static_cast<std::uint16_t>(a), value);
        return;
    }
    m.bus.cpu_clock += cpu_cycle;
    m.write(static_cast<std::uint16_t>(a), static_cast<std::uint8_t>(a >> 16), value);
}

}  // namespace

Accessor dma_accessor() { return Accessor{dma_accessor_tag, SharedString("dma")}; }

// Gives the backing kind for regions whose addresses are themselves backing offsets, and nothing
// for those that have no marks. Other ids, "bus" among them, come out as Io, so callers have to
// deal with "bus" first: its addresses need decoding.
std::optional<AccessRegion> backing_region(std::string_view region) {
    if (region == "wram") return AccessRegion::Wram;
    if (region == "iram") return AccessRegion::Iram;
    if (region == "sram") return AccessRegion::SaveRam;
    if (region == "rom") return AccessRegion::Rom;
    if (region == "spc") return AccessRegion::AudioRam;
    if (region == "sa1" || region == "gsu" || region == "gsucache" || region == "vram") return std::nullopt;
    return AccessRegion::Io;
}

// Marks are kept by backing location, not by bus address, so bus addresses that resolve to the
// same region and offset show the same marks.
std::optional<Location> backing_location(const SnesMachine& m, std::string_view region, std::uint32_t address) {
    if (region == "bus") {
        const Resolved r = m.resolve(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(address >> 16));
        if (r.region == mmio::map::region::none) return std::nullopt;
        // The cast relies on the region numbers of the memory map and the AccessRegion values
        // agreeing; a change to one numbering must be made in the other.
        return Location{static_cast<AccessRegion>(r.region), r.offset};
    }
    const std::optional<AccessRegion> kind = backing_region(region);
    if (!kind) return std::nullopt;
    return Location{*kind, address};
}

// Turns a recorded location back into the id of a region in which the same offset addresses the
// accessed byte. Only Io leaves the switch, as its offset has to tell which window it belongs to.
std::string_view region_of_backing(AccessRegion kind, std::uint32_t offset) {
    switch (kind) {
        case AccessRegion::Wram: return "wram";
        case AccessRegion::Iram: return "iram";
        case AccessRegion::SaveRam: return "sram";
        case AccessRegion::Rom: return "rom";
        case AccessRegion::AudioRam: return "spc";
        case AccessRegion::Io: break;
    }
    // Clearing the low 8 bits accepts 0x2100 to 0x21FF, and clearing the low 9 below accepts
    // 0x4200 to 0x43FF: 0x43FF becomes 0x4200. The higher bits stay in the comparison, so an
    // offset beyond those windows is reported as "bus".
    if ((offset & 0xFFFFFF00u) == 0x2100) return "ppu";
    if ((offset & 0xFFFFFE00u) == 0x4200) return "cpu";
    return "bus";
}

// The list follows the loaded cartridge, but the reads and writes below do not consult it: they go
// by the id alone, so "iram" is answered even where it is not listed.
std::vector<MemoryRegion> SnesDebugCore::memory_regions() const {
    const SnesMachine& m = core_->machine();
    const auto& cart = m.bus.cartridge;
    const std::vector<Accessor> main_bus = {Accessor::processor(SharedString(main_cpu_id)), dma_accessor()};
    const auto with = [](MemoryRegion r, const std::vector<Accessor>& cpus) {
        return MemoryRegion::with_cpus(std::move(r), cpus);
    };

    std::vector<MemoryRegion> out;
    // The longest list has ten entries: eight regions when there is save RAM, plus two for either
    // the SA-1 or the GSU, which exclude each other.
    out.reserve(10);
    out.push_back(with(MemoryRegion::make("wram", "WRAM", 0, mmio::map::wram_size), main_bus));
    if (is_sa1(m)) out.push_back(with(MemoryRegion::make("iram", "SA-1 I-RAM", 0, sa1::iram_size), main_bus));
    if (!cart.sram.empty()) {
        const std::string_view name = is_gsu(m) ? "Game Pak RAM" : is_sa1(m) ? "SA-1 BW-RAM" : "Cartridge SRAM";
        out.push_back(
            with(MemoryRegion::make("sram", name, 0, static_cast<std::uint32_t>(cart.sram.size())), main_bus));
    }
    // Names no accessor, in keeping with backing_region, which has no marks for "vram".
    out.push_back(MemoryRegion::make("vram", "VRAM", 0, 0x10000));
    out.push_back(with(MemoryRegion::make("rom", "ROM", 0, static_cast<std::uint32_t>(cart.rom.size())), main_bus));
    out.push_back(with(MemoryRegion::make("ppu", "PPU/APU", 0x2100, 256), main_bus));
    out.push_back(with(MemoryRegion::make("cpu", "CPU/DMA", 0x4200, 512), main_bus));
    out.push_back(with(MemoryRegion::make("bus", "CPU Bus", 0, bus_size), main_bus));
    out.push_back(with(MemoryRegion::make("spc", "SPC RAM", 0, 0x10000), {Accessor::processor(SharedString(spc_id))}));
    // The coprocessors' own accesses are not tracked, so their spaces name no accessor.
    if (is_sa1(m)) out.push_back(MemoryRegion::make("sa1", "SA-1 Bus", 0, bus_size));
    if (is_gsu(m)) {
        out.push_back(MemoryRegion::make("gsu", "GSU Bus", 0, 0x800000));
        out.push_back(MemoryRegion::make("gsucache", "GSU Cache", 0, 512));
    }
    return out;
}

// The length is cut to the size of the region, not to what is left after the address: asking for
// 0x300 bytes of "cpu" gives 0x200, and those past the window's end are zeros.
std::optional<std::vector<std::uint8_t>> SnesDebugCore::peek_memory(std::string_view region, std::uint32_t address,
                                                                    std::size_t length) const {
    std::vector<std::uint8_t> out(std::min(length, region_extent(core_->machine(), region)), 0);
    out.resize(peek_memory_into(region, address, out).value_or(0));
    return out;
}

// Fills the first n bytes of the buffer and returns n; whatever lies beyond n is left as it was.
// Plain memories are copied in one block, the other regions are peeked byte by byte.
std::optional<std::size_t> SnesDebugCore::peek_memory_into(std::string_view region, std::uint32_t address,
                                                           std::span<std::uint8_t> out) const {
    SnesMachine& m = core_->machine();
    const std::size_t n = std::min(out.size(), region_extent(m, region));
    // An empty span normally sends the region to the byte loop. "sram" is named because it stays a
    // plain memory even when the cartridge has none.
    if (const std::span<std::uint8_t> memory = plain_memory(m, region); !memory.empty() || region == "sram") {
        // Past the end of the backing memory the region reads as zeros.
        const std::size_t size = memory.size();
        // Clamping the start keeps the subtraction below from going negative. With 0x2000 bytes of
        // memory, address 0x1FF0 and n = 0x20, 0x10 bytes are copied and 0x10 zeros follow; a
        // start past the end copies nothing.
        const std::size_t s = std::min<std::size_t>(address, size);
        const std::size_t count = std::min(size, s + n) - s;
        if (count > 0) std::memcpy(out.data(), memory.data() + s, count);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.begin() + static_cast<std::ptrdiff_t>(n), 0);
        return n;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = peek_byte(m, region, std::uint64_t{address} + i);
    return n;
}

// Returns how many bytes were written, cut off at the end of the memory. A region without plain
// memory, such as "bus" or "vram", gives an empty span and so 0, which is its only sign that
// nothing changed.
std::size_t SnesDebugCore::patch_memory(std::string_view region, std::uint32_t address,
                                        std::span<const std::uint8_t> bytes) {
    SnesMachine& m = core_->machine();
    // "spc" is added here because plain_memory leaves it out: its reads go through the APU's peek,
    // while a patch goes into the RAM array without passing write_io.
    std::span<std::uint8_t> memory = region == "spc" ? std::span<std::uint8_t>(m.apu.ram) : plain_memory(m, region);
    const std::size_t size = memory.size();
    const std::size_t s = std::min<std::size_t>(address, size);
    const std::size_t count = std::min(size, s + bytes.size()) - s;
    if (count > 0) std::memcpy(memory.data() + s, bytes.data(), count);
    return count;
}

// Runs one transaction per byte, lowest address first, and puts the value together little-endian:
// 0x34 followed by 0x12 gives 0x1234. Each byte outside "spc" adds its own 6 cycles, so a two-byte
// read adds them twice.
std::expected<std::uint32_t, TransactionError> SnesDebugCore::bus_read(std::string_view region, std::uint32_t address,
                                                                       BusWidth width) {
    const auto target = transaction_target(region, address, width);
    if (!target) return std::unexpected(target.error());
    SnesMachine& m = core_->machine();
    std::uint32_t value = 0;
    for (unsigned i = 0; i < models::debugger::width_bytes(width); ++i)
        value |= std::uint32_t{transaction_read(m, *target, address + i)} << (8 * i);
    return value;
}

// Sends the low byte to the lowest address first, an order that matters because each byte is a
// separate access with its own side effects. Bits of the value above the width are dropped.
std::expected<void, TransactionError> SnesDebugCore::bus_write(std::string_view region, std::uint32_t address,
                                                               BusWidth width, std::uint32_t value) {
    const auto target = transaction_target(region, address, width);
    if (!target) return std::unexpected(target.error());
    SnesMachine& m = core_->machine();
    for (unsigned i = 0; i < models::debugger::width_bytes(width); ++i)
        transaction_write(m, *target, address + i, static_cast<std::uint8_t>(value >> (8 * i)));
    return {};
}

// Sized like peek_memory: one mark per byte, at most as many as the region holds.
std::vector<std::uint8_t> SnesDebugCore::access_map(std::string_view region, std::uint32_t address,
                                                    std::uint32_t length) const {
    std::vector<std::uint8_t> out(std::min<std::size_t>(length, region_extent(core_->machine(), region)));
    out.resize(access_map_into(region, address, out));
    return out;
}

std::size_t SnesDebugCore::access_map_into(std::string_view region, std::uint32_t address,
                                           std::span<std::uint8_t> out) const {
    const SnesMachine& m = core_->machine();
    const std::size_t n = std::min(out.size(), region_extent(m, region));
    const std::span<std::uint8_t> flags = out.first(n);
    // The code below only sets marks for accessed bytes, so the buffer has to be cleared before
    // any of the early returns.
    std::ranges::fill(flags, access_untouched);
    const auto& set = state_.access_set;
    if (set.reads.empty() && set.writes.empty()) return n;
    // The region is named once: a bus address is decoded byte by byte, any other region's
    // address is its backing offset, whose marks are found as ranges of the sets.
    if (region == "bus") {
        // A byte both read and written shows as written.
        for (std::size_t i = 0; i < n; ++i) {
            const auto at = backing_location(m, region, static_cast<std::uint32_t>(address + i));
            if (!at) continue;
            if (set.writes.contains(*at))
                flags[i] = access_written;
            else if (set.reads.contains(*at))
                flags[i] = access_read;
        }
        return n;
    }
    const std::optional<AccessRegion> kind = backing_region(region);
    // Regions without marks answer as untouched throughout, not as an error.
    if (!kind) return n;
    // Offsets past 2^32 do not exist: the range ends there.
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, (std::uint64_t{1} << 32) - address));
    // Writes after reads, so a byte both read and written shows as written.
    set.reads.for_each_in(*kind, address, count, [&](std::uint32_t offset) { flags[offset - address] = access_read; });
    // Offsets come back as backing offsets, so subtracting the address gives the index: in "ppu"
    // from 0x2100, a write to 0x2105 marks entry 5. As count is never above n, the index stays
    // inside flags.
    set.writes.for_each_in(*kind, address, count,
                           [&](std::uint32_t offset) { flags[offset - address] = access_written; });
    return n;
}

// The offset belongs to the region named beside it, so for "ppu" and "cpu" it is a bus address
// such as 0x2118, which the peeks accept unchanged.
std::optional<std::pair<SharedString, std::uint32_t>> SnesDebugCore::last_access() const {
    const auto& last = state_.access_set.last;
    if (!last.present()) return std::nullopt;
    const auto kind = static_cast<AccessRegion>(last.region);
    return std::pair{SharedString(region_of_backing(kind, last.offset)), last.offset};
}

// Hands the records over and leaves an empty list behind, so each one is delivered once.
std::vector<AccessRecord> SnesDebugCore::take_accesses() { return std::exchange(state_.hits, {}); }

}  // namespace zelvo::snes::debug
