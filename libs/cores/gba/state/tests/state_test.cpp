// The payload encoding (varint limits, lists, flags, trailing bytes) and the checks of `validate`.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zelvo/gba/mmio/registers.hpp"
#include "zelvo/gba/state/state.hpp"

namespace {

using zelvo::gba::state::decode;
using zelvo::gba::state::encode;
using zelvo::gba::state::GbaState;
using zelvo::gba::state::validate;

// The smallest state that passes `validate`, which the tests then change in one place or a few.
// With 0x1F in cpsr the Thumb bit is clear, so r15 and the slot addresses must be multiples of
// four. The execute slot stays empty.
GbaState valid_state() {
    GbaState s;
    s.regs[15] = 0x08000008;
    s.cpsr = 0x1F;
    s.pipeline[1] = zelvo::gba::state::SlotState{0x08000000, 0xEA000000};
    s.pipeline[2] = zelvo::gba::state::SlotState{0x08000004, 0xE1A00000};
    s.ewram.assign(0x40000, 0);
    s.iwram.assign(0x8000, 0);
    s.io.assign(1024, 0);
    s.vram.assign(0x18000, 0);
    s.palette.assign(1024, 0);
    s.oam.assign(1024, 0);
    s.frame.assign(38400, 0xFFFFFFFFu);
    s.sram.assign(0x10000, 0);
    s.keyinput = 0x3FF;
    // The clock equals the hblank due, the lowest due still accepted, so moving the clock on by
    // one cycle is enough to make that event late.
    s.cycles = 1006;
    s.event_due = {1006, 1232, 197120, 279664};
    return s;
}

TEST(GbaStatePayload, RoundTripsEveryField) {
    GbaState s = valid_state();
    s.regs[3] = 0xFFFFFFFF;
    s.banked[4][14] = 0x12345678;
    // Fills the one slot that `valid_state` leaves empty, so all three slots are written with
    // their values.
    s.pipeline[0] = zelvo::gba::state::SlotState{0x07FFFFFC, 0xFFFFFFFF};
    s.ewram[0x3FFFF] = 0xAB;
    s.frame[38399] = 0x01020304;
    // Needs the longest varint, ten bytes. The event dues are now far behind the clock, which
    // `validate` would reject, but `decode` checks the encoding only.
    s.cycles = 0xFFFFFFFFFFFFFFFFull;
    s.dma[3] = {0x0FFFFFFF, 0x0FFFFFFF, 0x10000, true};
    const auto bytes = encode(s);
    const auto back = decode(bytes);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, s);
    // The memories, save RAM and frame alone come to 615,424 bytes, so a smaller payload would
    // have lost one of them.
    EXPECT_GT(bytes.size(), 615'000u);
}

// A payload that ends with one 32-bit field holding the given varint bytes in place of the last
// DMA count.
std::vector<std::uint8_t> with_last_count(std::vector<std::uint8_t> count_bytes) {
    auto bytes = encode(valid_state());
    // The tail is: count varint (0 = one byte) then the active flag.
    bytes.resize(bytes.size() - 2);
    bytes.insert(bytes.end(), count_bytes.begin(), count_bytes.end());
    // Puts back the active flag that was cut off with the count, so the payload is complete and
    // only the count can cause an error.
    bytes.push_back(0);
    return bytes;
}

TEST(GbaStatePayload, VarintLimits) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // Four bytes of seven bits carry 28 bits, which leaves four for the fifth byte: 0x0F there
    // gives 0xFFFFFFFF, while 0x10 would set bit 32. The six-byte case encodes zero and fails for
    // its length alone. The last case also encodes zero, in two bytes where `encode` writes one,
    // so decoding and encoding again need not give back the same bytes.
    const Case cases[] = {
        {"fifth byte 0x0F", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true},
        {"fifth byte 0x10", {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, false},
        {"continues past five bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false},
        {"longer than the shortest form", {0x80, 0x00}, true},
    };
    for (const Case& c : cases) {
        const auto result = decode(with_last_count(c.bytes));
        EXPECT_EQ(result.has_value(), c.accepted) << c.name;
        if (!c.accepted && !result) {
            EXPECT_TRUE(result.error().starts_with("decoding GBA state: ")) << c.name << ": " << result.error();
        }
    }
}

TEST(GbaStatePayload, CutInsideAFieldAndTrailingByte) {
    const auto bytes = encode(valid_state());
    // The cuts leave nothing at all, r0 alone, a part of EWRAM, a part of VRAM, and everything
    // except the last active flag. Varints, byte lists and flags must all report running out with
    // the same text.
    for (const std::size_t cut :
         {std::size_t{0}, std::size_t{1}, std::size_t{200}, bytes.size() / 2, bytes.size() - 1}) {
        const auto result = decode(std::span(bytes).first(cut));
        ASSERT_FALSE(result.has_value()) << cut;
        EXPECT_EQ(result.error(), "decoding GBA state: Hit the end of buffer, expected more data") << cut;
    }
    auto longer = bytes;
    // Every field still reads correctly, so only the check for leftover bytes can reject this
    // payload.
    longer.push_back(0);
    const auto result = decode(longer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "trailing GBA payload bytes");
}

TEST(GbaStatePayload, BadFlagAndBadTag) {
    auto bytes = encode(valid_state());
    bytes.back() = 2;  // the last DMA active flag
    auto result = decode(bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "decoding GBA state: Found a bool that wasn't 0 or 1");

    GbaState s = valid_state();
    // With all slots empty each one is a single zero tag byte, and the first follows the registers
    // directly.
    s.pipeline = {};
    bytes = encode(s);
    // r0-r14 one byte each, r15 four, cpsr, 5 spsr, 80 banked and 16 user words one byte each.
    const std::size_t tag_at = 15 + 4 + 1 + 5 + 80 + 16;
    // Makes sure the computed offset, 121, holds the zero of an empty slot before it is
    // overwritten.
    ASSERT_EQ(bytes[tag_at], 0);
    bytes[tag_at] = 2;
    result = decode(bytes);
    ASSERT_FALSE(result.has_value());
    // Only the prefix is compared, so the wording for a bad tag can change without breaking this
    // test, unlike the text for a bad flag above.
    EXPECT_TRUE(result.error().starts_with("decoding GBA state: ")) << result.error();
}

struct ValidateCase {
    const char* name;
    // Applied to a fresh `valid_state`, so a case lists only what differs from a state that
    // passes.
    std::function<void(GbaState&)> change;
    const char* text;  // null: passes
};

TEST(GbaStateValidate, ChecksInOrder) {
    // Several cases sit on either side of a limit. DISPSTAT 0xFF3F sets every bit except 6 and 7
    // and passes, while 0x0040 sets just bit 6 and fails. For the counts, 0x10000 is still allowed
    // on channel 3, and 0x4001 is one too many on channel 2.
    const ValidateCase cases[] = {
        {"valid", [](GbaState&) {}, nullptr},
        {"EWRAM 0x3FFFF bytes", [](GbaState& s) { s.ewram.resize(0x3FFFF); }, "invalid memory size"},
        {"frame short", [](GbaState& s) { s.frame.pop_back(); }, "invalid memory size"},
        {"mode 0x00", [](GbaState& s) { s.cpsr = 0; }, "invalid CPU mode"},
        {"mode 0x1B", [](GbaState& s) { s.cpsr = 0x1B; }, nullptr},
        {"r15 unaligned", [](GbaState& s) { s.regs[15] = 0x08000002; }, "invalid pipeline alignment or instruction"},
        {"Thumb opcode too wide",
         [](GbaState& s) {
             // The mode 0x1F with the Thumb bit 0x20 added. The addresses are still aligned, so
             // the opcode, one above 0xFFFF, is what faults in the decode slot.
             s.cpsr = 0x3F;
             s.pipeline[1]->opcode = 0x10000;
         },
         "invalid pipeline alignment or instruction"},
        {"decode without fetch", [](GbaState& s) { s.pipeline[2].reset(); }, "invalid pipeline occupancy"},
        {"misaligned decode before occupancy",
         [](GbaState& s) {
             // Creates both faults at once, a missing fetch and a misaligned decode, so the text
             // shows which check comes first.
             s.pipeline[2].reset();
             s.pipeline[1]->address = 0x08000002;
         },
         "invalid pipeline alignment or instruction"},
        {"VCOUNT 228", [](GbaState& s) { s.vcount = 228; }, "invalid video or keypad state"},
        {"DISPSTAT 0xFF3F", [](GbaState& s) { s.dispstat = 0xFF3F; }, nullptr},
        {"DISPSTAT 0x0040", [](GbaState& s) { s.dispstat = 0x0040; }, "invalid video or keypad state"},
        {"KEYINPUT 0x400", [](GbaState& s) { s.keyinput = 0x400; }, "invalid video or keypad state"},
        {"hblank due 2238", [](GbaState& s) { s.event_due[0] = 2238; }, nullptr},
        {"hblank due 2239", [](GbaState& s) { s.event_due[0] = 2239; }, "invalid scheduler deadline"},
        {"hblank already past",
         [](GbaState& s) {
             // One cycle past the hblank due. The due stays on its grid, and the other three
             // events are still ahead of the clock.
             s.cycles = 1007;
             s.event_due[0] = 1006;
         },
         "invalid scheduler deadline"},
        {"source past channel 0 mask", [](GbaState& s) { s.dma[0].source = 0x08000000; }, "invalid DMA latch"},
        {"channel 3 count 0x10000", [](GbaState& s) { s.dma[3].count = 0x10000; }, nullptr},
        {"channel 2 count 0x4001", [](GbaState& s) { s.dma[2].count = 0x4001; }, "invalid DMA latch"},
        {"active latch on a disabled channel", [](GbaState& s) { s.dma[1].active = true; }, "invalid DMA latch"},
        {"active latch on an enabled channel",
         [](GbaState& s) {
             s.dma[1].active = true;
             // Registers are stored low byte first, so 0x80 in the second byte sets bit 15 of the
             // control register, the enable bit.
             s.io[zelvo::gba::mmio::io_offset(zelvo::gba::mmio::dma_register(1, 3)) + 1] = 0x80;
         },
         nullptr},
    };
    for (const ValidateCase& c : cases) {
        GbaState s = valid_state();
        c.change(s);
        const auto fault = validate(s);
        if (c.text == nullptr) {
            EXPECT_FALSE(fault.has_value()) << c.name << ": " << fault.value_or("");
        } else {
            // Stops the test here if there is no fault, because the next line reads the value of
            // `fault`.
            ASSERT_TRUE(fault.has_value()) << c.name;
            EXPECT_EQ(*fault, c.text) << c.name;
        }
    }
}

}  // namespace
