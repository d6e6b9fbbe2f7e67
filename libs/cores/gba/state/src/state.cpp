// Encoding, decoding and validation of the GBA savestate payload.

#include "zelvo/gba/state/state.hpp"

#include <cstring>

#include "zelvo/gba/cpu/arm7.hpp"
#include "zelvo/gba/scheduler/scheduler.hpp"

namespace zelvo::gba::state {

namespace {

constexpr std::string_view end_of_buffer = "Hit the end of buffer, expected more data";

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void varint(std::uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(value));
    }
    void flag(bool value) { out_.push_back(value ? 1 : 0); }
    void bytes(std::span<const std::uint8_t> data) {
        varint(data.size());
        out_.insert(out_.end(), data.begin(), data.end());
    }
    void pixels(std::span<const std::uint32_t> data) {
        varint(data.size());
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
        out_.insert(out_.end(), p, p + data.size() * 4);
    }

private:
    std::vector<std::uint8_t>& out_;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    // An unsigned of `bits` (16, 32 or 64) bits: at most ceil(bits / 7) bytes, the last of which
    // may only carry the bits that remain.
    bool varint(unsigned bits, std::uint64_t& value) {
        const unsigned max_bytes = (bits + 6) / 7;
        const unsigned last_limit = (1u << (bits - 7 * (max_bytes - 1))) - 1;
        value = 0;
        for (unsigned i = 0; i < max_bytes; ++i) {
            if (pos_ >= in_.size()) return fail(end_of_buffer);
            const std::uint8_t byte = in_[pos_++];
            if (i + 1 == max_bytes && byte > last_limit) {
                return fail(bits == 16   ? "varint too large for a 16-bit unsigned"
                            : bits == 32 ? "varint too large for a 32-bit unsigned"
                                         : "varint too large for a 64-bit unsigned");
            }
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
            if ((byte & 0x80) == 0) return true;
        }
        return true;  // unreachable: the last byte's limit keeps bit 7 clear
    }
    bool u16(std::uint16_t& out) {
        std::uint64_t v = 0;
        if (!varint(16, v)) return false;
        out = static_cast<std::uint16_t>(v);
        return true;
    }
    bool u32(std::uint32_t& out) {
        std::uint64_t v = 0;
        if (!varint(32, v)) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    bool u64(std::uint64_t& out) { return varint(64, out); }
    bool flag(bool& out) {
        if (pos_ >= in_.size()) return fail(end_of_buffer);
        const std::uint8_t b = in_[pos_++];
        if (b > 1) return fail("Found a bool that wasn't 0 or 1");
        out = b == 1;
        return true;
    }
    bool tag(bool& present) {
        if (pos_ >= in_.size()) return fail(end_of_buffer);
        const std::uint8_t b = in_[pos_++];
        if (b > 1) return fail("optional tag that is neither 0 nor 1");
        present = b == 1;
        return true;
    }
    bool bytes(std::vector<std::uint8_t>& out) {
        std::uint64_t n = 0;
        if (!u64(n)) return false;
        if (n > in_.size() - pos_) return fail(end_of_buffer);
        out.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return true;
    }
    bool pixels(std::vector<std::uint32_t>& out) {
        std::uint64_t n = 0;
        if (!u64(n)) return false;
        if (n > (in_.size() - pos_) / 4) return fail(end_of_buffer);
        out.resize(n);
        if (n != 0) std::memcpy(out.data(), in_.data() + pos_, n * 4);
        pos_ += n * 4;
        return true;
    }

    bool at_end() const noexcept { return pos_ == in_.size(); }
    std::string_view error() const noexcept { return error_; }

private:
    bool fail(std::string_view reason) {
        error_ = reason;
        return false;
    }

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::string_view error_;
};

bool decode_fields(Reader& r, GbaState& s) {
    for (auto& v : s.regs)
        if (!r.u32(v)) return false;
    if (!r.u32(s.cpsr)) return false;
    for (auto& v : s.spsr)
        if (!r.u32(v)) return false;
    for (auto& bank : s.banked)
        for (auto& v : bank)
            if (!r.u32(v)) return false;
    for (auto& v : s.user_banked)
        if (!r.u32(v)) return false;
    for (auto& slot : s.pipeline) {
        bool present = false;
        if (!r.tag(present)) return false;
        if (!present) {
            slot.reset();
            continue;
        }
        SlotState value;
        if (!r.u32(value.address) || !r.u32(value.opcode)) return false;
        slot = value;
    }
    if (!r.bytes(s.ewram) || !r.bytes(s.iwram) || !r.bytes(s.io) || !r.bytes(s.vram) || !r.bytes(s.palette) ||
        !r.bytes(s.oam) || !r.pixels(s.frame) || !r.bytes(s.sram)) {
        return false;
    }
    if (!r.u16(s.dispstat) || !r.u16(s.vcount) || !r.u16(s.keyinput) || !r.u64(s.cycles)) return false;
    for (auto& due : s.event_due)
        if (!r.u64(due)) return false;
    for (auto& latch : s.dma) {
        if (!r.u32(latch.source) || !r.u32(latch.destination) || !r.u32(latch.count) || !r.flag(latch.active)) {
            return false;
        }
    }
    return true;
}

std::uint16_t io16(const std::vector<std::uint8_t>& io, std::uint32_t offset) {
    return static_cast<std::uint16_t>(io[offset] | (io[offset + 1] << 8));
}

}  // namespace

