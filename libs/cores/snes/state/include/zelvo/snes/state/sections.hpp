#pragma once
// The sections of the SNES savestate payload, a writer and a reader per unit, both driven by the
// unit's one field list. Readers fill a record apart from the running machine; they apply the
// format's lenient and clamping rules and leave every range check across the machine to
// `state::check`.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zelvo/snes/apu/apu.hpp"
#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/cpu/registers.hpp"
#include "zelvo/snes/mmio/bus.hpp"
#include "zelvo/snes/mmio/cpu_io.hpp"
#include "zelvo/snes/mmio/dma.hpp"
#include "zelvo/snes/ppu/ppu.hpp"
#include "zelvo/snes/sa1/sa1.hpp"
#include "zelvo/snes/scheduler/scheduler.hpp"
#include "zelvo/snes/state/codec.hpp"
#include "zelvo/snes/superfx/superfx.hpp"

namespace zelvo::snes::state {

// Section 2: the parts of the bus and the cartridge that a state carries.
struct BusState {
    std::vector<std::uint8_t> sram;
    std::uint64_t header_offset = 0;
    std::optional<cartridge::MapMode> map_mode;
    std::optional<std::uint64_t> rom_mask;
    std::optional<std::uint64_t> sram_mask;
    cartridge::Coprocessor coprocessor;
    std::vector<std::uint8_t> wram;
    bool fast_rom = false;
    std::uint8_t wrio = 0xFF;
    std::uint32_t wram_port = 0;
    std::uint64_t cpu_clock = 0;
};

// Section 9.
struct SchedulerState {
    std::vector<scheduler::ScheduledEvent> events;  // sorted by due time, then sequence
    std::uint64_t now = 0;
    std::uint64_t cycles_per_frame = 0;
    std::uint64_t master_hz = 0;
    std::uint64_t spc_remainder = 0;
    std::uint64_t next_sequence = 0;
};

// Section 1, and the SA-1's processor in section 10.
void write_registers(Writer& w, const cpu::Registers& r);
void read_registers(Reader& r, cpu::Registers& out);

// The writer takes the running bus, whose cartridge holds the map facts.
void write_bus(Writer& w, const mmio::SnesBus& bus);
void read_bus(Reader& r, BusState& out);
// What section 2 stores of the running bus.
BusState bus_state(const mmio::SnesBus& bus);
// A mask as a state stores it: present only for a power-of-two memory.
std::optional<std::uint64_t> mask_of(bool power_of_two, std::uint32_t mask) noexcept;

// Sections 3, 7 and 8 are three slices of the CPU I/O block.
void write_interrupts(Writer& w, const mmio::CpuIo& io);
void read_interrupts(Reader& r, mmio::CpuIo& out);
void write_arithmetic(Writer& w, const mmio::CpuIo& io);
void read_arithmetic(Reader& r, mmio::CpuIo& out);
void write_joypads(Writer& w, const mmio::CpuIo& io);
void read_joypads(Reader& r, mmio::CpuIo& out);

void write_dma(Writer& w, const mmio::dma::Dma& dma);
void read_dma(Reader& r, mmio::dma::Dma& out);

// Section 5. The reader fills only the saved fields; the rest keeps `out`'s values.
void write_apu(Writer& w, const apu::Apu& apu);
void read_apu(Reader& r, apu::Apu& out);
// Copies the fields section 5 stores from `from` to `to`; the rest of `to` stays as it is.
void copy_saved_fields(const apu::Apu& from, apu::Apu& to);

// Section 6.
void write_ppu(Writer& w, const ppu::SnesPpu& ppu);
void read_ppu(Reader& r, ppu::SnesPpu& out);

// Section 9. The writer sorts a copy of the events; the scheduler itself is not changed.
void write_scheduler(Writer& w, const scheduler::Scheduler& s);
void read_scheduler(Reader& r, SchedulerState& out);
// What section 9 stores of the running scheduler.
SchedulerState scheduler_state(const scheduler::Scheduler& s);
// Events in the order a state stores them: by due time, then by sequence number.
std::vector<scheduler::ScheduledEvent> sorted_events(const std::vector<scheduler::ScheduledEvent>& events);

// Sections 10 and 11.
void write_sa1(Writer& w, const sa1::Sa1& sa1);
void read_sa1(Reader& r, sa1::Sa1& out);
void write_superfx(Writer& w, const superfx::SuperFx& gsu);
void read_superfx(Reader& r, superfx::SuperFx& out);

}  // namespace zelvo::snes::state
