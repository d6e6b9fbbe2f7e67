// The section order of the payload, the checks of a decoded state, and saving and loading a
// whole SNES machine.

#include "zelvo/snes/state/state.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"
#include "zelvo/snes/machine/io_devices.hpp"

namespace zelvo::snes::state {

namespace {

// Both numbers must come from the same standard: the NTSC clock with the PAL cycle count is
// refused.
bool is_clock_pair(std::uint64_t hz, std::uint64_t cycles) noexcept {
    return (hz == scheduler::ntsc.master_hz && cycles == scheduler::ntsc.cycles_per_frame) ||
           (hz == scheduler::pal.master_hz && cycles == scheduler::pal.cycles_per_frame);
}

// The kind number, with the chip nibble the kind "other" keeps.
std::string coprocessor_text(const cartridge::Coprocessor& c) {
    if (c.kind == cartridge::Coprocessor::other) return fmt::format("{} (chip {:#x})", c.kind, c.other_nibble);
    return fmt::format("{}", c.kind);
}

}  // namespace

// The section writers put out their fields with nothing in between to mark a boundary, so this
// call order is the format and `read_payload` must repeat it exactly. `core.io` is visited three
// times because its fields are spread over sections 3, 7 and 8.
std::vector<std::uint8_t> write_payload(const SnesMachine& core) {
    std::vector<std::uint8_t> out;
    // Work RAM, audio RAM, video RAM and save memory dominate the size.
    out.reserve(mmio::map::wram_size + core.apu.ram.size() + 2 * ppu::vram_words + core.bus.cartridge.sram.size() +
                8192);
    Writer w(out);
    write_registers(w, core.cpu.regs);
    write_bus(w, core.bus);
    write_interrupts(w, core.io);
    write_dma(w, core.dma);
    write_apu(w, core.apu);
    write_ppu(w, *core.ppu);
    write_arithmetic(w, core.io);
    write_joypads(w, core.io);
    write_scheduler(w, core.scheduler);
    write_sa1(w, core.sa1);
    write_superfx(w, core.superfx);
    return out;
}

std::expected<SnesState, std::string> read_payload(std::span<const std::uint8_t> payload) {
    // Decoding fills this local state, so a payload that breaks off halfway leaves only a partial
    // object to discard.
    SnesState s;
    Reader r(payload);
    read_registers(r, s.cpu);
    read_bus(r, s.bus);
    read_interrupts(r, s.io);
    read_dma(r, s.dma);
    read_apu(r, *s.apu);
    read_ppu(r, *s.ppu);
    read_arithmetic(r, s.io);
    read_joypads(r, s.io);
    read_scheduler(r, s.scheduler);
    read_sa1(r, s.sa1);
    read_superfx(r, s.superfx);
    // One test at the end is enough: the reader remembers a failure, and the loops over stored
    // lengths stop as soon as it is set.
    if (r.failed()) return std::unexpected(std::string(r.error()));
    return s;
}

// Returns the first mismatch found and changes nothing. The section readers accept many values
// that are well formed but unusable, so limits that depend on the cartridge or on how a field is
// used are enforced here.
std::optional<std::string> check(const SnesState& s, const cartridge::SnesCartridge& running) {
    const auto& bus = s.bus;
    if (bus.sram.size() != running.sram.size()) {
        return fmt::format("save memory holds {} bytes, the cartridge {}", bus.sram.size(), running.sram.size());
    }
    if (bus.wram.size() != mmio::map::wram_size) {
        return fmt::format("work RAM holds {} bytes, expected {}", bus.wram.size(), mmio::map::wram_size);
    }
    // The envelope matched the ROM, so these facts of the ROM must be the running cartridge's.
    if (bus.header_offset != running.header_offset) {
        return fmt::format("header offset {:#x} does not match the cartridge's {:#x}", bus.header_offset,
                           running.header_offset);
    }
    // Two optionals are equal when both are empty or both hold the same value, so a state without
    // a mask fits only a ROM whose size is not a power of two.
    if (bus.rom_mask != mask_of(running.rom_is_power_of_two, running.rom_mask)) {
        return std::string("ROM mask does not match the cartridge");
    }
    if (bus.sram_mask != mask_of(running.sram_is_power_of_two, running.sram_mask)) {
        return std::string("save memory mask does not match the cartridge");
    }
    // The memory map and the register window are the board's wiring, which a state cannot change.
    if (const auto mode = bus.map_mode.value_or(cartridge::MapMode::LoRom); mode != running.map_mode) {
        return fmt::format("map mode {} does not match the cartridge's {}", cartridge::map_mode_name(mode),
                           cartridge::map_mode_name(running.map_mode));
    }
    if (bus.coprocessor != running.coprocessor) {
        return fmt::format("coprocessor {} does not match the cartridge's {}", coprocessor_text(bus.coprocessor),
                           coprocessor_text(running.coprocessor));
    }
    // The port address indexes work RAM: 0x1FFFF is the last one accepted, 0x20000 is refused.
    if (bus.wram_port >= mmio::map::wram_size) {
        return fmt::format("WRAM port address {:#x} is beyond 17 bits", bus.wram_port);
    }
    const auto& sch = s.scheduler;
    // `install` derives the lines per frame from the clock rate alone, which is sound only if rate
    // and cycle count belong together.
    if (!is_clock_pair(sch.master_hz, sch.cycles_per_frame)) {
        return fmt::format("master clock {} Hz with {} cycles per frame is neither NTSC nor PAL", sch.master_hz,
                           sch.cycles_per_frame);
    }
    for (const auto& e : sch.events) {
        // A repeat after 0 cycles would never move the event forward in time. One-shot events
        // store no period, so theirs is not tested.
        if (e.repeat != scheduler::Repeat::Once && e.period == 0) {
            return fmt::format("periodic event of kind {} has period 0", static_cast<unsigned>(e.kind));
        }
    }
    for (std::size_t i = 0; i < s.apu->dsp.voices.size(); ++i) {
        const auto& v = s.apu->dsp.voices[i];
        // The position moves in groups of four samples: 5 fails the remainder test, 12 the upper
        // bound.
        if (v.buffer_pos > 8 || v.buffer_pos % 4 != 0) {
            return fmt::format("voice {} sample ring position {} is not 0, 4 or 8", i, v.buffer_pos);
        }
        // The field is signed, so a negative value has to be excluded as well as one above 0x7FFF.
        if (v.interp_pos < 0 || v.interp_pos > 0x7FFF) {
            return fmt::format("voice {} interpolation position {} is outside 0-32767", i, v.interp_pos);
        }
    }
    const auto& p = *s.ppu;
    // The picture section loads mosaic size and brightness as plain bytes without a clamp, so
    // their ranges are enforced only here.
    if (p.mosaic_size < 1 || p.mosaic_size > 16) return fmt::format("mosaic size {} is outside 1-16", p.mosaic_size);
    if (p.brightness > 15) return fmt::format("brightness {} is above 15", p.brightness);
    if (s.superfx.src_reg > 15) return fmt::format("SuperFX source register {} is above 15", s.superfx.src_reg);
    if (s.superfx.dst_reg > 15) {
        return fmt::format("SuperFX destination register {} is above 15", s.superfx.dst_reg);
    }
    return std::nullopt;
}

// Works on the existing machine objects piece by piece and has no way to undo a step, which is why
// every refusal must happen before the call.
void install(SnesMachine& core, SnesState&& s, const std::optional<savestate::Thumbnail>& thumbnail) {
    core.cpu.regs = s.cpu;
    // The call stack and interrupt counts describe the run that is being replaced and are not part
    // of a state, so they restart empty.
    core.cpu.call_stack.clear();
    core.cpu.nmi_count = 0;
    core.cpu.irq_count = 0;

    auto& cart = core.bus.cartridge;
    // Guards against a caller that skipped `check`: the copies below trust the source length and
    // would write past the end of a smaller destination.
    if (s.bus.sram.size() != cart.sram.size() || s.bus.wram.size() != core.bus.wram.size()) {
        zelvo::fatal("savestate install without the length checks");
    }
    // Same lengths (checked): copied into place, so nothing that points into them moves.
    std::copy(s.bus.sram.begin(), s.bus.sram.end(), cart.sram.begin());
    cart.map_mode = s.bus.map_mode.value_or(cartridge::MapMode::LoRom);
    cart.coprocessor = s.bus.coprocessor;
    // The page map and the I/O table are derived from the cartridge, so both are rebuilt after its
    // map mode and coprocessor have been set.
    core.bus.page_map.build(cart);
    core.bus.io = machine::io_table_for_cartridge(cart);
    std::copy(s.bus.wram.begin(), s.bus.wram.end(), core.bus.wram.begin());
    core.bus.fast_rom = s.bus.fast_rom;
    core.bus.wrio = s.bus.wrio;
    core.bus.wram_port = s.bus.wram_port;
    core.bus.cpu_clock = s.bus.cpu_clock;
    core.bus.tracker.renew();

    core.io = s.io;
    core.dma = s.dma;

    auto& apu = core.apu;
    auto& from = *s.apu;
    // The saved fields through the section's own list; the access hook and the boot ROM map stay.
    copy_saved_fields(from, apu);
    apu.call_stack.clear();
    apu.audio_queue.clear();
    apu.dsp_sample_count = 0;
    // The field copy above leaves the unsaved parts of the old S-DSP in place; moving the whole
    // decoded unit in replaces those too. `from` is still intact, since the copy only read it.
    apu.dsp = std::move(from.dsp);  // a fresh voice history and capture with the saved voices
    core.apu_tracker.renew();

    // The frame shows the state's picture until the next one is drawn.
    auto& frame = s.ppu->framebuffer;
    frame.fill(0xFF000000u);
    if (thumbnail) {
        // Limits the copy to the shorter of picture and frame, at four bytes a pixel, then drops a
        // partial last pixel: 10 bytes would copy 8, which is two pixels. Pixels not covered stay
        // black.
        const std::size_t n = std::min(thumbnail->rgba.size(), frame.size() * 4);
        std::memcpy(frame.data(), thumbnail->rgba.data(), n - n % 4);
    }
    *core.ppu = std::move(*s.ppu);  // in place: the frame the front end holds stays where it is

    auto& sch = core.scheduler;
    sch.now = s.scheduler.now;
    sch.cycles_per_frame = s.scheduler.cycles_per_frame;
    sch.master_hz = s.scheduler.master_hz;
    // Lines per frame are not stored, so they follow from the clock rate, which `check` has
    // limited to the two known standards.
    sch.lines_per_frame = s.scheduler.master_hz == scheduler::pal.master_hz ? scheduler::pal.lines_per_frame
                                                                            : scheduler::ntsc.lines_per_frame;
    sch.spc_remainder = s.scheduler.spc_remainder;
    // Sequence numbers order events that are due at the same time, so the counter continues from
    // the saved value to keep new events behind the restored ones.
    sch.next_sequence = s.scheduler.next_sequence;
    sch.restore_events(std::move(s.scheduler.events));
    // The first step after the load runs the event check and caches the true next due time.
    sch.next_due = 0;

    core.sa1 = std::move(s.sa1);
    // The move brings in the decoded chip as a whole; its call stack and counters are then reset
    // like those of the main processor.
    core.sa1.cpu.call_stack.clear();
    core.sa1.cpu.nmi_count = 0;
    core.sa1.cpu.irq_count = 0;
    core.superfx = s.superfx;
}

std::expected<std::vector<std::uint8_t>, SavestateError> write_state(const SnesMachine& core) {
    const std::vector<std::uint8_t> payload = write_payload(core);
    const auto& cart = core.bus.cartridge;
    savestate::SavestateEnvelope envelope;
    envelope.system = System::Snes;
    envelope.rom_crc32 = cart.identity.crc32;
    // `read_state` narrows the ROM size to 32 bits in the same way before comparing, so the two
    // sides must stay alike.
    envelope.rom_size = static_cast<std::uint32_t>(cart.rom.size());
    envelope.payload_version = payload_version;
    envelope.thumbnail = savestate::Thumbnail{core.ppu->frame_bytes(), ppu::frame_width, ppu::frame_height};
    envelope.payload = payload;
    return savestate::write_envelope(envelope);
}

std::expected<void, SavestateError> read_state(SnesMachine& core, std::span<const std::uint8_t> bytes) {
    auto envelope = savestate::read_envelope(bytes);
    if (!envelope) return std::unexpected(envelope.error());
    if (envelope->system != System::Snes) return std::unexpected(SavestateError::wrong_system());
    // Only the exact version is accepted; an older payload is refused as well as a newer one,
    // because there is no conversion step.
    if (envelope->payload_version != payload_version) {
        return std::unexpected(SavestateError::payload_version(envelope->payload_version, payload_version));
    }
    const auto& cart = core.bus.cartridge;
    // Checksum and size must both match before decoding, and `check` relies on this when it treats
    // header offset and masks as facts of the same ROM.
    if (envelope->rom_crc32 != cart.identity.crc32 ||
        envelope->rom_size != static_cast<std::uint32_t>(cart.rom.size())) {
        return std::unexpected(SavestateError::wrong_rom());
    }
    auto decoded = read_payload(envelope->payload);
    if (!decoded) return std::unexpected(SavestateError::corrupt(fmt::format("decoding state: {}", decoded.error())));
    // A value here means failure: it holds the reason, and an empty result lets the load go on.
    if (auto why = check(*decoded, cart)) {
        return std::unexpected(SavestateError::corrupt(fmt::format("decoding state: {}", *why)));
    }
    // The only statement that changes the machine. Every earlier step either returned an error or
    // worked on separate data.
    install(core, std::move(*decoded), envelope->thumbnail);
    return {};
}

}  // namespace zelvo::snes::state
