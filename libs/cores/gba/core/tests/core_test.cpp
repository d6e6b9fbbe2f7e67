// The core object: power-on state, tick and run-loop timing, the keypad, the call-stack ring, the
// watched video events, save RAM and the answers of the Core operations.

#include <gtest/gtest.h>

#include "test_roms.hpp"
#include "zelvo/gba/core/core.hpp"

namespace {

using namespace zelvo;
using zelvo::gba::core::GbaCore;
using zelvo::gba::core::testing::core_for;

TEST(GbaCore, FirstStepAfterResetTakesThreeTicks) {
    auto core = core_for("idle.gba");
    // The second pass starts from reset, so it fails if reset leaves the program counter, the
    // cycle count or the refill cost different from a new core.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(core->cpu.regs[15], 0x08000000u);
        core->step_instruction();
        EXPECT_EQ(core->cycles, 3u) << "pass " << pass;
        // Each later step of the one-instruction loop refills after its branch.
        core->reset();
    }
}

TEST(GbaCore, RunFrameReturnsAtVblankEveryFrame) {
    auto core = core_for("idle.gba");
    core->run_frame();
    // The first frame ends at the start of vblank: 160 visible lines of 1232 cycles are 197120.
    // Later calls run from vblank to vblank, a full 228 lines, or 280896 cycles.
    EXPECT_EQ(core->cycles, 197120u);
    for (std::uint64_t frame = 1; frame <= 3; ++frame) {
        core->run_frame();
        EXPECT_EQ(core->cycles, 197120u + frame * 280896u);
    }
}

TEST(GbaCore, KeypadBitsFollowButtons) {
    auto core = core_for("idle.gba");
    core->set_button(0, Button::X, true);
    core->set_button(0, Button::Y, true);
    // The bits are active low, so 0x3FF means all ten keys are up. X and Y do not exist on this
    // keypad and must change nothing.
    EXPECT_EQ(core->keyinput, 0x3FF);
    // The keypad is port 0; a press on another port is ignored.
    core->set_button(1, Button::A, true);
    EXPECT_EQ(core->keyinput, 0x3FF);
    core->set_button(0, Button::A, true);
    core->set_button(0, Button::Start, true);
    // A clears bit 0 and Start bit 3: 0x3FF - 0x001 - 0x008 = 0x3F6. The bus read below must see
    // the same value at KEYINPUT.
    EXPECT_EQ(core->keyinput, 0x3F6);
    EXPECT_EQ(core->bus.read16(0x04000130), 0x3F6u);
    core->set_button(0, Button::A, false);
    EXPECT_EQ(core->keyinput, 0x3F7);

    struct Case {
        Button button;
        unsigned bit;
    };
    const Case cases[] = {{Button::A, 0},     {Button::B, 1},    {Button::Select, 2}, {Button::Start, 3},
                          {Button::Right, 4}, {Button::Left, 5}, {Button::Up, 6},     {Button::Down, 7},
                          {Button::R, 8},     {Button::L, 9}};
    for (const Case& c : cases) {
        // Releases all keys directly, so each case sees its own bit alone. L, for example, must
        // leave 0x1FF.
        core->keyinput = 0x3FF;
        core->set_button(0, c.button, true);
        EXPECT_EQ(core->keyinput, 0x3FF & ~(1u << c.bit)) << button_name(c.button);
    }
}

TEST(GbaCore, ControllerListsKeypadButtonsInBitOrder) {
    auto core = core_for("idle.gba");
    const auto ports = core->controllers();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].port, 0u);
    EXPECT_EQ(ports[0].name, "GBA Keypad");
    // The same order as bits 0 to 9 in the keypad test above.
    const std::vector<Button> order = {Button::A,    Button::B,  Button::Select, Button::Start, Button::Right,
                                       Button::Left, Button::Up, Button::Down,   Button::R,     Button::L};
    EXPECT_EQ(ports[0].buttons, order);
}

