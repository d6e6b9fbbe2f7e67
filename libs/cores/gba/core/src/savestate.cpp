// The GBA savestate: the payload built from the running machine inside the shared envelope, and
// its checked restore. The registers the payload has no field for travel in the I/O image at
// their own offsets, so a state loaded into a new session finds the display set up and
// interrupts as they were.

#include <algorithm>

#include "zelvo/common/fatal.hpp"
#include "zelvo/gba/core/core.hpp"
#include "zelvo/gba/mmio/registers.hpp"
#include "zelvo/gba/ppu/regs.hpp"
#include "zelvo/gba/state/state.hpp"

namespace zelvo::gba::core {

namespace {

using mmio::RegisterId;

using mmio::io_offset;

// Registers of one kind follow each other at this distance.
constexpr std::uint32_t stride(RegisterId first, RegisterId second) noexcept {
    // The result is unsigned, so the second register must not lie below the first. BG0HOFS at
    // 0x04000010 and BG1HOFS at 0x04000014 give 4, because BG0VOFS sits between them.
    return mmio::register_spec(second).address - mmio::register_spec(first).address;
}

// Little-endian, as the bus lays out registers: 0x1234 is stored as 34 12. Nothing here grows the
// vector, so the image must already reach past offset + 1.
void put16(std::vector<std::uint8_t>& io, std::uint32_t offset, std::uint16_t value) {
    io[offset] = static_cast<std::uint8_t>(value);
    io[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::vector<std::uint8_t>& io, std::uint32_t offset, std::uint32_t value) {
    put16(io, offset, static_cast<std::uint16_t>(value));
    put16(io, offset + 2, static_cast<std::uint16_t>(value >> 16));
}
std::uint16_t get16(std::span<const std::uint8_t> io, std::uint32_t offset) {
    return static_cast<std::uint16_t>(io[offset] | (io[offset + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> io, std::uint32_t offset) {
    // The upper half is widened before the shift. Shifted as a promoted int, a half of 0x8000 or
    // more would run into the sign bit.
    return get16(io, offset) | (static_cast<std::uint32_t>(get16(io, offset + 2)) << 16);
}
std::uint32_t write_mask(RegisterId id) { return mmio::register_spec(id).write_mask; }

// One list of what the payload holds of the running core, read in the direction of `Saving`:
// from the core into the state, or from the state back into the core. The registers that travel
// in the I/O image go into it on a save and come out of it on a load, masked as their writes are.
template <bool Saving>
class Link {
public:
    // Keeps a reference to the vector, not to its bytes, so the link may be made while the image
    // is still empty and stays usable when a save then fills it. The vector must outlive the link.
    explicit Link(std::vector<std::uint8_t>& io) noexcept : io_(io) {}

    template <class C, class S>
    void value(C& core, S& state) {
        // The direction is settled at compile time, so a field named once in link_fields is both
        // saved and loaded, and the two orders cannot drift apart.
        if constexpr (Saving) {
            state = core;
        } else {
            core = state;
        }
    }
    void memory(std::span<std::uint8_t> core, std::vector<std::uint8_t>& state) {
        if constexpr (Saving) {
            // Sizes the state's vector to the core's memory, which is what makes the later
            // register writes into the I/O image fit.
            state.assign(core.begin(), core.end());
        } else {
            // Copies as many bytes as the state holds into memory of fixed size, so the state must
            // not be longer than the core's span. A shorter one would leave the tail as it was.
            std::ranges::copy(state, core.begin());
        }
    }
    // The mask acts on a load alone; a save stores the low 16 bits as they are. With a mask of
    // 0x3FFF a stored 0xFFFF comes back as 0x3FFF, so a state cannot set bits that a register
    // write could not.
    template <class C>
    void reg16(C& core, std::uint32_t offset, std::uint32_t load_mask = 0xFFFF) {
        if constexpr (Saving) {
            put16(io_, offset, static_cast<std::uint16_t>(core));
        } else {
            core = static_cast<C>(get16(io_, offset) & load_mask);
        }
    }
    void reg32(std::uint32_t& core, std::uint32_t offset, std::uint32_t load_mask = 0xFFFFFFFF) {
        if constexpr (Saving) {
            put32(io_, offset, core);
        } else {
            core = get32(io_, offset) & load_mask;
        }
    }

private:
    std::vector<std::uint8_t>& io_;
};

// Runs the same list for both directions. On a save the state must be freshly made, since empty
// pipeline slots are skipped rather than cleared; on a load it must already be validated, since
// nothing here reports an error.
template <bool Saving>
void link_fields(Link<Saving>& link, GbaCore& core, state::GbaState& s) {
    auto& cpu = core.cpu;
    auto& ppu = core.ppu;
    auto& dma = core.dma;
    link.value(cpu.regs, s.regs);
    link.value(cpu.cpsr, s.cpsr);
    link.value(cpu.spsr, s.spsr);
    link.value(cpu.banked, s.banked);
    link.value(cpu.user_banked, s.user_banked);
    for (std::size_t i = 0; i < 3; ++i) {
        cpu::PipelineSlot& slot = cpu.pipeline[i];
        auto& saved = s.pipeline[i];
        if constexpr (Saving) {
            // An invalid slot leaves the saved entry empty, and the load below turns an empty
            // entry back into an all-zero slot.
            if (slot.valid != 0) saved = state::SlotState{slot.address, slot.opcode};
        } else {
            slot = saved ? cpu::PipelineSlot{1, saved->address, saved->opcode} : cpu::PipelineSlot{0, 0, 0};
        }
    }
    link.memory(core.bus.ewram(), s.ewram);
    link.memory(core.bus.iwram(), s.iwram);
    // The I/O image first: the registers below are written into it, or read back out of it.
    link.memory(core.bus.io(), s.io);

    // The last argument of dma_register picks the register within a channel: 0 source, 1
    // destination, 2 count, 3 control. Masks are looked up per channel because the channels do not
    // share the same address and count widths.
    for (unsigned k = 0; k < 4; ++k) {
        link.reg32(dma.sad[k], io_offset(mmio::dma_register(k, 0)), dma::source_masks[k]);
        link.reg32(dma.dad[k], io_offset(mmio::dma_register(k, 1)), dma::destination_masks[k]);
        link.reg16(dma.cnt_l[k], io_offset(mmio::dma_register(k, 2)), write_mask(mmio::dma_register(k, 2)));
        link.reg16(dma.cnt_h[k], io_offset(mmio::dma_register(k, 3)), write_mask(mmio::dma_register(k, 3)));
    }
    // These four are stored one by one but loaded by the picture unit from the whole image, so a
    // change to this list needs a matching change in restore_blend_registers.
    if constexpr (Saving) {
        put16(s.io, io_offset(RegisterId::MOSAIC), ppu.mosaic);
        put16(s.io, io_offset(RegisterId::BLDCNT), ppu.bldcnt);
        put16(s.io, io_offset(RegisterId::BLDALPHA), ppu.bldalpha);
        put16(s.io, io_offset(RegisterId::BLDY), ppu.bldy);
    } else {
        ppu.restore_blend_registers(s.io);
    }
    link.reg16(ppu.dispctl, io_offset(RegisterId::DISPCTL), write_mask(RegisterId::DISPCTL));
    constexpr std::uint32_t bgcnt_stride = stride(RegisterId::BG0CNT, RegisterId::BG1CNT);
    constexpr std::uint32_t scroll_stride = stride(RegisterId::BG0HOFS, RegisterId::BG1HOFS);
    constexpr std::uint32_t param_stride = stride(RegisterId::BG2PA, RegisterId::BG2PB);
    // BG2X, BG2Y, BG3X, BG3Y: the reference points in the order the picture unit keeps them.
    constexpr std::array<RegisterId, 4> bg_ref = {RegisterId::BG2X, RegisterId::BG2Y, RegisterId::BG3X,
                                                  RegisterId::BG3Y};
    for (unsigned n = 0; n < 4; ++n) {
        // BG0CNT and BG1CNT lack the wraparound bit of BG2CNT and BG3CNT.
        const auto cnt = static_cast<RegisterId>(static_cast<unsigned>(RegisterId::BG0CNT) + n);
        // The mask comes from the background's own control register, which relies on the four
        // BGxCNT ids being consecutive in RegisterId. For n = 3 the offset is 0x08 + 2 * 3 = 0x0E.
        link.reg16(ppu.bgcnt[n], io_offset(RegisterId::BG0CNT) + bgcnt_stride * n, write_mask(cnt));
        link.reg16(ppu.hofs[n], io_offset(RegisterId::BG0HOFS) + scroll_stride * n, write_mask(RegisterId::BG0HOFS));
        link.reg16(ppu.vofs[n], io_offset(RegisterId::BG0VOFS) + scroll_stride * n, write_mask(RegisterId::BG0VOFS));
        // Here n counts the matrix parameters PA to PD of one background, not the backgrounds.
        link.reg16(ppu.bg2_params[n], io_offset(RegisterId::BG2PA) + param_stride * n);
        link.reg16(ppu.bg3_params[n], io_offset(RegisterId::BG3PA) + param_stride * n);
        link.reg32(ppu.bg_ref[n], io_offset(bg_ref[n]), ppu::bg_ref_write_mask);
        // The current points are not in the payload; they are rebuilt from the registers just
        // loaded. Bit 27 is the sign, so 0x0FFFFFFF becomes -1.
        if constexpr (!Saving) ppu.bg_ref_current[n] = ppu::sign_extend_28(ppu.bg_ref[n]);
    }
    constexpr std::uint32_t window_stride = stride(RegisterId::WIN0H, RegisterId::WIN1H);
    for (unsigned n = 0; n < 2; ++n) {
        link.reg16(ppu.winh[n], io_offset(RegisterId::WIN0H) + window_stride * n);
        // The vertical pair has the same spacing as the horizontal one, so one stride serves both.
        link.reg16(ppu.winv[n], io_offset(RegisterId::WIN0V) + window_stride * n);
    }
    link.reg16(ppu.winin, io_offset(RegisterId::WININ), write_mask(RegisterId::WININ));
    link.reg16(ppu.winout, io_offset(RegisterId::WINOUT), write_mask(RegisterId::WINOUT));
    link.reg16(core.ie, io_offset(RegisterId::IE));
    // The image is copied directly and not written through the bus, where writing a 1 to IF
    // acknowledges that interrupt. Pending requests therefore survive the load.
    link.reg16(core.if_, io_offset(RegisterId::IF));
    link.reg32(core.ime, io_offset(RegisterId::IME));

    link.value(ppu.vram, s.vram);
    link.value(ppu.palette, s.palette);
    link.value(ppu.oam, s.oam);
    link.value(ppu.frame, s.frame);
    link.memory(core.gamepak.sram(), s.sram);
    // DISPSTAT and VCOUNT have payload fields of their own, so they bypass the image and its
    // masks.
    link.value(ppu.dispstat, s.dispstat);
    link.value(ppu.vcount, s.vcount);
    link.value(core.keyinput, s.keyinput);
    link.value(core.cycles, s.cycles);
    if constexpr (Saving) {
        for (std::size_t k = 0; k < scheduler::video_event_kinds; ++k) {
            const auto due = core.events.due_of(static_cast<scheduler::VideoEventKind>(k));
            // The payload holds a plain due time for each kind with no way to say "none", so a
            // missing event stops the save instead of storing a made-up time.
            if (!due) zelvo::fatal("periodic video event");
            s.event_due[k] = *due;
        }
    } else {
        core.events.restore(s.event_due);
    }
    // The latches are kept apart from the SAD, DAD and count registers linked above, so both sets
    // must travel for a channel to resume where it stood.
    for (unsigned k = 0; k < 4; ++k) {
        dma::DmaLatch& latch = dma.latches[k];
        state::LatchState& saved = s.dma[k];
        link.value(latch.source, saved.source);
        link.value(latch.destination, saved.destination);
        link.value(latch.count, saved.count);
        link.value(latch.active, saved.active);
    }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, SavestateError> GbaCore::write_state() {
    state::GbaState s;
    Link<true> link(s.io);
    link_fields(link, *this, s);

    const std::vector<std::uint8_t> payload = state::encode(s);
    savestate::SavestateEnvelope envelope;
    envelope.system = System::Gba;
    envelope.rom_crc32 = cartridge_.identity.crc32;
    envelope.rom_size = static_cast<std::uint32_t>(gamepak.rom().size());
    envelope.payload_version = state::payload_version;
    envelope.thumbnail = savestate::Thumbnail{ppu.frame_bytes(), screen_width, screen_height};
    envelope.payload = payload;
    return savestate::write_envelope(envelope);
}

// Checks run from the envelope inwards, and the core is first written after the last of them, so a
// refused state leaves the running machine untouched.
std::expected<void, SavestateError> GbaCore::read_state(std::span<const std::uint8_t> bytes) {
    const auto envelope = savestate::read_envelope(bytes);
    if (!envelope) return std::unexpected(envelope.error());
    if (envelope->system != System::Gba) return std::unexpected(SavestateError::wrong_system());
    // The version must match exactly; neither older nor newer payloads are converted.
    if (envelope->payload_version != state::payload_version) {
        return std::unexpected(SavestateError::payload_version(envelope->payload_version, state::payload_version));
    }
    if (envelope->rom_size != gamepak.rom().size() || envelope->rom_crc32 != cartridge_.identity.crc32) {
        return std::unexpected(SavestateError::wrong_rom());
    }
    // Tested before decoding, so the decoder is not handed a payload above the limit.
    if (envelope->payload.size() > state::max_payload_size) {
        return std::unexpected(SavestateError::corrupt("oversized GBA payload"));
    }
    auto decoded = state::decode(envelope->payload);
    if (!decoded) return std::unexpected(SavestateError::corrupt(std::move(decoded.error())));
    state::GbaState& s = *decoded;
    // validate returns a description of the fault, so a value here means failure and an empty
    // result lets the load go on.
    if (const auto fault = state::validate(s)) return std::unexpected(SavestateError::corrupt(std::string(*fault)));

    // Nothing can fail from here on.
    Link<false> link(s.io);
    link_fields(link, *this, s);

    // The load replaced these memories without going through their write paths, so the counters
    // are advanced by hand to show that the contents changed.
    ++ppu.palette_writes;
    ++ppu.vram_writes;
    ++ppu.oam_writes;
    // The window traces describe frames drawn before the load and do not belong to the restored
    // picture. The revision moves on so that the clearing shows as a change.
    ppu.window_trace.clear();
    ppu.window_trace_prev.clear();
    ++ppu.trace_revision;
    return {};
}

}  // namespace zelvo::gba::core
