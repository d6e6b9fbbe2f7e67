// The handle over a scripted core: samples handed out once, button routing through the stored
// controller list, frame and interval checks, the save-RAM latch, per-game paths and the
// cartridge record.

#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "scripted_core.hpp"
#include "zelvo/core-handle/ffi.hpp"

namespace zelvo::ffi {
namespace {

constexpr std::string_view sha1 = test::scripted_sha1;
using test::ScriptedCore;

// A cartridge with every optional fact present. Tests that need an absent or different value
// change their own copy.
CartridgeInfo snes_cartridge() {
    CartridgeInfo info;
    info.title = "TEST CART";
    info.identity = {std::string(sha1), 0x80000, 0xCAFEF00D};
    info.save = SaveInfo{0x2000, SaveKind::CartridgeSram, true};
    info.region = Region::from_code(1);
    info.system = System::Snes;
    info.video_standard = VideoStandard::Ntsc;
    return info;
}

// The index counts from 0 but the name counts from 1, so index 0 becomes "Controller 1".
zelvo::ControllerInfo port(unsigned index, std::vector<Button> buttons) {
    return {std::move(buttons), SharedString(fmt::format("Controller {}", index + 1)), index};
}

// The order follows the button values, from Up at 0 to Select at 11. The controller list test
// relies on it when it expects position 6 to hold 6, the value of X.
const std::vector<Button> all_buttons = {Button::Up, Button::Down, Button::Left,  Button::Right,
                                         Button::A,  Button::B,    Button::X,     Button::Y,
                                         Button::L,  Button::R,    Button::Start, Button::Select};

// A handle over a scripted core that the test keeps a pointer to (the handle owns it).
struct Scripted {
    ScriptedCore* core = nullptr;
    std::unique_ptr<ZelvoCore> handle;
};

// Takes the pointer before ownership moves on. A refused core gives a null handle, which callers
// must assert against before they use either member.
Scripted adopt(ScriptedCore setup) {
    auto owned = std::make_unique<ScriptedCore>(std::move(setup));
    ScriptedCore* raw = owned.get();
    auto made = detail::adopt_core(std::move(owned));
    if (!made) return {};
    return {raw, std::move(*made)};
}

// The parts agree with each other: 0x2000 bytes of save RAM match the size in the cartridge facts,
// and four pixels match 2 × 2. A test that changes one side gets a mismatch.
ScriptedCore standard_core() {
    ScriptedCore core;
    core.cartridge = snes_cartridge();
    core.ports = {port(0, all_buttons), port(1, all_buttons)};
    core.sram.assign(0x2000, 0xAA);
    core.width = 2;
    core.height = 2;
    core.pixels = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    return core;
}

class HandleTest : public testing::Test {
protected:
    void SetUp() override {
        // A fresh core and handle are made for each test, so the save-RAM latch and the recorded
        // presses do not carry over.
        Scripted made = adopt(standard_core());
        // A fatal assertion in SetUp keeps the test body from running with null pointers.
        ASSERT_NE(made.handle, nullptr);
        core = made.core;
        handle = std::move(made.handle);
    }

    ScriptedCore* core = nullptr;  // owned by the handle
    std::unique_ptr<ZelvoCore> handle;
};

// A default ScriptedCore has no cartridge, and the handle needs those facts for its record and
// paths, so adoption must fail with a text instead of giving a half-filled handle.
TEST(Adopt, CoreWithoutCartridgeFactsIsRefused) {
    auto made = detail::adopt_core(std::make_unique<ScriptedCore>());
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "loaded core did not report cartridge metadata");
}

TEST_F(HandleTest, EachSampleIsHandedOutOnce) {
    // The scripted core empties this queue when it is drained. The second drain therefore has
    // nothing new to fetch and must not repeat the previous four samples.
    core->queued = {1, -1, 2, -2};
    const auto first = handle->drain_audio();
    EXPECT_EQ(std::vector<std::int16_t>(first.begin(), first.end()), (std::vector<std::int16_t>{1, -1, 2, -2}));
    EXPECT_TRUE(handle->drain_audio().empty());
    core->queued = {7, 8};
    const auto third = handle->drain_audio();
    EXPECT_EQ(std::vector<std::int16_t>(third.begin(), third.end()), (std::vector<std::int16_t>{7, 8}));
}

TEST_F(HandleTest, ResetAndLoadedStateEmptyTheBuffer) {
    // ScriptedCore's reset leaves its queue alone, so the samples are drained out of the core
    // first. What remains afterwards could come only from the handle's own buffer.
    core->queued = {5, 6};
    (void)handle->drain_audio();
    handle->reset();
    EXPECT_EQ(core->resets, 1);
    EXPECT_TRUE(handle->drain_audio().empty());

    core->queued = {9, 9};
    (void)handle->drain_audio();
    // The scripted core accepts any bytes while refuse_state is false, so one byte is enough to
    // take the successful path.
    ASSERT_TRUE(handle->load_state(std::vector<std::uint8_t>{0}).has_value());
    EXPECT_TRUE(handle->drain_audio().empty());
}

// Both errors must arrive as the core's own message text, since the handle's callers receive
// strings and not SavestateError values.
TEST_F(HandleTest, RefusedStateGivesItsText) {
    core->refuse_state = true;
    const auto loaded = handle->load_state(std::vector<std::uint8_t>{0});
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "Savestate belongs to a different ROM");
    const auto saved = handle->save_state();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "This core does not support savestates");
}