std::vector<std::uint8_t> encode(const GbaState& s) {
    std::vector<std::uint8_t> out;
    out.reserve(620'000);
    Writer w(out);
    for (auto v : s.regs) w.varint(v);
    w.varint(s.cpsr);
    for (auto v : s.spsr) w.varint(v);
    for (const auto& bank : s.banked)
        for (auto v : bank) w.varint(v);
    for (auto v : s.user_banked) w.varint(v);
    for (const auto& slot : s.pipeline) {
        w.flag(slot.has_value());
        if (slot) {
            w.varint(slot->address);
            w.varint(slot->opcode);
        }
    }
    w.bytes(s.ewram);
    w.bytes(s.iwram);
    w.bytes(s.io);
    w.bytes(s.vram);
    w.bytes(s.palette);
    w.bytes(s.oam);
    w.pixels(s.frame);
    w.bytes(s.sram);
    w.varint(s.dispstat);
    w.varint(s.vcount);
    w.varint(s.keyinput);
    w.varint(s.cycles);
    for (auto due : s.event_due) w.varint(due);
    for (const auto& latch : s.dma) {
        w.varint(latch.source);
        w.varint(latch.destination);
        w.varint(latch.count);
        w.flag(latch.active);
    }
    return out;
}

std::expected<GbaState, std::string> decode(std::span<const std::uint8_t> payload) {
    GbaState s;
    Reader r(payload);
    if (!decode_fields(r, s)) return std::unexpected("decoding GBA state: " + std::string(r.error()));
    if (!r.at_end()) return std::unexpected(std::string("trailing GBA payload bytes"));
    return s;
}

std::optional<std::string_view> validate(const GbaState& s) {
    if (s.ewram.size() != 0x40000 || s.iwram.size() != 0x8000 || s.io.size() != 1024 || s.vram.size() != 0x18000 ||
        s.palette.size() != 1024 || s.oam.size() != 1024 || s.sram.size() != 0x10000 || s.frame.size() != 38400) {
        return "invalid memory size";
    }
    // The processor never runs in a value of the mode field that is none of its modes.
    if (!cpu::is_mode(s.cpsr)) return "invalid CPU mode";

    const bool thumb = (s.cpsr & 0x20) != 0;
    const std::uint32_t align = thumb ? 1 : 3;
    constexpr std::string_view alignment = "invalid pipeline alignment or instruction";
    if ((s.regs[15] & align) != 0) return alignment;
    auto slot_faulty = [&](const std::optional<SlotState>& slot) {
        return slot && ((slot->address & align) != 0 || (thumb && slot->opcode > 0xFFFF));
    };
    // The execute and decode slots' alignment faults are reported before the occupancy fault.
    if (slot_faulty(s.pipeline[0]) || slot_faulty(s.pipeline[1])) return alignment;
    if (!s.pipeline[2] && s.pipeline[1]) return "invalid pipeline occupancy";
    if (slot_faulty(s.pipeline[2])) return alignment;

    if (s.vcount > 227 || (s.dispstat & 0x00C0) != 0 || s.keyinput > 0x3FF) return "invalid video or keypad state";

    for (std::size_t k = 0; k < scheduler::video_event_kinds; ++k) {
        if (!scheduler::due_fits(static_cast<scheduler::VideoEventKind>(k), s.event_due[k], s.cycles)) {
            return "invalid scheduler deadline";
        }
    }

    for (unsigned k = 0; k < 4; ++k) {
        const LatchState& latch = s.dma[k];
        const std::uint32_t source_mask = k == 0 ? 0x07FFFFFF : 0x0FFFFFFF;
        const std::uint32_t destination_mask = k == 3 ? 0x0FFFFFFF : 0x07FFFFFF;
        const std::uint32_t count_limit = k == 3 ? 0x10000 : 0x4000;
        const bool enabled = (io16(s.io, dma_cnt_h_offset(k)) & 0x8000) != 0;
        if ((latch.source & ~source_mask) != 0 || (latch.destination & ~destination_mask) != 0 ||
            latch.count > count_limit || (latch.active && !enabled)) {
            return "invalid DMA latch";
        }
    }
    return std::nullopt;
}

}  // namespace zelvo::gba::state
