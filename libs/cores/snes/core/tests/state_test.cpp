// The core contract's savestate operations on the SNES core object.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "zelvo/core-api/savestate.hpp"
#include "zelvo/snes/core/core.hpp"

namespace {

using namespace zelvo;

// A path that can't be opened gives an empty vector, not a failure; the demo test relies on that
// to skip itself.
std::vector<std::uint8_t> read_rom(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A LoROM image of 64 KiB whose code is an endless loop; `mark` makes images differ.
std::vector<std::uint8_t> looping_rom(std::uint8_t mark) {
    std::vector<std::uint8_t> rom(0x10000, 0);
    // The offset counts from the byte after the two-byte instruction: $8002 - 2 = $8000, so the
    // branch lands on itself.
    rom[0] = 0x80;  // bra -2
    rom[1] = 0xFE;
    // Sits behind the branch and is never executed, so images with different marks run alike and
    // differ only in their contents.
    rom[2] = mark;
    const std::size_t h = 0x7FC0;
    for (std::size_t i = 0; i < 21; ++i) rom[h + i] = 'S';
    rom[h + 0x15] = 0x20;
    rom[h + 0x19] = 1;
    // Complement $FFFF pairs with the checksum of 0 that the zero fill leaves in the next two
    // bytes.
    rom[h + 0x1C] = 0xFF;
    rom[h + 0x1D] = 0xFF;
    // Only the high byte is written; the low byte at 0x7FFC stays 0 from the fill. LoROM maps
    // $8000 to file offset 0, where the branch is.
    rom[0x7FFD] = 0x80;  // reset vector $8000
    return rom;
}

// EXPECT records a failed create without stopping the test, so the result may be null and callers
// assert on it before use.
std::unique_ptr<snes::SnesCore> core_for(std::vector<std::uint8_t> rom) {
    auto core = snes::SnesCore::create(std::move(rom), "state.sfc");
    EXPECT_TRUE(core) << (core ? "" : core.error().message());
    return core ? std::move(*core) : nullptr;
}

TEST(SnesSavestate, CarriesSnesFlagsPayloadVersionOneAndTheFrame) {
    auto core = core_for(looping_rom(1));
    ASSERT_TRUE(core);
    core->run_frame();
    auto bytes = core->save_state();
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ((*bytes)[6], 2);  // flags
    EXPECT_EQ((*bytes)[7], 0);
    auto envelope = savestate::read_envelope(*bytes);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->system, System::Snes);
    EXPECT_EQ(envelope->payload_version, 1);
    ASSERT_TRUE(envelope->thumbnail);
    EXPECT_EQ(envelope->thumbnail->width, 256u);
    EXPECT_EQ(envelope->thumbnail->height, 224u);
    // Four bytes per pixel: 256 * 224 * 4 = 229376.
    EXPECT_EQ(envelope->thumbnail->rgba.size(), 229376u);
    const auto frame = core->frame();
    EXPECT_TRUE(std::equal(envelope->thumbnail->rgba.begin(), envelope->thumbnail->rgba.end(),
                           reinterpret_cast<const std::uint8_t*>(frame.pixels.data())));
    const auto info = core->cartridge_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(envelope->rom_crc32, info->identity.crc32);
    EXPECT_EQ(envelope->rom_size, 0x10000u);
}

TEST(SnesSavestate, RefusesAnotherRomAndTheGbaAndChangesNothing) {
    auto core = core_for(looping_rom(1));
    auto other = core_for(looping_rom(2));
    ASSERT_TRUE(core && other);
    core->run_frame();
    const auto mine = *core->save_state();
    const auto foreign = *other->save_state();
    auto result = core->load_state(foreign);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Savestate belongs to a different ROM");

    auto gba = mine;
    // Raises the flags byte from 2 to 3 in a copy, leaving `mine` intact for the last comparison.
    gba[6] = 3;
    result = core->load_state(gba);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Savestate is for a different system");
    // Saving again must give the bytes taken before both refused loads, which shows that neither
    // altered the machine.
    EXPECT_EQ(*core->save_state(), mine);
}

TEST(SnesSavestate, LoadRunsOnFromTheSamePointWithEmptyTrackers) {
    auto core = core_for(looping_rom(1));
    ASSERT_TRUE(core);
    core->run_frame();
    const auto saved = *core->save_state();
    // Two more frames move the machine past the saved point, so the load has something to undo.
    core->run_frame();
    core->run_frame();
    // This reference is used again after the load, so load_state has to restore into the same
    // machine object.
    auto& machine = core->machine();
    machine.bus.tracker.set_mode(snes::mmio::access::TrackingMode::Full);
    for (int i = 0; i < 10; ++i) core->step_instruction();
    ASSERT_TRUE(core->load_state(saved));
    EXPECT_FALSE(machine.bus.tracker.tracking());
    EXPECT_TRUE(machine.cpu.call_stack.empty());
    EXPECT_EQ(*core->save_state(), saved);
    std::vector<std::int16_t> audio;
    // Three frames ran without a drain, so an empty result here means the load discarded their
    // samples.
    core->drain_audio(audio);
    EXPECT_TRUE(audio.empty()) << "the queue of undrained samples is not part of a state";
}

#ifdef ZELVO_DEMO_SNES
TEST(SnesSavestate, DemoThumbnailShowsUntilTheNextFrame) {
    const auto rom = read_rom(ZELVO_DEMO_SNES);
    if (rom.empty()) GTEST_SKIP() << "demo image not built";
    auto core = core_for(rom);
    ASSERT_TRUE(core);
    for (int i = 0; i < 30; ++i) core->run_frame();
    const auto frame = core->frame();
    // Copies the pixels, so the comparison doesn't depend on what the core's frame holds after the
    // reset and load.
    const std::vector<std::uint32_t> shown(frame.pixels.begin(), frame.pixels.end());
    const auto saved = *core->save_state();
    core->reset();
    ASSERT_TRUE(core->load_state(saved));
    const auto after = core->frame();
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), after.pixels.begin()));
}
#endif

}  // namespace
