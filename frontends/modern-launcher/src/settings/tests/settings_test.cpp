// Validation of the launcher record in its order of checks, the canonical identity keys, the
// folder setters that refuse what the file cannot hold and the run's overrides.

#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zelvo::launcher {
namespace {

// The expected messages are repeated here word for word, so a reworded message in validate() has
// to be changed in both places.
constexpr std::string_view text_scale_message = "text_scale must be between 0.75 and 2";
constexpr std::string_view volume_message = "volume must be between 0 and 1";
constexpr std::string_view timing_message = "navigation repeat timing is outside its usable range";
constexpr std::string_view deadzone_message = "stick_deadzone must be between 0.1 and 0.8";
constexpr std::string_view override_message =
    "release overrides require a 40-digit SHA-1 and a supported display market";
constexpr std::string_view finish_message =
    "cartridge finishes require a console/40-digit SHA-1 identity and a supported material preset";

const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
// The same digits as sha1 in capitals. Lower case is the canonical form, so both strings stand for
// one ROM.
const std::string upper_sha1 = "0123456789ABCDEF0123456789ABCDEF01234567";

struct ValidationCase {
    const char* name;
    std::function<void(Settings&)> change;
    std::string_view message;  // empty: valid
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

// A case starts from the default record, which the first case shows to be valid, so the message
// comes from the change that the case makes.
TEST_P(Validation, FirstFailingCheckGivesItsMessage) {
    Settings s;
    GetParam().change(s);
    const auto result = s.validate();
    if (GetParam().message.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error();
    } else {
        // The assertion has to stop the test here, because reading error() from a result that
        // holds a value is undefined.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), GetParam().message);
    }
}

// It stands at namespace scope so that the lambdas below can use it without a capture and without
// repeating the expression.
const float nan32 = std::numeric_limits<float>::quiet_NaN();

// Bounds are inclusive. NaN needs cases of its own because its comparisons are false, so a check
// written as `x < low || x > high` would let it through. Override keys may use capitals, but a
// finish key must already be canonical, and its presets depend on the console: 'red' is refused
// for snes. SecondSlashAmongDigits joins 20 digits, a slash and 19 digits: the length of 40 is
// right, so the characters themselves have to be checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(
        ValidationCase{"Defaults", [](Settings&) {}, ""},
        ValidationCase{"TextScaleLowBound", [](Settings& s) { s.text_scale = 0.75F; }, ""},
        ValidationCase{"TextScaleHighBound", [](Settings& s) { s.text_scale = 2.0F; }, ""},
        ValidationCase{"TextScaleBelow", [](Settings& s) { s.text_scale = 0.7499F; }, text_scale_message},
        ValidationCase{"TextScaleAbove", [](Settings& s) { s.text_scale = 2.0001F; }, text_scale_message},
        ValidationCase{"TextScaleNaN", [](Settings& s) { s.text_scale = nan32; }, text_scale_message},
        ValidationCase{"TextScaleInfinite", [](Settings& s) { s.text_scale = std::numeric_limits<float>::infinity(); },
                       text_scale_message},
        ValidationCase{"TextScaleCheckedBeforeVolume",
                       [](Settings& s) {
                           // Both values are out of range, and validate() reports the first
                           // failure it meets, so the text scale has to be checked before the
                           // volume.
                           s.text_scale = 3.0F;
                           s.volume = 2.0F;
                       },
                       text_scale_message},
        ValidationCase{"VolumeZero", [](Settings& s) { s.volume = 0.0F; }, ""},
        ValidationCase{"VolumeAbove", [](Settings& s) { s.volume = 1.01F; }, volume_message},
        ValidationCase{"VolumeNegative", [](Settings& s) { s.volume = -0.01F; }, volume_message},
        ValidationCase{"RepeatBounds",
                       [](Settings& s) {
                           // The two values are accepted at 2.0 and 0.025; the cases below refuse
                           // an interval of 0.02 and a delay of 0.05.
                           s.controls.repeat_delay = 2.0;
                           s.controls.repeat_interval = 0.025;
                       },
                       ""},
        ValidationCase{"RepeatIntervalBelow", [](Settings& s) { s.controls.repeat_interval = 0.02; }, timing_message},
        ValidationCase{"RepeatDelayBelow", [](Settings& s) { s.controls.repeat_delay = 0.05; }, timing_message},
        ValidationCase{"RepeatDelayNaN",
                       [](Settings& s) { s.controls.repeat_delay = std::numeric_limits<double>::quiet_NaN(); },
                       timing_message},
        ValidationCase{"DeadzoneHigh", [](Settings& s) { s.controls.stick_deadzone = 0.8F; }, ""},
        ValidationCase{"DeadzoneLow", [](Settings& s) { s.controls.stick_deadzone = 0.1F; }, ""},
        ValidationCase{"DeadzoneAbove", [](Settings& s) { s.controls.stick_deadzone = 0.81F; }, deadzone_message},
        ValidationCase{"OverrideUpperCaseDigits",
                       [](Settings& s) { s.release_overrides[upper_sha1] = ReleaseMarket::Japan; }, ""},
        ValidationCase{"Override39Digits",
                       [](Settings& s) { s.release_overrides[sha1.substr(1)] = ReleaseMarket::Japan; },
                       override_message},
        ValidationCase{"Override41Digits", [](Settings& s) { s.release_overrides[sha1 + "0"] = ReleaseMarket::Japan; },
                       override_message},
        ValidationCase{"OverrideLetterBeyondF",
                       [](Settings& s) { s.release_overrides["g" + sha1.substr(1)] = ReleaseMarket::Japan; },
                       override_message},
        ValidationCase{"SnesDefaultFinish", [](Settings& s) { s.cartridge_finishes["snes/" + sha1] = "default"; }, ""},
        ValidationCase{"SnesRedFinish", [](Settings& s) { s.cartridge_finishes["snes/" + sha1] = "red"; },
                       finish_message},
        ValidationCase{"GbaGreenFinish", [](Settings& s) { s.cartridge_finishes["gba/" + sha1] = "green"; }, ""},
        ValidationCase{"GbaCapitalGreen", [](Settings& s) { s.cartridge_finishes["gba/" + sha1] = "Green"; },
                       finish_message},
        ValidationCase{"UpperCaseIdentityWithoutStartUp",
                       [](Settings& s) { s.cartridge_finishes["SNES/" + upper_sha1] = "default"; }, finish_message},
        ValidationCase{
            "SecondSlashAmongDigits",
            [](Settings& s) { s.cartridge_finishes["snes/" + sha1.substr(0, 20) + "/" + sha1.substr(21)] = "default"; },
            finish_message},
        ValidationCase{"OtherConsole", [](Settings& s) { s.cartridge_finishes["nes/" + sha1] = "default"; },
                       finish_message},
        ValidationCase{"NoSlash", [](Settings& s) { s.cartridge_finishes[sha1] = "default"; }, finish_message}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CanonicalKeys, UpperCaseIdentitiesPassOnceCanonical) {
    Settings s;
    s.release_overrides[upper_sha1] = ReleaseMarket::Europe;
    s.cartridge_finishes["GBA/" + upper_sha1] = "red";
    // This has to run before validate(), which refuses a finish key in capitals. It rewrites the
    // console and the digits of the keys in lower case.
    ASSERT_TRUE(s.make_identity_keys_canonical().has_value());
    // Whole maps are compared, so a key left behind in its old spelling would fail the test.
    EXPECT_EQ(s.release_overrides, (std::map<std::string, ReleaseMarket>{{sha1, ReleaseMarket::Europe}}));
    EXPECT_EQ(s.cartridge_finishes, (std::map<std::string, std::string>{{"gba/" + sha1, "red"}}));
    EXPECT_TRUE(s.validate().has_value());
}

// Only the key is put into lower case. The preset 'Red' stays as written, and validate() then
// refuses it because preset names are matched by case.
TEST(CanonicalKeys, PresetIdsKeepTheirCase) {
    Settings s;
    s.cartridge_finishes["GBA/" + upper_sha1] = "Red";
    ASSERT_TRUE(s.make_identity_keys_canonical().has_value());
    EXPECT_EQ(s.cartridge_finishes.at("gba/" + sha1), "Red");
    EXPECT_EQ(s.validate().error(), finish_message);
}

// Two different keys of the map become one, and picking either Japan or Europe would silently drop
// the other choice, so the call reports an error instead.
TEST(CanonicalKeys, KeysThatBecomeEqualAreRefused) {
    Settings overrides;
    overrides.release_overrides[sha1] = ReleaseMarket::Japan;
    overrides.release_overrides[upper_sha1] = ReleaseMarket::Europe;
    EXPECT_EQ(overrides.make_identity_keys_canonical().error(), "duplicate canonical ROM SHA-1 in release overrides");

    // The finishes are refused even though both entries hold the same preset; equal values do not
    // excuse the duplicate. Here the keys differ in the console part alone.
    Settings finishes;
    finishes.cartridge_finishes["snes/" + sha1] = "default";
    finishes.cartridge_finishes["SNES/" + sha1] = "default";
    EXPECT_EQ(finishes.make_identity_keys_canonical().error(), "duplicate console/ROM identity in cartridge finishes");
}

TEST(Folders, PathThatIsNotUtf8IsRefusedWhenAdded) {
    Settings s;
    ASSERT_TRUE(s.add_rom_directory("/games/snes").has_value());
    // The bytes FF and FE do not occur in UTF-8, and TOML text has to be UTF-8, so the file could
    // not hold this path.
    const auto bad = s.add_rom_directory(std::filesystem::path(std::string("/games/\xff\xfe")));
    ASSERT_FALSE(bad.has_value());
    EXPECT_FALSE(bad.error().empty());
    // The refused folder was not appended, and the one added before it is still there.
    EXPECT_EQ(s.rom_directories, std::vector<std::filesystem::path>{"/games/snes"});
    // C3 opens a two-byte sequence whose second byte is absent, so a cut-off character is refused
    // too.
    EXPECT_FALSE(s.set_data_directory(std::filesystem::path(std::string("/data/\xc3"))).has_value());
    EXPECT_FALSE(s.data_directory.has_value());
    // Nothing refused reached the record, so it still encodes.
    EXPECT_TRUE(s.serialize().has_value());
}

TEST(Overrides, CommandLineFoldersAndMuteApplyToTheRunOnly) {
    Settings s;
    s.rom_directories = {"/saved"};
    s.volume = 0.5F;
    const SessionOverrides none;
    EXPECT_EQ(s.effective_rom_directories(none), std::vector<std::filesystem::path>{"/saved"});
    EXPECT_FLOAT_EQ(s.effective_volume(none), 0.5F);
    // The given folders take the place of the saved ones and are not joined to them; the flag
    // mutes the run.
    const SessionOverrides given{std::vector<std::filesystem::path>{"/given"}, true};
    EXPECT_EQ(s.effective_rom_directories(given), std::vector<std::filesystem::path>{"/given"});
    EXPECT_EQ(s.effective_volume(given), 0.0F);
    // The effective_ methods compute their answer and leave the record alone, so a later save
    // would not write the run's values.
    EXPECT_EQ(s.rom_directories, std::vector<std::filesystem::path>{"/saved"});
    EXPECT_EQ(s.volume, 0.5F);
}

}  // namespace
}  // namespace zelvo::launcher