TEST_F(HandleTest, SavedStateIsTheCoresBytes) {
    const auto saved = handle->save_state();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (std::vector<std::uint8_t>{1, 2, 3}));
}

// The button is a raw byte, not a Button, so that cases can pass values no enumerator has.
struct ButtonCase {
    const char* name;
    std::uint32_t controller;
    std::uint8_t button;
    bool reaches_core;
};

class ButtonRouting : public testing::TestWithParam<ButtonCase> {};

// A press must pass two checks: the port is in the stored list, and that port lists the button.
// Port 1 is narrowed before adoption because the handle reads the ports when it is made.
TEST_P(ButtonRouting, OnlyListedPortsAndAcceptedButtonsReachTheCore) {
    ScriptedCore setup = standard_core();
    // Port 1 takes the GBA's buttons: no X and no Y.
    setup.ports[1].buttons = {Button::Up, Button::Down, Button::Left, Button::Right, Button::A,
                              Button::B,  Button::L,    Button::R,    Button::Start, Button::Select};
    Scripted made = adopt(std::move(setup));
    ASSERT_NE(made.handle, nullptr);
    const ButtonCase& c = GetParam();
    made.handle->set_button(c.controller, c.button, true);
    if (c.reaches_core) {
        ASSERT_EQ(made.core->presses.size(), 1u);
        EXPECT_EQ(made.core->presses[0], (ScriptedCore::Press{c.controller, static_cast<Button>(c.button), true}));
    } else {
        // The scripted core records whatever reaches it, so an empty list shows that the handle
        // stopped the press.
        EXPECT_TRUE(made.core->presses.empty());
    }
}

// X is accepted on port 0 and refused on port 1, which shows that the check is made per port. 12
// is the first value past Select, and 255 is the largest the byte can hold.
INSTANTIATE_TEST_SUITE_P(Cases, ButtonRouting,
                         testing::Values(ButtonCase{"APort0", 0, 4, true}, ButtonCase{"SelectPort1", 1, 11, true},
                                         ButtonCase{"XOnGbaPad", 1, 6, false}, ButtonCase{"YOnGbaPad", 1, 7, false},
                                         ButtonCase{"XPort0", 0, 6, true}, ButtonCase{"UnlistedPort7", 7, 4, false},
                                         ButtonCase{"ValueAboveSelect", 0, 12, false},
                                         ButtonCase{"Value255", 0, 255, false}),
                         [](const testing::TestParamInfo<ButtonCase>& param_info) { return param_info.param.name; });

TEST_F(HandleTest, ControllersAreTheListTheCoreGaveAtCreation) {
    // Emptying the core's list must leave the handle's list unchanged. A core whose ports change
    // later would not be noticed.
    core->ports.clear();  // asked once, when the handle was made
    const auto list = handle->controllers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, 1u);
    EXPECT_EQ(list[1].name, "Controller 2");
    EXPECT_EQ(list[1].buttons.size(), 12u);
    EXPECT_EQ(list[1].buttons[6], 6);  // X
}

// The pixel count is given separately from the two sides, so that a case can make them disagree.
struct FrameCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t pixels;
    bool valid;
};

class FrameCheck : public testing::TestWithParam<FrameCase> {};

