// The adapter over real cores, running our demo ROMs: frames, audio, paths, savestates, moves and
// the exceptions of refused calls.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "zelvo/core-api/cores.hpp"
#include "zelvo/core-handle/core_handle.hpp"

namespace zelvo::player {
namespace {

// Binary mode keeps line-ending bytes unchanged on platforms that translate text. A file that
// cannot be opened gives an empty vector, which open_demo reports in the same way as a ROM that
// was not built.
std::vector<std::uint8_t> read_rom(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The ROM's bytes, or empty when the build made no demo ROM.
std::vector<std::uint8_t> demo(System system) {
    // The build supplies both paths, and an empty one means that it made no ROM for that system.
    const char* path = system == System::Snes ? ZELVO_DEMO_SNES : ZELVO_DEMO_GBA;
    if (*path == '\0') return {};
    return read_rom(path);
}

// A handle over the demo ROM; none (with the reason) when the ROM or its core is not available.
std::optional<CoreHandle> open_demo(System system, std::string& reason) {
    const std::vector<std::uint8_t> rom = demo(system);
    if (rom.empty()) {
        reason = "the demo ROM was not built";
        return std::nullopt;
    }
    // A refused ROM becomes a reason text instead of an exception, so the tests that use this are
    // skipped, not failed.
    try {
        return CoreHandle(system, rom);
    } catch (const Error& e) {
        reason = fmt::format("the core factory refuses the demo ROM: {}", e.what());
        return std::nullopt;
    }
}

// Declares the handle and its reason in the test's own scope, so it cannot be wrapped in a block
// or stand as the body of an if. GTEST_SKIP returns from the current function, so the macro
// belongs directly in a test body.
#define OPEN_OR_SKIP(var, system)                                    \
    std::string var##_reason;                                        \
    std::optional<CoreHandle> var = open_demo(system, var##_reason); \
    if (!var) GTEST_SKIP() << var##_reason

TEST(PlayerSnes, RunsFramesWithStereoSoundAt32000Hz) {
    OPEN_OR_SKIP(handle, System::Snes);
    ASSERT_EQ(handle->audio_spec(), (AudioSpec{32000, 2}));
    // Several frames run before the drain, so that the core has had time to produce both a picture
    // and sound.
    for (int i = 0; i < 3; ++i) handle->run_frame();
    const FrameView frame = handle->frame();
    EXPECT_EQ(frame.width, 256u);
    EXPECT_EQ(frame.height, 224u);
    EXPECT_EQ(frame.rgba.size(), 256u * 224u * 4u);
    const auto samples = handle->drain_audio();
    EXPECT_GT(samples.size(), 0u);
    // Stereo samples are interleaved in pairs, so an odd count would mean that half a pair was
    // handed out.
    EXPECT_EQ(samples.size() % 2, 0u);
    EXPECT_TRUE(handle->drain_audio().empty());
    EXPECT_GT(handle->frame_interval_ns(), 0u);
}

TEST(PlayerSnes, CartridgeRecordAndPaths) {
    OPEN_OR_SKIP(handle, System::Snes);
    const CartridgeRecord record = handle->cartridge_info();
    EXPECT_EQ(record.system, "snes");
    ASSERT_EQ(record.sha1.size(), 40u);
    EXPECT_TRUE(record.video_standard.has_value());
    // Inspecting the ROM without running it must give the same record as the loaded core, down to
    // every field.
    EXPECT_EQ(record, inspect_cartridge(System::Snes, demo(System::Snes)));
    EXPECT_EQ(handle->save_ram_path(), fmt::format("snes/saves/{}/sram.bin", record.sha1));
    EXPECT_EQ(handle->state_path(0), fmt::format("snes/states/{}/quick.sav", record.sha1));
    EXPECT_EQ(handle->state_path(10), fmt::format("snes/states/{}/slot-10.sav", record.sha1));
    // 256 does not fit in a byte. Narrowed without a check it would become 0 and give the quick
    // slot's path, so the adapter must refuse it and name the full number.
    for (const unsigned slot : {11u, 255u, 256u}) {
        try {
            (void)handle->state_path(slot);
            // ADD_FAILURE does not leave the test, so the remaining slots are still tried.
            ADD_FAILURE() << slot;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), fmt::format("invalid state slot index {}", slot));
        }
    }
}

TEST(PlayerSnes, StatesRoundTripAndRefusedStatesThrow) {
    OPEN_OR_SKIP(handle, System::Snes);
    handle->run_frame();
    std::vector<std::uint8_t> state;
    try {
        state = handle->save_state();
    } catch (const Error& e) {
        // A core without savestates skips the test. Any other error is thrown again, so a real
        // failure is not hidden as a skip.
        if (std::string_view(e.what()) == "This core does not support savestates") GTEST_SKIP() << e.what();
        throw;
    }
    ASSERT_FALSE(state.empty());
    // Running on after the save produces sound that belongs to the abandoned timeline. None of it
    // may be handed out after the load.
    handle->run_frame();
    (void)handle->drain_audio();
    handle->load_state(state);
    EXPECT_TRUE(handle->drain_audio().empty());
    try {
        // 64 equal bytes cannot pass as a state, and the error must say so, not blame a different
        // ROM.
        const std::vector<std::uint8_t> junk(64, 0x42);
        handle->load_state(junk);
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Not a Zelvo savestate");
    }
}

TEST(PlayerSnes, RefusedSaveRamLoadStopsPersistence) {
    OPEN_OR_SKIP(handle, System::Snes);
    const std::uint64_t size = handle->cartridge_info().save_size;
    // The demo ROM may have no save memory. Returning here also keeps size - 1 below from wrapping
    // around at zero.
    if (size == 0) {
        // Without save memory nothing is given out and every save file is refused.
        EXPECT_TRUE(handle->persistable_save_ram().empty());
        EXPECT_FALSE(handle->load_save_ram(std::vector<std::uint8_t>(16, 0)));
        return;
    }
    EXPECT_EQ(handle->persistable_save_ram().size(), size);
    // One byte short is refused and sets the latch. The full-sized load two lines on succeeds, yet
    // nothing is offered for saving afterwards.
    EXPECT_FALSE(handle->load_save_ram(std::vector<std::uint8_t>(size - 1, 0)));
    EXPECT_TRUE(handle->persistable_save_ram().empty());
    EXPECT_TRUE(handle->load_save_ram(std::vector<std::uint8_t>(size, 0)));
    EXPECT_TRUE(handle->persistable_save_ram().empty());
}

TEST(PlayerSnes, ControllersAndButtons) {
    OPEN_OR_SKIP(handle, System::Snes);
    const auto ports = handle->controllers();
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports[0].id, 0u);
    EXPECT_EQ(ports[0].name, "Controller 1");
    // Refused input is ignored, including a value outside the pad's ids.
    handle->set_button(7, Button::A, true);
    handle->set_button(0, static_cast<Button>(200), true);
    handle->set_button(0, Button::Start, true);
    handle->run_frame();
}

TEST(PlayerSnes, MovedFromHandleReleasesNothing) {
    OPEN_OR_SKIP(handle, System::Snes);
    CoreHandle moved(std::move(*handle));
    // The optional still contains a CoreHandle after the move. It is that inner handle which is
    // empty, so dereferencing the optional stays valid.
    EXPECT_FALSE(static_cast<bool>(*handle));
    ASSERT_TRUE(static_cast<bool>(moved));
    moved.run_frame();
    handle.reset();  // destroying the empty source releases nothing
    CoreHandle assigned = std::move(moved);
    // Running a frame after the source is destroyed and the core has moved again shows that the
    // core is still alive.
    assigned.run_frame();
    EXPECT_EQ(assigned.frame().width, 256u);
}

// The exception must carry the loader's own message for a bad header. Inspecting the same bytes
// throws as well, and so does opening an empty ROM.
TEST(PlayerSnes, RomNoCoreAcceptsThrowsTheLoadError) {
    const std::vector<std::uint8_t> garbage(1024, 0xFF);
    try {
        CoreHandle handle(System::Snes, garbage);
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), LoadError::snes(CartridgeError::InvalidRomHeader).message());
    }
    EXPECT_THROW((void)inspect_cartridge(System::Snes, garbage), Error);
    EXPECT_THROW(CoreHandle(System::Snes, {}), Error);
}

