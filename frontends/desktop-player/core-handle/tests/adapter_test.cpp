// The adapter's conversions over a scripted core: optional fields, button values, frame views and
// the guard that turns library failures into zelvo::Error.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "scripted_core.hpp"
#include "zelvo/core-handle/core_handle.hpp"
#include "zelvo/core-handle/ffi.hpp"

namespace zelvo::player {
namespace {

using test::ScriptedCore;

// Leaves the optional facts unset, so tests can check how absence passes through the adapter or
// fill in single fields first.
CartridgeInfo gba_like_cartridge() {
    CartridgeInfo info;
    info.title = "ADAPTER";
    info.identity = {std::string(test::scripted_sha1), 0x400000, 0x01020304};
    info.system = zelvo::System::Gba;
    return info;  // no region, no save memory, no video standard
}

// The raw pointer lets a test script and inspect the core after the handle has taken ownership. It
// dangles once the handle that owns the core is gone.
struct Adapted {
    ScriptedCore* core = nullptr;
    CoreHandle handle{std::unique_ptr<ffi::ZelvoCore>()};
};

// The raw pointer is taken before the move, since owned is null afterwards. If adoption is
// refused, the result has a null core and an empty handle, which the first test asserts against.
Adapted adapt(ScriptedCore setup) {
    auto owned = std::make_unique<ScriptedCore>(std::move(setup));
    ScriptedCore* raw = owned.get();
    auto made = ffi::detail::adopt_core(std::move(owned));
    if (!made) return {};
    return {raw, CoreHandle(std::move(*made))};
}

ScriptedCore gba_like_core() {
    ScriptedCore core;
    core.cartridge = gba_like_cartridge();
    core.audio.reset();
    core.ports = {{{zelvo::Button::Up, zelvo::Button::A, zelvo::Button::B}, SharedString("Controller 1"), 0}};
    core.width = 1;
    core.height = 1;
    // One pixel matches the 1 × 1 size. A test that changes the size or the pixels alone makes the
    // frame inconsistent.
    core.pixels = {0xFF00FF00};
    return core;
}

TEST(Adapter, GbaLikeCoreHasNoAudioNoVideoStandardNoSaveKind) {
    Adapted a = adapt(gba_like_core());
    ASSERT_TRUE(static_cast<bool>(a.handle));
    EXPECT_FALSE(a.handle.audio_spec().has_value());
    const CartridgeRecord record = a.handle.cartridge_info();
    EXPECT_EQ(record.system, "gba");
    EXPECT_EQ(record.region, "");
    // The record below the adapter marks absence with plain numbers, 2 for no video standard and 0
    // for no save kind. Here they must arrive as empty optionals, not as values.
    EXPECT_FALSE(record.video_standard.has_value());
    EXPECT_FALSE(record.save_kind.has_value());
    EXPECT_EQ(record.rom_size, 0x400000u);
}

TEST(Adapter, PresentFieldsAreKept) {
    ScriptedCore setup = gba_like_core();
    setup.audio = zelvo::AudioSpec{32000, 2};
    setup.cartridge->region = Region::from_code(2);
    setup.cartridge->video_standard = zelvo::VideoStandard::Pal;
    setup.cartridge->save = SaveInfo{0x8000, SaveKind::CartridgeSram, true};
    Adapted a = adapt(std::move(setup));
    EXPECT_EQ(a.handle.audio_spec(), (AudioSpec{32000, 2}));
    const CartridgeRecord record = a.handle.cartridge_info();
    EXPECT_EQ(record.region, "Europe");
    EXPECT_EQ(record.video_standard, VideoStandard::Pal);
    // The kind is the core's code plus one, which leaves 0 free to mean no save memory.
    EXPECT_EQ(record.save_kind, std::uint8_t{1});
    EXPECT_TRUE(record.battery);
    EXPECT_EQ(record.save_size, 0x8000u);
}

// A value outside the pad's ids is ignored, never taken as Up.
TEST(Adapter, ButtonValuesPassUnchangedAndInvalidOnesAreIgnored) {
    // Four calls must leave one recorded press. 12 is the first value past Select (11), 200 is far
    // outside, and X is a real button that this port does not list.
    Adapted a = adapt(gba_like_core());
    a.handle.set_button(0, Button::A, true);
    a.handle.set_button(0, static_cast<Button>(12), true);
    a.handle.set_button(0, static_cast<Button>(200), true);
    a.handle.set_button(0, Button::X, true);  // not on this pad
    ASSERT_EQ(a.core->presses.size(), 1u);
    EXPECT_EQ(a.core->presses[0], (ScriptedCore::Press{0, zelvo::Button::A, true}));
}

TEST(Adapter, ControllersAreCopied) {
    Adapted a = adapt(gba_like_core());
    EXPECT_EQ(a.handle.controllers(),
              (std::vector<ControllerInfo>{{0, "Controller 1", {Button::Up, Button::A, Button::B}}}));
}

TEST(Adapter, FrameViewPointsIntoTheCore) {
    Adapted a = adapt(gba_like_core());
    FrameView frame = a.handle.frame();
    EXPECT_EQ(frame.width, 1u);
    EXPECT_EQ(frame.height, 1u);
    // Equal addresses prove that the pixels are viewed in place and not copied, so the view
    // depends on the core's buffer staying as it is.
    EXPECT_EQ(frame.rgba.data(), reinterpret_cast<const std::uint8_t*>(a.core->pixels.data()));
    a.core->pixels.clear();  // no longer matches 1 × 1
    frame = a.handle.frame();
    EXPECT_EQ(frame.width, 0u);
    EXPECT_TRUE(frame.rgba.empty());
}

TEST(Adapter, LibraryFailuresBecomeErrors) {
    // One flag makes the scripted core refuse both saving and loading, each with its own error
    // text.
    ScriptedCore setup = gba_like_core();
    setup.refuse_state = true;
    Adapted a = adapt(std::move(setup));
    try {
        (void)a.handle.save_state();
        // FAIL() returns from the test instead of throwing, so the handler below does not swallow
        // it.
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "This core does not support savestates");
    }
    try {
        // The scripted core ignores the bytes it is given, so the refusal comes from the flag and
        // not from the empty state.
        a.handle.load_state({});
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Savestate belongs to a different ROM");
    }
    // Numbered slots end at 10, so 11 is the first refused index.
    EXPECT_THROW((void)a.handle.state_path(11), Error);
    EXPECT_EQ(a.handle.state_path(3), fmt::format("gba/states/{}/slot-3.sav", test::scripted_sha1));
}

TEST(Adapter, MovesReleaseTheCoreOnce) {
    Adapted a = adapt(gba_like_core());
    CoreHandle moved(std::move(a.handle));
    // The moved-from handle is read on purpose: it must report itself empty, or two handles would
    // release the same core.
    EXPECT_FALSE(static_cast<bool>(a.handle));
    EXPECT_TRUE(static_cast<bool>(moved));
    // Assigning over a handle that holds a core releases that core.
    Adapted other = adapt(gba_like_core());
    // The target already holds a core of its own, which makes this the case where assignment has
    // something to release.
    other.handle = std::move(moved);
    EXPECT_FALSE(static_cast<bool>(moved));
    EXPECT_EQ(other.handle.cartridge_info().title, "ADAPTER");
}

}  // namespace
}  // namespace zelvo::player
