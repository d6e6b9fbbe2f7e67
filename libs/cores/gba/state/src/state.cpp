// Encoding, decoding and validation of the GBA savestate payload.

#include "zelvo/gba/state/state.hpp"

#include "zelvo/common/state_codec.hpp"

#include "zelvo/gba/cpu/arm7.hpp"
#include "zelvo/gba/mmio/registers.hpp"
#include "zelvo/gba/scheduler/scheduler.hpp"

namespace zelvo::gba::state {

namespace {

// Named separately because `Load::pixels` reports the same text itself when a pixel count exceeds
// the bytes left.
constexpr std::string_view end_of_buffer = "Hit the end of buffer, expected more data";
// Taken from channel 0's control register and used by `validate` for all four channels.
constexpr std::uint32_t dma_enable = mmio::field_mask(mmio::RegisterId::DMA0CNT_H, "enable");

constexpr state_codec::Messages decode_messages{
    .end_of_buffer = end_of_buffer,
    .bad_bool = "Found a bool that wasn't 0 or 1",
    .bad_option = "optional tag that is neither 0 nor 1",
    .bad_varint16 = "varint too large for a 16-bit unsigned",
    .bad_varint32 = "varint too large for a 32-bit unsigned",
    .bad_varint64 = "varint too large for a 64-bit unsigned",
};

// The payload's one field list drives both directions: `Save` writes the fields of a const
// state, `Load` reads them into a state. After the first failure `Load` reads nothing more and
// keeps that failure's reason.
class Save {
public:
    explicit Save(std::vector<std::uint8_t>& out) : out_(out) {}

    void u16(std::uint16_t v) { out_.varint(v); }
    void u32(std::uint32_t v) { out_.varint(v); }
    void u64(std::uint64_t v) { out_.varint(v); }
    void flag(bool value) { out_.flag(value); }
    void bytes(std::span<const std::uint8_t> data) { out_.byte_sequence(data); }
    // The length is written in pixels, not bytes: a full frame is the count 38400 followed by
    // 153600 bytes. The words are copied as they lie in memory, which is what keeps the R, G, B, A
    // order.
    void pixels(std::span<const std::uint32_t> data) {
        out_.varint(data.size());
        out_.bytes({reinterpret_cast<const std::uint8_t*>(data.data()), data.size() * 4});
    }
    // A presence tag, then, if present, the value's fields.
    template <class T, class F>
    void optional(const std::optional<T>& v, F&& fields) {
        flag(v.has_value());
        if (v) fields(*this, *v);
    }

private:
    state_codec::Encoder out_;
};

// Reads into the state's fields; a field whose read fails keeps its value.
class Load {
public:
    explicit Load(std::span<const std::uint8_t> in) : in_(in, decode_messages) {}

    void u16(std::uint16_t& out) { unsigned_field(16, out); }
    void u32(std::uint32_t& out) { unsigned_field(32, out); }
    void u64(std::uint64_t& out) { unsigned_field(64, out); }
    void flag(bool& out) {
        const bool v = in_.flag();
        if (ok()) out = v;
    }
    void bytes(std::vector<std::uint8_t>& out) { in_.byte_sequence(out); }
    void pixels(std::vector<std::uint32_t>& out) {
        const std::uint64_t n = in_.varint(64);
        if (!ok()) return;
        // Checked before the resize, so a corrupt count cannot ask for a huge allocation. Dividing
        // the remaining bytes, instead of multiplying `n` by 4, avoids overflow for a large `n`.
        // With 10 bytes left, at most 2 pixels are accepted.
        if (n > in_.remaining() / 4) {
            in_.fail(end_of_buffer);
            return;
        }
        out.resize(n);
        in_.bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), n * 4));
    }
    template <class T, class F>
    void optional(std::optional<T>& v, F&& fields) {
        const bool present = in_.tag();
        // A failed tag read must not be taken for an absent value, which would reset the field.
        if (!ok()) return;
        if (!present) {
            v.reset();
            return;
        }
        // Filled on the side and stored only when all its fields were read, so a slot cut off
        // after its address never reaches the state.
        T value{};
        fields(*this, value);
        if (ok()) v = value;
    }

    bool ok() const noexcept { return !in_.failed(); }
    bool at_end() const noexcept { return in_.at_end(); }
    std::string_view error() const noexcept { return in_.error(); }

private:
    template <class T>
    void unsigned_field(unsigned bits, T& out) {
        // The decoder rejects values wider than `bits`, so the narrowing cast below loses nothing
        // as long as `bits` matches the width of `T`.
        const std::uint64_t v = in_.varint(bits);
        if (ok()) out = static_cast<T>(v);
    }

    state_codec::Decoder in_;
};

// The order and widths here are the payload format. Moving, adding or widening a field changes
// both directions together, so a round trip still passes while payloads saved earlier no longer
// decode correctly. `State` is const when saving, and `auto&` follows that.
template <class Io, class State>
void payload_fields(Io& io, State& s) {
    for (auto& v : s.regs) io.u32(v);
    io.u32(s.cpsr);
    for (auto& v : s.spsr) io.u32(v);
    for (auto& bank : s.banked)
        for (auto& v : bank) io.u32(v);
    for (auto& v : s.user_banked) io.u32(v);
    for (auto& slot : s.pipeline) {
        // `o` is the same `Save` or `Load` that was passed in, so the slot's fields use the same
        // calls as the rest.
        io.optional(slot, [](auto& o, auto& value) {
            o.u32(value.address);
            o.u32(value.opcode);
        });
    }
    io.bytes(s.ewram);
    io.bytes(s.iwram);
    io.bytes(s.io);
    io.bytes(s.vram);
    io.bytes(s.palette);
    io.bytes(s.oam);
    io.pixels(s.frame);
    io.bytes(s.sram);
    io.u16(s.dispstat);
    io.u16(s.vcount);
    io.u16(s.keyinput);
    io.u64(s.cycles);
    for (auto& due : s.event_due) io.u64(due);
    for (auto& latch : s.dma) {
        io.u32(latch.source);
        io.u32(latch.destination);
        io.u32(latch.count);
        io.flag(latch.active);
    }
}