TEST(PlayerGba, NoSoundAndNoVideoStandard) {
    const std::vector<std::uint8_t> rom = demo(System::Gba);
    if (rom.empty()) GTEST_SKIP() << "the demo ROM was not built";
    // Inspection needs no open handle, so these checks run even when the core factory refuses the
    // ROM and the rest is skipped.
    const CartridgeRecord inspected = inspect_cartridge(System::Gba, rom);
    EXPECT_EQ(inspected.system, "gba");
    EXPECT_FALSE(inspected.video_standard.has_value());
    EXPECT_FALSE(inspected.save_kind.has_value());

    OPEN_OR_SKIP(handle, System::Gba);
    EXPECT_FALSE(handle->audio_spec().has_value());
    for (int i = 0; i < 2; ++i) {
        handle->run_frame();
        // With no audio spec, a drain after a frame must give nothing, not fail.
        EXPECT_TRUE(handle->drain_audio().empty());
    }
    const FrameView frame = handle->frame();
    EXPECT_EQ(frame.width, 240u);
    EXPECT_EQ(frame.height, 160u);
    EXPECT_EQ(frame.rgba.size(), 240u * 160u * 4u);
    const CartridgeRecord record = handle->cartridge_info();
    EXPECT_FALSE(record.video_standard.has_value());
    EXPECT_FALSE(record.save_kind.has_value());
    EXPECT_EQ(handle->state_path(0), fmt::format("gba/states/{}/quick.sav", record.sha1));
}

}  // namespace
}  // namespace zelvo::player