// Size and bytes must fail together: an inconsistent frame gives 0 × 0 and no bytes, so a caller
// never gets a size without the pixels for it.
TEST_P(FrameCheck, InconsistentFramesAreEmpty) {
    const FrameCase& c = GetParam();
    ScriptedCore setup = standard_core();
    setup.width = c.width;
    setup.height = c.height;
    setup.pixels.assign(c.pixels, 0x01020304);
    Scripted made = adopt(std::move(setup));
    ASSERT_NE(made.handle, nullptr);
    const FrameInfo info = made.handle->frame_info();
    const auto rgba = made.handle->frame_rgba();
    if (c.valid) {
        EXPECT_EQ(info, (FrameInfo{c.width, c.height}));
        // Each 32-bit pixel is seen as four bytes, so the 4 × 3 case gives 12 pixels and 48 bytes.
        ASSERT_EQ(rgba.size(), c.pixels * 4);
        EXPECT_EQ(rgba.data(), reinterpret_cast<const std::uint8_t*>(made.core->pixels.data()));  // no copy
    } else {
        EXPECT_EQ(info, (FrameInfo{0, 0}));
        EXPECT_TRUE(rgba.empty());
    }
}

// 4 × 3 needs exactly 12 pixels, so 11 and 13 are both refused. The zero-sided cases have 0
// pixels, which equals their product, so a zero side has to be refused by itself. In the last case
// a 32-bit product would be 0 and seem to match the empty buffer.
INSTANTIATE_TEST_SUITE_P(Cases, FrameCheck,
                         testing::Values(FrameCase{"Matching", 4, 3, 12, true}, FrameCase{"ZeroWidth", 0, 3, 0, false},
                                         FrameCase{"ZeroHeight", 4, 0, 0, false},
                                         FrameCase{"TooFewPixels", 4, 3, 11, false},
                                         FrameCase{"TooManyPixels", 4, 3, 13, false},
                                         // 65536 × 65536 wraps to 0 in 32 bits.
                                         FrameCase{"ProductWrapsIn32Bits", 65536, 65536, 0, false}),
                         [](const testing::TestParamInfo<FrameCase>& param_info) { return param_info.param.name; });