TEST(GbaCore, CoreAnswers) {
    auto core = core_for("idle.gba");
    EXPECT_FALSE(core->audio_spec().has_value());
    std::vector<std::int16_t> samples;
    // A frame is run first, so the empty sample list shows that a running core yields no audio,
    // not that nothing has run yet.
    core->run_frame();
    core->drain_audio(samples);
    EXPECT_TRUE(samples.empty());
    // 280896 cycles at 16777216 Hz are 16.742706 ms, about 59.73 frames a second.
    EXPECT_EQ(core->frame_interval(), std::chrono::nanoseconds(16'742'706));
    const FrameView frame = core->frame();
    EXPECT_EQ(frame.width, 240u);
    EXPECT_EQ(frame.height, 160u);
    EXPECT_EQ(frame.pixels.size(), 240u * 160u);
    const SystemInfo info = core->system_info();
    EXPECT_TRUE(info.tags.empty());
    EXPECT_EQ(info.name, "GBA");
    EXPECT_EQ(info.rom_name, "idle.gba");
    const auto cart = core->cartridge_info();
    ASSERT_TRUE(cart.has_value());
    EXPECT_EQ(cart->title, "ZV IDLE");
    EXPECT_EQ(cart->system, System::Gba);
    EXPECT_FALSE(cart->save.has_value());
    EXPECT_EQ(cart->identity.size, core->gamepak.rom().size());
    // The sizes are asserted, not just expected, because the lines below index into these lists.
    ASSERT_EQ(core->cartridge_panel.groups.size(), 1u);
    ASSERT_EQ(core->cartridge_panel.groups[0].entries.size(), 2u);
    EXPECT_EQ(core->cartridge_panel.groups[0].entries[0].value.index(), 0u);
    EXPECT_EQ(std::get<FieldRow>(core->cartridge_panel.groups[0].entries[0].value).value, "Game Boy Advance");
    EXPECT_EQ(std::get<FieldRow>(core->cartridge_panel.groups[0].entries[1].value).label, "ROM size");
}

TEST(GbaCore, SaveRamLoadsOnlyAtItsExactLength) {
    auto core = core_for("idle.gba");
    ASSERT_EQ(core->save_ram()->size(), 65536u);
    std::vector<std::uint8_t> half(32768, 0x11);
    // A wrong length is refused as a whole: the first byte stays 0 instead of taking the 0x11 of
    // the half image.
    EXPECT_FALSE(core->load_save_ram(half));
    EXPECT_EQ((*core->save_ram())[0], 0);
    std::vector<std::uint8_t> full(65536, 0x22);
    EXPECT_TRUE(core->load_save_ram(full));
    EXPECT_EQ((*core->save_ram())[65535], 0x22);
    // Save RAM keeps its contents over a reset, as a cartridge's battery-backed memory would.
    core->reset();
    EXPECT_EQ((*core->save_ram())[0], 0x22);
}

TEST(GbaCore, PowerOnState) {
    auto core = core_for("idle.gba");
    // Running a frame first moves the machine away from its power-on values, so the checks below
    // test reset and not just construction.
    core->run_frame();
    core->reset();
    // System mode in ARM state with both interrupt disable bits clear.
    EXPECT_EQ(core->cpu.cpsr, 0x1Fu);
    EXPECT_EQ(core->cpu.regs[13], 0x03007F00u);
    // The stack pointers the BIOS leaves behind: this one for interrupt mode, the next for
    // supervisor mode.
    EXPECT_EQ(core->cpu.banked[1][13], 0x03007FA0u);
    EXPECT_EQ(core->cpu.banked[2][13], 0x03007FE0u);
    EXPECT_EQ(core->cycles, 0u);
    EXPECT_EQ(core->events.size(), 4u);
    EXPECT_EQ(core->bus.read8(0x04000300), 1u);
    // A top byte of 0xEA is an unconditional ARM branch; the target in the low 24 bits is masked
    // out.
    EXPECT_EQ(core->bus.read32(0x00000000) & 0xFF000000u, 0xEA000000u);  // the BIOS reset vector
}

TEST(GbaCore, ShortRomRunsAndReadsZeroPastItsEnd) {
    // No ROM at all, a single instruction word, and 0xAF bytes, which end one byte short of the
    // header's four-character game code at 0xAC to 0xAF. None of them can name a region.
    for (const std::size_t size : {std::size_t{0}, std::size_t{4}, std::size_t{0xAF}}) {
        std::vector<std::uint8_t> rom(size, 0);
        auto core = GbaCore::create(std::move(rom), SharedString("short"));
        core->run_frame();
        EXPECT_EQ(core->cycles, 197120u) << size;
        EXPECT_TRUE(core->cartridge_info().has_value());
        EXPECT_FALSE(core->cartridge_info()->region.has_value());
    }
}

