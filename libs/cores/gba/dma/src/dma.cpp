// DMA channel registers, the enable edge that loads a channel's latch, start triggers and the
// transfers that run from the latches.

#include "zelvo/gba/dma/dma.hpp"

#include "zelvo/gba/mmio/registers.hpp"

namespace zelvo::gba::dma {

namespace {

using mmio::RegisterId;

// Channel 0's field layout stands for all four channels: the code below applies these masks and
// fields to any channel's CNT_H.
constexpr std::uint16_t enable_bit = mmio::field_mask(RegisterId::DMA0CNT_H, "enable");
constexpr std::uint16_t repeat_bit = mmio::field_mask(RegisterId::DMA0CNT_H, "repeat");
constexpr std::uint16_t word_bit = mmio::field_mask(RegisterId::DMA0CNT_H, "transfer_size");
constexpr std::uint16_t irq_bit = mmio::field_mask(RegisterId::DMA0CNT_H, "irq_on_completion");
constexpr mmio::FieldBits start_timing = mmio::field_bits(RegisterId::DMA0CNT_H, "start_timing");
constexpr mmio::FieldBits source_control = mmio::field_bits(RegisterId::DMA0CNT_H, "src_addr_ctrl");
constexpr mmio::FieldBits destination_control = mmio::field_bits(RegisterId::DMA0CNT_H, "dest_addr_ctrl");
// Shifted left by n this gives channel n's request bit, so the four dma bits in IF must stay
// adjacent and in channel order.
constexpr std::uint16_t dma0_irq = mmio::field_mask(RegisterId::IF, "dma0");
// The channels' register blocks follow each other at this distance.
constexpr std::uint32_t channel_stride =
    mmio::register_spec(RegisterId::DMA1CNT_H).address - mmio::register_spec(RegisterId::DMA0CNT_H).address;

constexpr unsigned timing_of(std::uint16_t control) noexcept { return start_timing.of(control); }

// The step is signed. transfer casts it to 32 bits, where -2 becomes 0xFFFFFFFE, and adding that
// counts down by wrapping.
std::int64_t source_step(std::uint16_t control, std::uint32_t unit) noexcept {
    switch (source_control.of(control)) {
        case 0: return unit;
        case 1: return -static_cast<std::int64_t>(unit);
        default: return 0;  // fixed; 3 is prohibited and treated as fixed
    }
}

// Control 3 steps just like 0 here; its reload from DAD happens in transfer, once the block is
// done.
std::int64_t destination_step(std::uint16_t control, std::uint32_t unit) noexcept {
    switch (destination_control.of(control)) {
        case 1: return -static_cast<std::int64_t>(unit);
        case 2: return 0;
        default: return unit;  // increment, and increment with reload at the end of a repeat
    }
}

// One callback serves all four channels and works out which one from the register's address:
// 0x040000D2 lies 24 bytes past DMA0CNT_H, and 24 / 12 gives channel 2. The context is the `this`
// passed in register_io.
void control_written(mmio::IoRegister& reg, mmio::GbaBus& /*bus*/, std::uint32_t value, std::uint32_t mask) {
    const unsigned channel = (reg.address() - mmio::register_spec(RegisterId::DMA0CNT_H).address) / channel_stride;
    reg.context_as<DmaUnit>().write_control(channel, value, mask);
}

}  // namespace

// Assigns in place, so the arrays the bus registers are bound to keep their addresses and need no
// new registration.
void DmaUnit::power_on() noexcept { *this = DmaUnit{}; }

void DmaUnit::register_io(mmio::GbaBus& bus) {
    using mmio::IoRegister;
    using mmio::register_spec;
    for (unsigned n = 0; n < 4; ++n) {
        bus.register_io(IoRegister(register_spec(mmio::dma_register(n, 0)), sad[n]));
        bus.register_io(IoRegister(register_spec(mmio::dma_register(n, 1)), dad[n]));
        bus.register_io(IoRegister(register_spec(mmio::dma_register(n, 2)), cnt_l[n]));
        // CNT_H alone has a write callback, because its enable edge acts on the latch. Writes to
        // the other three just change the stored values, which wait there until an edge or a
        // repeat picks them up.
        bus.register_io(IoRegister(register_spec(mmio::dma_register(n, 3)), cnt_h[n], &control_written, this));
    }
}

void DmaUnit::write_control(unsigned channel, std::uint32_t value, std::uint32_t mask) noexcept {
    const std::uint16_t old = cnt_h[channel];
    // Bits outside the mask keep their old value.
    const auto updated = static_cast<std::uint16_t>((value & mask) | (old & ~mask));
    cnt_h[channel] = updated;
    // Past this line the write is a 0->1 edge. Rewriting an enabled channel, say 0x9000 to 0x9400,
    // must not disturb the addresses and count it is working from.
    if ((old & enable_bit) != 0 || (updated & enable_bit) == 0) return;
    DmaLatch& latch = latches[channel];
    latch.source = sad[channel] & 0x0FFFFFFFu;
    latch.destination = dad[channel] & 0x0FFFFFFFu;
    latch.count = unit_count(channel, cnt_l[channel]);
    // Immediate timing is ready for the next step; the other timings load the latch but leave it
    // waiting for trigger.
    latch.active = timing_of(updated) == 0;
}

void DmaUnit::trigger(StartTiming timing) noexcept {
    const std::uint16_t wanted =
        static_cast<std::uint16_t>(enable_bit | (static_cast<unsigned>(timing) << start_timing.shift));
    for (unsigned n = 0; n < 4; ++n) {
        // Enable and timing are compared together, so a disabled channel can't match: VBlank wants
        // exactly 0x9000 in these bits, HBlank 0xA000. The latch is not reloaded; the block starts
        // from the addresses already there.
        if ((cnt_h[n] & (enable_bit | start_timing.mask)) == wanted) latches[n].active = true;
    }
}

std::uint32_t DmaUnit::transfer(unsigned n, mmio::GbaBus& bus, std::uint16_t& if_) {
    const std::uint16_t control = cnt_h[n];
    const bool words = (control & word_bit) != 0;
    const std::uint32_t unit = words ? 4u : 2u;
    DmaLatch& latch = latches[n];
    // Clears the low address bits for the unit size: 0x02001003 becomes 0x02001002 for halfwords
    // and 0x02001000 for words.
    std::uint32_t src = latch.source & ~(unit - 1);
    // The Game Pak ROM is read in sequential bursts: from it the source always counts up, whatever
    // the source control says.
    const bool from_game_pak_rom = src >= 0x08000000u && src < 0x0E000000u;
    const auto src_step = static_cast<std::uint32_t>(from_game_pak_rom ? unit : source_step(control, unit));
    const auto dst_step = static_cast<std::uint32_t>(destination_step(control, unit));
    std::uint32_t dst = latch.destination & ~(unit - 1);
    const std::uint32_t units = latch.count;
    for (std::uint32_t i = 0; i < units; ++i) {
        if (words) {
            bus.write32(dst, bus.read32(src));
        } else {
            bus.write16(dst, bus.read16(src));
        }
        // Masking after each addition wraps the address inside the channel's range: with 27 bits
        // kept, 0 - 2 gives 0x07FFFFFE.
        src = (src + src_step) & source_masks[n];
        dst = (dst + dst_step) & destination_masks[n];
    }
    std::uint32_t count = latch.count;
    // A channel stays enabled only if it repeats and has a timed start; an immediate one with the
    // repeat bit set is disabled after one block. The next count comes from CNT_L as it stands
    // now, while the source carries on from where it stopped.
    if ((control & repeat_bit) != 0 && timing_of(control) != 0) {
        count = unit_count(n, cnt_l[n]);
        if (destination_control.of(control) == 3u) dst = dad[n] & 0x0FFFFFFFu;
    } else {
        cnt_h[n] = static_cast<std::uint16_t>(cnt_h[n] & ~enable_bit);
    }
    // The count goes back in whole, not as zero, and clearing active makes a repeating channel
    // wait for its next trigger.
    latch = {src, dst, count, false};
    // Raised after each block, repeating or not: channel 2 sets bit 8 + 2 = 10.
    if ((control & irq_bit) != 0) if_ = static_cast<std::uint16_t>(if_ | (dma0_irq << n));
    return units;
}

std::uint64_t DmaUnit::run_active(mmio::GbaBus& bus, std::uint16_t& if_) {
    std::uint64_t units = 0;
    for (unsigned n = 0; n < 4; ++n) {
        // The flag is read when the loop reaches the channel, not gathered beforehand.
        if (latches[n].active) units += transfer(n, bus, if_);
    }
    return 2 * units;
}

}  // namespace zelvo::gba::dma