// Joins two bytes, low byte first. It does not check the range, so `validate` must have confirmed
// the size of the I/O image before calling it.
std::uint16_t io16(const std::vector<std::uint8_t>& io, std::uint32_t offset) {
    return static_cast<std::uint16_t>(io[offset] | (io[offset + 1] << 8));
}

}  // namespace

std::vector<std::uint8_t> encode(const GbaState& s) {
    std::vector<std::uint8_t> out;
    // The byte lists and pixels of a full state take 615,424 bytes, and the varints, tags and
    // flags stay below a thousand more, so this leaves room for the whole payload.
    out.reserve(620'000);
    Save io(out);
    payload_fields(io, s);
    return out;
}

std::expected<GbaState, std::string> decode(std::span<const std::uint8_t> payload) {
    GbaState s;
    Load io(payload);
    payload_fields(io, s);
    // Comes before the trailing-bytes check, because a read that failed midway can leave bytes
    // over and its own reason would be lost.
    if (!io.ok()) return std::unexpected("decoding GBA state: " + std::string(io.error()));
    if (!io.at_end()) return std::unexpected(std::string("trailing GBA payload bytes"));
    return s;
}

std::optional<std::string_view> validate(const GbaState& s) {
    // The sizes come first because the DMA check below indexes into `s.io`. The frame is counted
    // in pixels: 240 * 160 = 38400.
    if (s.ewram.size() != 0x40000 || s.iwram.size() != 0x8000 || s.io.size() != 1024 || s.vram.size() != 0x18000 ||
        s.palette.size() != 1024 || s.oam.size() != 1024 || s.sram.size() != 0x10000 || s.frame.size() != 38400) {
        return "invalid memory size";
    }
    // The processor never runs in a value of the mode field that is none of its modes.
    if (!cpu::is_mode(s.cpsr)) return "invalid CPU mode";

    const bool thumb = (s.cpsr & 0x20) != 0;
    // Mask of the address bits that must be zero: ARM instructions are 4 bytes, Thumb instructions
    // 2. The address 0x08000002 is a fault in ARM state (2 & 3 = 2) and fine in Thumb state (2 & 1
    // = 0).
    const std::uint32_t align = thumb ? 1 : 3;
    constexpr std::string_view alignment = "invalid pipeline alignment or instruction";
    if ((s.regs[15] & align) != 0) return alignment;
    // An empty slot has no fault. In Thumb state an opcode must also fit in 16 bits.
    auto slot_faulty = [&](const std::optional<SlotState>& slot) {
        return slot && ((slot->address & align) != 0 || (thumb && slot->opcode > 0xFFFF));
    };
    // The execute and decode slots' alignment faults are reported before the occupancy fault.
    if (slot_faulty(s.pipeline[0]) || slot_faulty(s.pipeline[1])) return alignment;
    // Rejects only a decode slot filled while fetch is empty. An empty pipeline passes, and the
    // execute slot plays no part here.
    if (!s.pipeline[2] && s.pipeline[1]) return "invalid pipeline occupancy";
    if (slot_faulty(s.pipeline[2])) return alignment;

    if (s.vcount > 227 || (s.dispstat & 0x00C0) != 0 || s.keyinput > 0x3FF) return "invalid video or keypad state";

    for (std::size_t k = 0; k < scheduler::video_event_kinds; ++k) {
        // `k` serves as both kind and index, so `event_due` must stay in enum order. At clock 1006
        // an hblank due of 1006 or 2238 passes and 2239 does not.
        if (!scheduler::due_fits(static_cast<scheduler::VideoEventKind>(k), s.event_due[k], s.cycles)) {
            return "invalid scheduler deadline";
        }
    }

    for (unsigned k = 0; k < 4; ++k) {
        const LatchState& latch = s.dma[k];
        // A latched address may hold only bits that a write to the channel's own address register
        // could set, and the masks are looked up per channel.
        const std::uint32_t source_mask = mmio::register_spec(mmio::dma_register(k, 0)).write_mask;
        const std::uint32_t destination_mask = mmio::register_spec(mmio::dma_register(k, 1)).write_mask;
        // The limit itself is allowed, since a count register of zero stands for the maximum
        // length: 0x10000 units on channel 3, 0x4000 on the others.
        const std::uint32_t count_limit = k == 3 ? 0x10000 : 0x4000;
        const bool enabled = (io16(s.io, mmio::io_offset(mmio::dma_register(k, 3))) & dma_enable) != 0;
        // The rule for `active` runs one way: an active latch needs its channel's enable bit set
        // in the I/O image, while an enabled channel with an inactive latch passes.
        if ((latch.source & ~source_mask) != 0 || (latch.destination & ~destination_mask) != 0 ||
            latch.count > count_limit || (latch.active && !enabled)) {
            return "invalid DMA latch";
        }
    }
    return std::nullopt;
}

}  // namespace zelvo::gba::state