TEST(GbaCore, NestedCallsKeepTheNewest512) {
    auto core = core_for("calls.gba");
    for (int i = 0; i < 5; ++i) core->step_instruction();  // the header's branch and four instructions
    ASSERT_TRUE(core->call_stack().empty());
    // Every step runs one BL of the self-calling loop (after its two refill ticks).
    for (int i = 0; i < 100; ++i) core->step_instruction();
    // One entry per step so far. After 600 calls in all, the limit of 512 means the oldest 88 have
    // been dropped.
    EXPECT_EQ(core->call_stack().size(), 100u);
    for (int i = 100; i < 600; ++i) core->step_instruction();
    // Each BL of the self-calling loop adds one entry; none returns.
    EXPECT_EQ(core->call_stack().size(), 512u);
    const auto& newest = core->call_stack().back();
    EXPECT_EQ(newest.kind, "BL ARM");
    // The BL branches to itself, so caller and target are the same address, and the return address
    // is the next ARM instruction, 4 bytes on.
    EXPECT_EQ(newest.target, newest.caller);
    EXPECT_EQ(newest.return_address, newest.caller + 4);
    core->reset();
    EXPECT_TRUE(core->call_stack().empty());
}

TEST(GbaCore, BxAfterMovLrPcIsACallAndBxLrItsReturn) {
    auto core = core_for("calls.gba");
    // The setup differs from the test above in this one word of work RAM, which must be written
    // before the first step.
    core->bus.write32(0x0203FFF0, 1);
    // Up to the callee: the BX through r0 is recorded.
    bool called = false;
    // The bound makes a call that is never recorded end in a failed assertion instead of an
    // endless loop.
    for (int i = 0; i < 40 && !called; ++i) {
        core->step_instruction();
        called = !core->call_stack().empty();
    }
    ASSERT_TRUE(called);
    // Taken by value, because the steps below pop the entry.
    const auto entry = core->call_stack().back();
    EXPECT_EQ(entry.kind, "BX call");
    EXPECT_EQ(entry.return_address, entry.caller + 4);
    // The low five bits are system mode, and bit 5 is clear, so the call was made in ARM state.
    EXPECT_EQ(entry.cpsr & 0x3Fu, 0x1Fu);
    // The BX LR returns to the recorded address and pops the entry.
    for (int i = 0; i < 20; ++i) core->step_instruction();
    EXPECT_TRUE(core->call_stack().empty());
    EXPECT_EQ(core->cpu.regs[1], 1u);
}

TEST(GbaCore, WatchedVblankRecordsOneEventPerFrame) {
    auto core = core_for("idle.gba");
    core->run_frame();
    EXPECT_TRUE(core->debug_events.empty());
    core->watch_mask = zelvo::gba::core::watch_vblank;
    for (int frame = 0; frame < 3; ++frame) {
        core->run_frame();
        // Exactly one on every pass, so the list must start afresh with each frame instead of
        // growing.
        ASSERT_EQ(core->debug_events.size(), 1u);
        EXPECT_EQ(core->debug_events[0].id, "gba.vblank");
        EXPECT_EQ(core->debug_events[0].detail, "scanline 160");
        EXPECT_EQ(core->debug_events[0].value, 160u);
    }
    // The assignment replaces the vblank bit. One event for each of the 228 lines is then
    // expected; a vblank event still being recorded would make it 229.
    core->watch_mask = zelvo::gba::core::watch_scanline;
    core->run_frame();
    EXPECT_EQ(core->debug_events.size(), 228u);
}

TEST(GbaCore, TickReportsEventBits) {
    auto core = core_for("idle.gba");
    zelvo::gba::core::TickStatus seen = 0;
    while (core->cycles < 1006) seen |= core->tick();
    // The bits of all ticks are gathered up to cycle 1006, where the first line's hblank begins.
    EXPECT_NE(seen & zelvo::gba::core::tick_event(0), 0u);
    EXPECT_EQ(seen & 0x00F00000u, 0u);
    // Vblank starts at cycle 197120, far beyond the point where the loop stops.
    EXPECT_EQ(seen & zelvo::gba::core::tick_vblank, 0u);
}

}  // namespace
