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

// Offsets in the I/O image.
constexpr std::uint32_t dispctl_offset = 0x00;
constexpr std::uint32_t bgcnt_offset = 0x08;
constexpr std::uint32_t scroll_offset = 0x10;  // BGnHOFS at + 4n, BGnVOFS at + 4n + 2
constexpr std::uint32_t bg2_params_offset = 0x20;
constexpr std::uint32_t bg3_params_offset = 0x30;
constexpr std::array<std::uint32_t, 4> bg_ref_offsets = {0x28, 0x2C, 0x38, 0x3C};
constexpr std::uint32_t winh_offset = 0x40;
constexpr std::uint32_t winv_offset = 0x44;
constexpr std::uint32_t winin_offset = 0x48;
constexpr std::uint32_t winout_offset = 0x4A;
constexpr std::uint32_t ie_offset = 0x200;
constexpr std::uint32_t if_offset = 0x202;
constexpr std::uint32_t ime_offset = 0x208;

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
    return get16(io, offset) | (static_cast<std::uint32_t>(get16(io, offset + 2)) << 16);
}
std::uint32_t write_mask(RegisterId id) { return mmio::register_spec(id).write_mask; }

}  // namespace

std::expected<std::vector<std::uint8_t>, SavestateError> GbaCore::write_state() {
    state::GbaState s;
    s.regs = cpu.regs;
    s.cpsr = cpu.cpsr;
    s.spsr = cpu.spsr;
    s.banked = cpu.banked;
    s.user_banked = cpu.user_banked;
    for (std::size_t i = 0; i < 3; ++i) {
        const cpu::PipelineSlot& slot = cpu.pipeline[i];
        if (slot.valid != 0) s.pipeline[i] = state::SlotState{slot.address, slot.opcode};
    }
    s.ewram.assign(bus.ewram().begin(), bus.ewram().end());
    s.iwram.assign(bus.iwram().begin(), bus.iwram().end());
    s.io.assign(bus.io().begin(), bus.io().end());

    std::vector<std::uint8_t>& io = s.io;
    put16(io, dispctl_offset, ppu.dispctl);
    for (unsigned n = 0; n < 4; ++n) {
        put16(io, bgcnt_offset + 2 * n, ppu.bgcnt[n]);
        put16(io, scroll_offset + 4 * n, ppu.hofs[n]);
        put16(io, scroll_offset + 4 * n + 2, ppu.vofs[n]);
        put16(io, bg2_params_offset + 2 * n, static_cast<std::uint16_t>(ppu.bg2_params[n]));
        put16(io, bg3_params_offset + 2 * n, static_cast<std::uint16_t>(ppu.bg3_params[n]));
        put32(io, bg_ref_offsets[n], ppu.bg_ref[n]);
    }
    for (unsigned n = 0; n < 2; ++n) {
        put16(io, winh_offset + 2 * n, ppu.winh[n]);
        put16(io, winv_offset + 2 * n, ppu.winv[n]);
    }
    put16(io, winin_offset, ppu.winin);
    put16(io, winout_offset, ppu.winout);
    put16(io, ppu::io::mosaic, ppu.mosaic);
    put16(io, ppu::io::bldcnt, ppu.bldcnt);
    put16(io, ppu::io::bldalpha, ppu.bldalpha);
    put16(io, ppu::io::bldy, ppu.bldy);
    for (unsigned k = 0; k < 4; ++k) {
        put32(io, state::dma_sad_offset(k), dma.sad[k]);
        put32(io, state::dma_dad_offset(k), dma.dad[k]);
        put16(io, state::dma_cnt_l_offset(k), dma.cnt_l[k]);
        put16(io, state::dma_cnt_h_offset(k), dma.cnt_h[k]);
    }
    put16(io, ie_offset, ie);
    put16(io, if_offset, if_);
    put32(io, ime_offset, ime);

    s.vram = ppu.vram;
    s.palette = ppu.palette;
    s.oam = ppu.oam;
    s.frame = ppu.frame;
    s.sram.assign(gamepak.sram().begin(), gamepak.sram().end());
    s.dispstat = ppu.dispstat;
    s.vcount = ppu.vcount;
    s.keyinput = keyinput;
    s.cycles = cycles;
    for (std::size_t k = 0; k < scheduler::video_event_kinds; ++k) {
        const auto due = events.due_of(static_cast<scheduler::VideoEventKind>(k));
        if (!due) zelvo::fatal("periodic video event");
        s.event_due[k] = *due;
    }
    for (unsigned k = 0; k < 4; ++k) {
        const dma::DmaLatch& latch = dma.latches[k];
        s.dma[k] = state::LatchState{latch.source, latch.destination, latch.count, latch.active};
    }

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

std::expected<void, SavestateError> GbaCore::read_state(std::span<const std::uint8_t> bytes) {
    const auto envelope = savestate::read_envelope(bytes);
    if (!envelope) return std::unexpected(envelope.error());
    if (envelope->system != System::Gba) return std::unexpected(SavestateError::wrong_system());
    if (envelope->payload_version != state::payload_version) {
        return std::unexpected(SavestateError::payload_version(envelope->payload_version, state::payload_version));
    }
    if (envelope->rom_size != gamepak.rom().size() || envelope->rom_crc32 != cartridge_.identity.crc32) {
        return std::unexpected(SavestateError::wrong_rom());
    }
    if (envelope->payload.size() > state::max_payload_size) {
        return std::unexpected(SavestateError::corrupt("oversized GBA payload"));
    }
    auto decoded = state::decode(envelope->payload);
    if (!decoded) return std::unexpected(SavestateError::corrupt(std::move(decoded.error())));
    const state::GbaState& s = *decoded;
    if (const auto fault = state::validate(s)) return std::unexpected(SavestateError::corrupt(std::string(*fault)));

    // Nothing can fail from here on.
    cpu.regs = s.regs;
    cpu.cpsr = s.cpsr;
    cpu.spsr = s.spsr;
    cpu.banked = s.banked;
    cpu.user_banked = s.user_banked;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& slot = s.pipeline[i];
        cpu.pipeline[i] = slot ? cpu::PipelineSlot{1, slot->address, slot->opcode} : cpu::PipelineSlot{0, 0, 0};
    }
    std::ranges::copy(s.ewram, bus.ewram().begin());
    std::ranges::copy(s.iwram, bus.iwram().begin());
    std::ranges::copy(s.io, bus.io().begin());
    const std::span<const std::uint8_t> io = bus.io();

    for (unsigned k = 0; k < 4; ++k) {
        dma.sad[k] = get32(io, state::dma_sad_offset(k)) & dma::source_masks[k];
        dma.dad[k] = get32(io, state::dma_dad_offset(k)) & dma::destination_masks[k];
        dma.cnt_l[k] = static_cast<std::uint16_t>(get16(io, state::dma_cnt_l_offset(k)) & (k == 3 ? 0xFFFF : 0x3FFF));
        dma.cnt_h[k] = static_cast<std::uint16_t>(get16(io, state::dma_cnt_h_offset(k)) & (k == 3 ? 0xFFE0 : 0xF7E0));
    }
    ppu.restore_blend_registers(io);

    // The display, background, window and interrupt registers, masked as their writes are.
    ppu.dispctl = static_cast<std::uint16_t>(get16(io, dispctl_offset) & write_mask(RegisterId::DISPCTL));
    for (unsigned n = 0; n < 4; ++n) {
        // BG0CNT and BG1CNT lack the wraparound bit of BG2CNT and BG3CNT.
        const auto cnt = static_cast<RegisterId>(static_cast<unsigned>(RegisterId::BG0CNT) + n);
        ppu.bgcnt[n] = static_cast<std::uint16_t>(get16(io, bgcnt_offset + 2 * n) & write_mask(cnt));
        ppu.hofs[n] = static_cast<std::uint16_t>(get16(io, scroll_offset + 4 * n) & write_mask(RegisterId::BG0HOFS));
        ppu.vofs[n] =
            static_cast<std::uint16_t>(get16(io, scroll_offset + 4 * n + 2) & write_mask(RegisterId::BG0VOFS));
        ppu.bg2_params[n] = static_cast<std::int16_t>(get16(io, bg2_params_offset + 2 * n));
        ppu.bg3_params[n] = static_cast<std::int16_t>(get16(io, bg3_params_offset + 2 * n));
        ppu.bg_ref[n] = get32(io, bg_ref_offsets[n]) & ppu::bg_ref_write_mask;
        ppu.bg_ref_current[n] = ppu::sign_extend_28(ppu.bg_ref[n]);
    }
    for (unsigned n = 0; n < 2; ++n) {
        ppu.winh[n] = get16(io, winh_offset + 2 * n);
        ppu.winv[n] = get16(io, winv_offset + 2 * n);
    }
    ppu.winin = static_cast<std::uint16_t>(get16(io, winin_offset) & write_mask(RegisterId::WININ));
    ppu.winout = static_cast<std::uint16_t>(get16(io, winout_offset) & write_mask(RegisterId::WINOUT));
    ie = get16(io, ie_offset);
    if_ = get16(io, if_offset);
    ime = get32(io, ime_offset);

    for (unsigned k = 0; k < 4; ++k) {
        dma.latches[k] = dma::DmaLatch{s.dma[k].source, s.dma[k].destination, s.dma[k].count, s.dma[k].active};
    }
    ppu.vram = s.vram;
    ppu.palette = s.palette;
    ppu.oam = s.oam;
    ppu.frame = s.frame;
    std::ranges::copy(s.sram, gamepak.sram().begin());
    ppu.dispstat = s.dispstat;
    ppu.vcount = s.vcount;
    keyinput = s.keyinput;
    cycles = s.cycles;
    events.restore(s.event_due);

    ++ppu.palette_writes;
    ++ppu.vram_writes;
    ++ppu.oam_writes;
    ppu.window_trace.clear();
    ppu.window_trace_prev.clear();
    ++ppu.trace_revision;
    return {};
}

}  // namespace zelvo::gba::core