// The interval is set on the core between calls, so the handle must ask again each time. A missing
// or negative interval becomes 0, and the largest signed count passes unchanged because it fits in
// 64 unsigned bits.
TEST_F(HandleTest, FrameIntervalInNanoseconds) {
    EXPECT_EQ(handle->frame_interval_ns(), 0u);  // none reported
    core->interval = std::chrono::nanoseconds(16'639'263);
    EXPECT_EQ(handle->frame_interval_ns(), 16'639'263u);
    core->interval = std::chrono::nanoseconds::max();
    EXPECT_EQ(handle->frame_interval_ns(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    core->interval = std::chrono::nanoseconds(-5);
    EXPECT_EQ(handle->frame_interval_ns(), 0u);
}

// The refused load sets a latch that a later good load does not clear. The fitting file is still
// accepted into the core, but nothing is offered for saving from then on.
TEST_F(HandleTest, RefusedSaveRamStopsPersistenceForGood) {
    EXPECT_EQ(handle->persistable_save_ram().size(), 0x2000u);
    // 0x1FFF bytes, one short of the core's 0x2000, because the scripted core accepts an exact
    // size only.
    const std::vector<std::uint8_t> short_file(0x2000 - 1, 0x55);
    EXPECT_FALSE(handle->load_save_ram(short_file));
    EXPECT_TRUE(handle->persistable_save_ram().empty());
    const std::vector<std::uint8_t> fitting(0x2000, 0x66);
    EXPECT_TRUE(handle->load_save_ram(fitting));
    EXPECT_TRUE(handle->persistable_save_ram().empty());
}

// The latch can also be set directly, without a failed load. Loading still works afterwards and
// does not lift it.
TEST_F(HandleTest, InhibitedPersistenceGivesNothing) {
    handle->inhibit_save_ram_persistence();
    EXPECT_TRUE(handle->persistable_save_ram().empty());
    EXPECT_TRUE(handle->load_save_ram(std::vector<std::uint8_t>(0x2000, 1)));
    EXPECT_TRUE(handle->persistable_save_ram().empty());
}

// The same address means no copy is made, so the view shows the core's current memory.
TEST_F(HandleTest, SaveRamViewIsTheCoresMemory) { EXPECT_EQ(handle->persistable_save_ram().data(), core->sram.data()); }

struct PathCase {
    unsigned slot;
    const char* path;  // empty: refused
};

// HandleTest already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would add a second Test base.
class StatePath : public HandleTest, public testing::WithParamInterface<PathCase> {};

TEST_P(StatePath, QuickAndNumberedSlots) {
    const PathCase& c = GetParam();
    // The listed slots all fit in a byte, so the cast loses nothing. The player's tests cover the
    // larger value 256.
    const auto path = handle->state_path(static_cast<std::uint8_t>(c.slot));
    if (*c.path == '\0') {
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error(), fmt::format("invalid state slot index {}", c.slot));
    } else {
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(*path, fmt::format("snes/states/{}/{}", sha1, c.path));
    }
}

// Slot 0 is the quick slot and 1 to 10 are numbered. The cases sit on both edges: 10 is the last
// accepted, 11 the first refused, and 255 the largest byte.
INSTANTIATE_TEST_SUITE_P(Slots, StatePath,
                         testing::Values(PathCase{0, "quick.sav"}, PathCase{1, "slot-1.sav"}, PathCase{9, "slot-9.sav"},
                                         PathCase{10, "slot-10.sav"}, PathCase{11, ""}, PathCase{255, ""}));

TEST_F(HandleTest, SaveRamPath) { EXPECT_EQ(handle->save_ram_path(), fmt::format("snes/saves/{}/sram.bin", sha1)); }

TEST(CartridgeRecordTest, SnesCartridgeFields) {
    const CartridgeRecord record = cartridge_record(snes_cartridge());
    // The last two values are 0 for NTSC and 1 for the save kind, the core's code 0 plus one.
    EXPECT_EQ(record, (CartridgeRecord{"TEST CART", "snes", "North America", 0xCAFEF00D, true, 0x2000,
                                       std::string(sha1), 0x80000, 0, 1}));
}

// Absence has a number of its own in this record: save kind 0 and video standard 2. NTSC already
// uses 0 for the video standard, so 0 cannot mean none there.
TEST(CartridgeRecordTest, NoRegionNoSaveMemoryNoVideoStandard) {
    CartridgeInfo info = snes_cartridge();
    info.region.reset();
    info.save.reset();
    info.video_standard.reset();
    info.system = System::Gba;
    const CartridgeRecord record = cartridge_record(info);
    EXPECT_EQ(record.region, "");
    EXPECT_EQ(record.system, "gba");
    EXPECT_FALSE(record.battery);
    EXPECT_EQ(record.save_size, 0u);
    EXPECT_EQ(record.save_kind, 0);
    EXPECT_EQ(record.video_standard, 2);
}

TEST(CartridgeRecordTest, OtherRegionByteAndPal) {
    CartridgeInfo info = snes_cartridge();
    info.region = Region::from_code(0x33);
    info.video_standard = VideoStandard::Pal;
    const CartridgeRecord record = cartridge_record(info);
    // A region byte without a known name is shown in hexadecimal, so 0x33 stays recognisable
    // instead of becoming an empty region, which means none.
    EXPECT_EQ(record.region, "Region $33");
    EXPECT_EQ(record.video_standard, 1);
}

// Pairs of the core's save kind code and the number expected in the record.
class SaveKindMapping : public testing::TestWithParam<std::pair<std::uint8_t, std::uint8_t>> {};

TEST_P(SaveKindMapping, CoreCodePlusOneWithUnknownCodesAsTheFirst) {
    CartridgeInfo info = snes_cartridge();
    // The cast lets codes without an enumerator, such as 255, reach the conversion. The save info
    // is present in this cartridge, so the access is valid.
    info.save->kind = static_cast<SaveKind>(GetParam().first);
    EXPECT_EQ(cartridge_record(info).save_kind, GetParam().second);
}

// Codes 0 to 3 become 1 to 4. Codes 4 and 255 are unknown and become 1, not 0, because 0 would say
// that the cartridge has no save memory.
INSTANTIATE_TEST_SUITE_P(
    Codes, SaveKindMapping,
    testing::Values(std::pair<std::uint8_t, std::uint8_t>{0, 1}, std::pair<std::uint8_t, std::uint8_t>{1, 2},
                    std::pair<std::uint8_t, std::uint8_t>{2, 3}, std::pair<std::uint8_t, std::uint8_t>{3, 4},
                    std::pair<std::uint8_t, std::uint8_t>{4, 1}, std::pair<std::uint8_t, std::uint8_t>{255, 1}));

}  // namespace
}  // namespace zelvo::ffi
