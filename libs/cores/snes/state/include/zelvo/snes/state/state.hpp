#pragma once
// SNES savestates: the version 1 payload of eleven sections inside the shared envelope. A save
// reads the machine without changing it; a load decodes into a machine state of its own, checks
// it, and replaces the running state only when all of that succeeded.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelvo/core-api/savestate.hpp"
#include "zelvo/snes/machine/machine.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

inline constexpr std::uint16_t payload_version = 1;

// A whole decoded machine state, apart from the running machine. What a state does not carry
// (the ROM, the I/O dispatch table, trackers, debugger records) is not here.
struct SnesState {
    cpu::Registers cpu{};
    BusState bus;
    mmio::CpuIo io{};  // sections 3, 7 and 8
    mmio::dma::Dma dma{};
    std::unique_ptr<apu::Apu> apu = std::make_unique<apu::Apu>();
    std::unique_ptr<ppu::SnesPpu> ppu = std::make_unique<ppu::SnesPpu>();
    SchedulerState scheduler;
    sa1::Sa1 sa1{};
    superfx::SuperFx superfx{};
};

// Sections 1-11 of the running machine.
std::vector<std::uint8_t> write_payload(const SnesMachine& core);
// Decodes sections 1-11; bytes after section 11 are ignored. The error is the decoder's message.
std::expected<SnesState, std::string> read_payload(std::span<const std::uint8_t> payload);
// The values a decoded state must keep for the machine to run it safely: memory lengths, the
// cartridge's own facts, ports, clocks, event periods and the indexes the chips use. None when
// it is sound, else the reason.
std::optional<std::string> check(const SnesState& state, const cartridge::SnesCartridge& running);
// Replaces the running machine's state by `state`, which must have passed `check` against this
// machine's cartridge (a state of other memory lengths stops the program). The thumbnail (if any) is painted over an
// opaque black frame, trackers start empty and what a state does not carry is rebuilt.
void install(SnesMachine& core, SnesState&& state, const std::optional<savestate::Thumbnail>& thumbnail);

// The whole savestate: payload, envelope and the current frame as thumbnail.
std::expected<std::vector<std::uint8_t>, SavestateError> write_state(const SnesMachine& core);
// Envelope, system, payload version, ROM, payload decode, checks, then install. On any failure
// the machine is left exactly as it was.
std::expected<void, SavestateError> read_state(SnesMachine& core, std::span<const std::uint8_t> bytes);

}  // namespace zelvo::snes::state
