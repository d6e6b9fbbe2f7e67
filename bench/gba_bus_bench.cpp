// GBA bus accesses on the processor's common paths: IWRAM and EWRAM data, GamePak ROM fetches,
// VRAM through a mapped handler, and I/O register reads that take the range search.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "zelvo/gba/dma/dma.hpp"
#include "zelvo/gba/gamepak/gamepak.hpp"
#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/mmio/interrupts.hpp"
#include "zelvo/gba/mmio/memory.hpp"
#include "zelvo/gba/mmio/registers.hpp"

namespace {

using namespace zelvo::gba;

// Backs the bus's video memory region with 96 KiB, reached through mmio::region_handler. Reads and
// writes both pass their address through offset, so mirrored addresses share the same bytes.
struct Vram {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x18000);
    // The region repeats every 128 KiB but only 96 KiB exist, so the last 32 KiB fold back onto
    // the block before them: 0x06018000 gives 0x18000, then 0x10000.
    static std::uint32_t offset(std::uint32_t address) {
        std::uint32_t o = address & 0x1FFFF;
        return o >= 0x18000 ? o - 0x8000 : o;
    }
    std::uint32_t read(std::uint32_t address, mmio::Width width) const {
        return mmio::load_le(bytes, offset(address), width);
    }
    // A read here changes nothing, so the side-effect-free path can share it.
    std::uint32_t peek(std::uint32_t address, mmio::Width width) const { return read(address, width); }
    void write(std::uint32_t address, mmio::Width width, std::uint32_t value) {
        mmio::store_le(bytes, offset(address), width, value);
    }
};

// Wires a bus to just the parts these benchmarks touch, with plain integers in place of a picture
// unit behind the video registers.
struct Machine {
    mmio::GbaBus bus;
    gamepak::GamePak pak{std::vector<std::uint8_t>(0x100000, 0x5A)};
    Vram vram;
    dma::DmaUnit dma;
    // Both arrays are indexed by the register's position in io_registers(), so each register uses
    // a slot in one of them, chosen by its width, and leaves the other's slot idle.
    std::array<std::uint16_t, mmio::io_register_count> ppu16{};
    std::array<std::uint32_t, mmio::io_register_count> ppu32{};
    // Key bits are active low, so ten set bits mean that no key is held.
    std::uint16_t keyinput = 0x3FF;
    std::uint32_t ime = 0;
    std::uint16_t ie = 0;
    std::uint16_t if_ = 0;

    Machine() {
        // The bound is inclusive: last_ppu_register is itself a register to be mapped.
        for (std::size_t i = 0; i <= static_cast<std::size_t>(mmio::last_ppu_register); ++i) {
            const mmio::RegisterSpec& spec = mmio::io_registers()[i];
            if (spec.width == 16) {
                bus.register_io(mmio::IoRegister(spec, ppu16[i]));
            } else {
                bus.register_io(mmio::IoRegister(spec, ppu32[i]));
            }
        }
        bus.map_range(0x06000000, 0x06FFFFFF, mmio::region_handler(vram));
        pak.map_into(bus);
        mmio::register_keypad_and_interrupts(bus, keyinput, ime, ie, if_);
        dma.register_io(bus);
    }
};

void BM_IwramWordReadWrite(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    std::uint32_t address = 0x03000000;
    for (auto _ : state) {
        m->bus.write32(address, address);
        benchmark::DoNotOptimize(m->bus.read32(address));
        // Wraps within the 32 KiB of IWRAM: 0x03007FFC steps to 0x03000000.
        address = 0x03000000 + ((address + 4) & 0x7FFC);
    }
    // Each pass counts as two items, one write and one read.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_IwramWordReadWrite);

void BM_EwramHalfwordRead(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    std::uint32_t address = 0x02000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m->bus.read16(address));
        // The mask keeps the address even and inside the 256 KiB of EWRAM.
        address = 0x02000000 + ((address + 2) & 0x3FFFE);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EwramHalfwordRead);

void BM_RomFetch(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    std::uint32_t pc = 0x08000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m->bus.read32(pc));
        // The wrap at 1 MiB matches the size of the pak image, so no fetch runs past its end.
        pc = 0x08000000 + ((pc + 4) & 0xFFFFC);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RomFetch);

void BM_VramHalfwordWrite(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    std::uint32_t address = 0x06000000;
    for (auto _ : state) {
        m->bus.write16(address, address);
        address = 0x06000000 + ((address + 2) & 0x17FFE);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VramHalfwordWrite);

void BM_IoRegisterRead(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(m->bus.read16(0x04000130));  // KEYINPUT
        benchmark::DoNotOptimize(m->bus.read16(0x04000004));  // DISPSTAT
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_IoRegisterRead);

void BM_Dma3RomToEwram(benchmark::State& state) {
    auto m = std::make_unique<Machine>();
    for (auto _ : state) {
        // Source, destination and count go in before the control halfword, because setting its
        // enable bit starts the channel with whatever they hold. All four are written again on
        // each pass, since a finished transfer without repeat clears that bit.
        m->bus.write32(0x040000D4, 0x08000000);
        m->bus.write32(0x040000D8, 0x02000000);
        m->bus.write16(0x040000DC, 0x4000);
        // Only the enable bit is set, which selects an immediate start and 16-bit units, so 0x4000
        // units move 32 KiB.
        m->bus.write16(0x040000DE, 0x8000);
        benchmark::DoNotOptimize(m->dma.run_active(m->bus, m->if_));
    }
    state.SetItemsProcessed(state.iterations() * 0x4000);
}
BENCHMARK(BM_Dma3RomToEwram);

}  // namespace
