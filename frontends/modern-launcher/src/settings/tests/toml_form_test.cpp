// The record's TOML table, its readers with their defaults and refusals, and the load and save
// through the shared settings file (what changed since the baseline, and the rest of the record
// where the file lacks it).

#include <sys/stat.h>

#include "settings/settings.hpp"
#include "support.hpp"

#include <fmt/format.h>

namespace zelvo::launcher {
namespace {

using test::SettingsFolder;

const std::string form_sha1 = "0123456789abcdef0123456789abcdef01234567";

// The text is the content of the launcher table itself, without the [frontends.launcher] heading,
// so this reader can be tested apart from the store.
std::expected<Settings, std::string> read_text(std::string_view launcher_table) {
    const toml::table root = toml::parse(launcher_table);
    return Settings::from_value(root);
}

// The launcher table given as the value of `launcher = ...`.
std::expected<Settings, std::string> read_value(std::string_view value) {
    const toml::table root = toml::parse(fmt::format("launcher = {}", value));
    return Settings::from_value(*root.get("launcher"));
}

// Pins the table a fresh record is written as, since a new settings file is filled from these
// values.
TEST(Serialize, DefaultRecordTable) {
    const toml::table t = Settings{}.serialize().value();
    // An unset data directory is left out because TOML has no null. Empty lists and maps are
    // written as empty, so their keys are still present.
    EXPECT_FALSE(t.contains("data_directory"));
    ASSERT_TRUE(t["rom_directories"].is_array());
    EXPECT_TRUE(t["rom_directories"].as_array()->empty());
    EXPECT_TRUE(t["release_overrides"].as_table()->empty());
    EXPECT_TRUE(t["cartridge_finishes"].as_table()->empty());
    // 0.8 in 32 bits widened exactly: 0.800000011920929 as the shortest decimal.
    EXPECT_EQ(t["volume"].value<double>(), 0.800000011920928955078125);
    EXPECT_EQ(t["text_scale"].value<double>(), 1.0);
    EXPECT_EQ(t["layout"].value<std::string>(), "row");
    EXPECT_EQ(t["quality"].value<std::string>(), "medium");
    EXPECT_EQ(t["integer_scaling"].value<bool>(), true);
    EXPECT_EQ(t["controls"]["stick_deadzone"].value<double>(), 0.300000011920928955078125);
    EXPECT_EQ(t["controls"]["repeat_delay"].value<double>(), 0.35);
    EXPECT_EQ(t["controls"]["repeat_interval"].value<double>(), 0.085);
    // value<double>() would also accept an integer, so the type is checked apart: 1.0 has to be
    // written as a floating-point number, not as 1.
    EXPECT_TRUE(t["volume"].is_floating_point());
    EXPECT_TRUE(t["text_scale"].is_floating_point());
    // Keys in byte order, whatever the field order.
    std::vector<std::string> keys;
    // toml::table keeps its keys sorted, so walking it gives the order in which they reach the
    // file.
    for (const auto& [k, v] : t) keys.emplace_back(k.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"cartridge_finishes", "controls", "fullscreen", "integer_scaling",
                                              "layout", "quality", "reduced_motion", "release_overrides",
                                              "rom_directories", "text_scale", "volume"}));
    // Reading the table back must give the same record, which also shows that the widened 32-bit
    // values narrow to where they started.
    EXPECT_EQ(Settings::from_value(t).value(), Settings{});
}

TEST(Serialize, FullRecordRoundTrip) {
    Settings s;
    // The repeated "/b" and the unsorted order are deliberate: the list must come back neither
    // sorted nor with its duplicates removed.
    s.rom_directories = {"/b", "/a", "/b"};
    s.data_directory = "/data";
    s.layout = ViewMode::Ribbon;
    s.quality = Quality::High;
    s.reduced_motion = true;
    s.text_scale = 1.1F;
    s.integer_scaling = false;
    s.fullscreen = true;
    s.volume = 0.25F;
    s.release_overrides[form_sha1] = ReleaseMarket::Unknown;
    s.cartridge_finishes["gba/" + form_sha1] = "blue";
    s.controls.repeat_delay = 1.0;
    s.controls.stick_deadzone = 0.55F;
    s.controls.keyboard["KeyJ"] = Binding::PreviousConsole;
    s.controls.gamepad["C"] = Binding::Disabled;
    s.controls.game_keyboard["KeyZ"] = GameButton::Select;
    s.controls.game_gamepad["Z"] = GameButton::Disabled;
    const toml::table t = s.serialize().value();
    // 1.1 has no exact binary form, so the expected value is the 32-bit number widened. Comparing
    // with the double 1.1 would fail.
    EXPECT_EQ(t["text_scale"].value<double>(), static_cast<double>(1.1F));
    EXPECT_EQ(t["release_overrides"][form_sha1].value<std::string>(), "unknown");
    EXPECT_EQ(t["controls"]["keyboard"]["KeyJ"].value<std::string>(), "previous_console");
    EXPECT_EQ(t["controls"]["game_gamepad"]["Z"].value<std::string>(), "disabled");
    // Through the text form as well: the writer quotes the key with "/".
    std::ostringstream text;
    text << toml::toml_formatter(t);
    // A bare TOML key may hold letters, digits, `_` and `-`, so without the quotes the slash would
    // make the file unreadable.
    EXPECT_NE(text.str().find("'gba/" + form_sha1 + "'"), std::string::npos) << text.str();
    // Equality over the whole record finds a field that is missing from the writer or the reader,
    // provided the test gives that field a value other than its default.
    EXPECT_EQ(read_text(text.str()).value(), s);
}

TEST(Serialize, PathThatIsNotUtf8FailsTheWholeTable) {
    Settings s;
    // The list is assigned directly because add_rom_directory would refuse this path. serialize()
    // still has to report it, and it gives no table at all rather than one without the folder.
    s.rom_directories = {std::filesystem::path(std::string("/x\xff"))};
    EXPECT_FALSE(s.serialize().has_value());
    EXPECT_FALSE(s.to_toml().has_value());
}

struct ReadCase {
    const char* name;
    const char* value;  // the launcher value in TOML
    bool accepted;
    // An empty function means that the case tests acceptance alone.
    std::function<void(const Settings&)> check = {};
};

class Reading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reading, AcceptsOrRefusesTheWhole) {
    const auto read = read_value(GetParam().value);
    // A wrong result ends the test here, so the record below is not taken from a refusal. The
    // message reads the error only when there is one.
    ASSERT_EQ(read.has_value(), GetParam().accepted) << (read ? "" : read.error());
    if (read && GetParam().check) GetParam().check(*read);
}

// The reader checks types and names and leaves ranges to validate(), so text_scale = 5 and a NaN
// volume are read as they stand. An enumeration value is text in its exact case, or a table with
// one key whose value is an empty table or array. An array fills the fields in order: twelve
// elements fit and a thirteenth is refused. A date is taken as the text of a path, while a number
// is not. One unreadable value refuses the whole record.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reading,
    ::testing::Values(
        ReadCase{"EmptyTable", "{}", true, [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
        ReadCase{"OnlyTextScale", "{ text_scale = 1.5 }", true,
                 [](const Settings& s) {
                     // The expected record is the default with one change, so the comparison also
                     // shows that the other fields kept their defaults.
                     Settings expected;
                     expected.text_scale = 1.5F;
                     EXPECT_EQ(s, expected);
                 }},
        ReadCase{"TextScaleString", "{ text_scale = '1.5', volume = 0.5 }", false},
        ReadCase{"VolumeInteger", "{ volume = 1 }", true, [](const Settings& s) { EXPECT_EQ(s.volume, 1.0F); }},
        ReadCase{"FullscreenInteger", "{ fullscreen = 1 }", false},
        ReadCase{"UnknownKeysIgnored", "{ note = { any = [1, 'x'] }, other = 3 }", true},
        ReadCase{"TextScaleOutOfRangeStillReads", "{ text_scale = 5 }", true,
                 [](const Settings& s) { EXPECT_EQ(s.text_scale, 5.0F); }},
        ReadCase{"NanKept", "{ volume = nan }", true, [](const Settings& s) { EXPECT_TRUE(std::isnan(s.volume)); }},
        ReadCase{"String", "'row'", false},
        ReadCase{"EmptyArray", "[]", true, [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
        ReadCase{"PositionalFolders", "[['/games']]", true,
                 [](const Settings& s) {
                     Settings expected;
                     expected.rom_directories = {"/games"};
                     EXPECT_EQ(s, expected);
                 }},
        ReadCase{"PositionalThirteen", "[[], '/d', 'row', 'low', false, 1.0, true, false, 0.5, {}, {}, {}, 1]", false},
        ReadCase{"PositionalTwelve", "[[], '/d', 'column', 'low', false, 1.0, true, false, 0.5, {}, {}, {}]", true,
                 [](const Settings& s) {
                     // The fields are found by position: element 1 is the data directory, element
                     // 2 the layout and element 8 the volume. Moving a field in that order would
                     // change the meaning of this form.
                     EXPECT_EQ(s.data_directory, std::filesystem::path("/d"));
                     EXPECT_EQ(s.layout, ViewMode::Column);
                     EXPECT_EQ(s.volume, 0.5F);
                 }},
        ReadCase{"DataDirectoryDate", "{ data_directory = 2024-01-01 }", true,
                 [](const Settings& s) { EXPECT_EQ(s.data_directory, std::filesystem::path("2024-01-01")); }},
        ReadCase{"DataDirectoryNumber", "{ data_directory = 3 }", false},
        ReadCase{"FolderListWithNumber", "{ rom_directories = ['/a', 1] }", false},
        ReadCase{"LayoutRibbon", "{ layout = 'ribbon' }", true,
                 [](const Settings& s) { EXPECT_EQ(s.layout, ViewMode::Ribbon); }},
        ReadCase{"LayoutCapitalised", "{ layout = 'Ribbon' }", false},
        ReadCase{"LayoutTableForm", "{ layout = { column = {} } }", true,
                 [](const Settings& s) { EXPECT_EQ(s.layout, ViewMode::Column); }},
        ReadCase{"LayoutTableFormArray", "{ quality = { high = [] } }", true,
                 [](const Settings& s) { EXPECT_EQ(s.quality, Quality::High); }},
        ReadCase{"LayoutEmptyTable", "{ layout = {} }", false},
        ReadCase{"LayoutTwoKeys", "{ layout = { row = {}, column = {} } }", false},
        ReadCase{"LayoutTableValueNotEmpty", "{ layout = { row = 1 } }", false},
        ReadCase{"LayoutNumber", "{ layout = 0 }", false},
        ReadCase{"MarketCapitals", "{ release_overrides = { a = 'North_America', b = 'EUROPE' } }", true,
                 [](const Settings& s) {
                     // Market names are read without regard to case, unlike the layout. The keys
                     // "a" and "b" are no SHA-1 identities, yet they are read, since checking them
                     // is left to validate().
                     EXPECT_EQ(s.release_overrides.at("a"), ReleaseMarket::NorthAmerica);
                     EXPECT_EQ(s.release_overrides.at("b"), ReleaseMarket::Europe);
                 }},
        ReadCase{"MarketUnknownName", "{ release_overrides = { a = 'mars' } }", false},
        ReadCase{"FinishNotString", "{ cartridge_finishes = { 'gba/x' = 1 } }", false},
        ReadCase{"ControlsRepeatString", "{ controls = { repeat_delay = 'x' } }", false},
        ReadCase{"BindingUnknown", "{ controls = { keyboard = { KeyW = 'jump' } } }", false},
        ReadCase{"ControlsNotTable", "{ controls = 3 }", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Reading, UnknownMarketIsNamedAsWritten) {
    const toml::table root = toml::parse("release_overrides = { a = 'Mars' }");
    const auto read = Settings::from_value(root);
    ASSERT_FALSE(read.has_value());
    // The name is compared without regard to case, but the message quotes it as the file has it,
    // with the capital M.
    EXPECT_EQ(read.error(), "unsupported display market Mars");
}

class LoadAndSave : public SettingsFolder {};

TEST_F(LoadAndSave, MissingTablesGiveTheDefaults) {
    // The texts stop at different depths of frontends.launcher. A table missing at either level
    // counts as an empty one and is no error.
    for (const char* text : {"", "[frontends]\n", "[frontends.debugger]\nx = 1\n", "[frontends.launcher]\n"}) {
        write(text);
        // write() goes past the store, so the store has to be replaced to see the new text.
        settings::replace_store(settings::SettingsStore::load(file));
        const auto s = Settings::load();
        ASSERT_TRUE(s.has_value()) << text;
        EXPECT_EQ(*s, Settings{}) << text;
    }
}

// The unreadable value is once in the record itself and once inside its controls, and both give
// the same general message. The valid volume = 0.5 beside the first does not come through alone:
// no partly filled record is returned.
TEST_F(LoadAndSave, UnreadableValueFailsTheLoadAndStoresNoBaseline) {
    write("[frontends.launcher]\ntext_scale = '1.5'\nvolume = 0.5\n");
    settings::replace_store(settings::SettingsStore::load(file));
    EXPECT_EQ(Settings::load().error(), "Invalid launcher settings");
    write("[frontends.launcher]\ncontrols = { repeat_delay = 'slow' }\n");
    settings::replace_store(settings::SettingsStore::load(file));
    EXPECT_EQ(Settings::load().error(), "Invalid launcher settings");
}

TEST_F(LoadAndSave, SaveKeepsWhatTheLauncherDidNotChange) {
    // The file uses spellings that the launcher reads but does not write: a key it does not know,
    // an integer volume and a market with capitals. A save that rewrote the whole table would lose
    // or change them.
    write(
        "[frontends.launcher]\n"
        "note = 'for another tool'\n"
        "volume = 1\n"
        "data_directory = '/kept'\n"
        "release_overrides = { " +
        form_sha1 + " = 'North_America' }\n");
    settings::replace_store(settings::SettingsStore::load(file));
    // The load also stores the baseline, which is how the save below can tell that nothing has
    // changed.
    Settings s = Settings::load().value();
    EXPECT_EQ(s.volume, 1.0F);
    ASSERT_TRUE(s.save(file).has_value());
    toml::table t = launcher_table();
    EXPECT_EQ(t["note"].value<std::string>(), "for another tool");
    EXPECT_TRUE(t["volume"].is_integer()) << "an unchanged value is not rewritten";
    EXPECT_EQ(t["release_overrides"][form_sha1].value<std::string>(), "North_America");

    // A changed value is written in the launcher's own form, so the volume turns from the integer
    // 1 into the floating-point 0.5, while the note stays.
    s.volume = 0.5F;
    s.release_overrides.clear();
    ASSERT_TRUE(s.save(file).has_value());
    t = launcher_table();
    EXPECT_TRUE(t["volume"].is_floating_point());
    EXPECT_EQ(t["note"].value<std::string>(), "for another tool");
    // Clearing the overrides removes the entry and leaves an empty table; the key itself does not
    // disappear.
    ASSERT_TRUE(t["release_overrides"].is_table());
    EXPECT_TRUE(t["release_overrides"].as_table()->empty()) << read();
    EXPECT_EQ(t["data_directory"].value<std::string>(), "/kept");
}

// An unset directory has no entry in the serialized table, so the save cannot just write the new
// values over the old ones: it has to find that the key is gone since the baseline and take it out
// of the file.
TEST_F(LoadAndSave, ClearedDataDirectoryLeavesTheFile) {
    write("[frontends.launcher]\ndata_directory = '/old'\n");
    settings::replace_store(settings::SettingsStore::load(file));
    Settings s = Settings::load().value();
    ASSERT_TRUE(s.set_data_directory(std::nullopt).has_value());
    ASSERT_TRUE(s.save(file).has_value());
    EXPECT_FALSE(launcher_table().contains("data_directory")) << read();
    // A fresh store reads the file again, which shows that the old folder does not return at the
    // next start.
    settings::replace_store(settings::SettingsStore::load(file));
    EXPECT_FALSE(Settings::load().value().data_directory.has_value());
}

TEST_F(LoadAndSave, ValueChangedByAnotherWriterSurvives) {
    // No file exists yet, so the baseline is the default record, with fullscreen false.
    Settings s = Settings::load().value();
    write("[frontends.launcher]\nfullscreen = true\n[frontends.debugger]\nzoom = 2\n");
    // The text scale alone differs from the baseline and is written. The record's fullscreen is
    // still false, the same as the baseline, so the true found in the file is kept.
    s.text_scale = 1.25F;
    ASSERT_TRUE(s.save(file).has_value());
    const toml::table root = toml::parse(read());
    EXPECT_EQ(root["frontends"]["launcher"]["fullscreen"].value<bool>(), true);
    EXPECT_EQ(root["frontends"]["launcher"]["text_scale"].value<double>(), 1.25);
    EXPECT_EQ(root["frontends"]["debugger"]["zoom"].value<int>(), 2);
}

// Start-up puts the key into lower case in the record, so the save has to remove the old spelling
// as well as add the new one. With both left in the file, the next start would refuse them as
// duplicates.
TEST_F(LoadAndSave, CanonicalKeyReplacesTheUpperCaseOneAtTheFirstSave) {
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
    write("[frontends.launcher]\nrelease_overrides = { " + upper + " = 'japan' }\n");
    const auto s = read_startup_settings(file);
    ASSERT_TRUE(s.has_value()) << s.error().cause;
    ASSERT_TRUE(s->save(file).has_value());
    const toml::table t = launcher_table();
    EXPECT_EQ(t["release_overrides"][form_sha1].value<std::string>(), "japan");
    EXPECT_FALSE(t["release_overrides"].as_table()->contains(upper)) << read();
}

// The record is validated before the file is touched, so a refused save does not even create it.
// The message is that of validate() behind a prefix.
TEST_F(LoadAndSave, InvalidRecordWritesNothing) {
    Settings s = Settings::load().value();
    s.volume = 3.0F;
    const auto saved = s.save(file);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "invalid setting: volume must be between 0 and 1");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The keys of a whole record, and of its controls, as the launcher writes them (no data directory).
const std::vector<std::string> record_keys = {
    "cartridge_finishes", "controls",          "fullscreen",      "integer_scaling", "layout", "quality",
    "reduced_motion",     "release_overrides", "rom_directories", "text_scale",      "volume"};
const std::vector<std::string> controls_keys = {"game_gamepad", "game_keyboard",   "gamepad",       "keyboard",
                                                "repeat_delay", "repeat_interval", "stick_deadzone"};

template <typename NodeView>
std::vector<std::string> keys_of(NodeView table) {
    // A node that is missing or is no table gives an empty list, so the caller's comparison fails
    // with a readable message instead of dereferencing null.
    std::vector<std::string> keys;
    if (const toml::table* t = table.as_table()) {
        for (const auto& [k, v] : *t) keys.emplace_back(k.str());
    }
    return keys;
}

// Every key the launcher writes, spelled as the launcher does not write it: an integer volume and
// text scale, a market in capitals, enumeration values in their table form.
const std::string spelled_record =
    "[frontends.launcher]\n"
    "cartridge_finishes = {}\n"
    "data_directory = '/data'\n"
    "fullscreen = false\n"
    "integer_scaling = true\n"
    "layout = { column = {} }\n"
    "quality = { high = [] }\n"
    "reduced_motion = true\n"
    "release_overrides = { " +
    form_sha1 +
    " = 'North_America' }\n"
    "rom_directories = ['/games']\n"
    "text_scale = 1\n"
    "volume = 1\n"
    "[frontends.launcher.controls]\n"
    "repeat_delay = 1\n"
    "repeat_interval = 0.5\n"
    "stick_deadzone = 0.5\n"
    "keyboard = { KeyQ = { up = {} } }\n"
    "gamepad = {}\n"
    "game_keyboard = {}\n"
    "game_gamepad = {}\n";

// The two callbacks are plain function pointers, which the lambdas below convert to because they
// capture nothing. A fatal assertion inside one returns from that callback alone.
struct SaveCase {
    const char* name;
    std::string at_load;    // the file when the launcher starts; empty: no file
    std::string meanwhile;  // what another program writes before the save; empty: nothing
    void (*change)(Settings&);
    void (*check)(const toml::table& root);
};

// GoogleTest finds this by argument-dependent lookup. Without it a parameter would be printed as
// the raw bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

// SettingsFolder already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class SaveMerge : public SettingsFolder, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveMerge, FileAfterTheFirstSave) {
    const SaveCase& c = GetParam();
    // No file is written for an empty text, so that case starts from a missing file and not from
    // an empty one.
    if (!c.at_load.empty()) write(c.at_load);
    auto s = read_startup_settings(file);
    ASSERT_TRUE(s.has_value()) << s.error().cause;
    // This has to come after the start-up read, which has set the baseline by then, and before the
    // save, which must notice the difference.
    if (!c.meanwhile.empty()) write(c.meanwhile);
    c.change(*s);
    ASSERT_TRUE(s->save(file).has_value());
    // If a check fails, the text of the saved file is printed with it.
    SCOPED_TRACE(read());
    c.check(toml::parse(read()));
}

// A save weighs three things: the baseline from at_load, the file as it is now and the changed
// record. A value equal to the baseline leaves the file's value in place, and a changed one is
// written. A cleared entry is removed if the file still holds what was loaded, and it stays if
// another program has changed it since. Keys of the record or its controls that the file lacks are
// added from the record.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveMerge,
    ::testing::Values(
        SaveCase{"NewFileGetsTheWholeRecord", "", "", [](Settings& s) { s.quality = Quality::High; },
                 [](const toml::table& root) {
                     // Only the quality was changed, but a new file gets the other keys as well,
                     // with their defaults.
                     const auto l = root["frontends"]["launcher"];
                     EXPECT_EQ(keys_of(l), record_keys);
                     EXPECT_EQ(keys_of(l["controls"]), controls_keys);
                     EXPECT_EQ(l["quality"].value<std::string>(), "high");
                     EXPECT_EQ(l["layout"].value<std::string>(), "row");
                     EXPECT_EQ(l["volume"].value<double>(), 0.800000011920928955078125);
                     ASSERT_TRUE(l["controls"]["keyboard"].is_table());
                     EXPECT_TRUE(l["controls"]["keyboard"].as_table()->empty());
                 }},
        // The keys the file holds keep their spelling; the missing ones are added.
        SaveCase{"PartialFileIsCompleted",
                 "top = 1\n[frontends.launcher]\nlayout = { column = {} }\nvolume = 1\nnote = 'for a tool'\n"
                 "[frontends.debugger]\nzoom = 2\n",
                 "", [](Settings&) {},
                 [](const toml::table& root) {
                     const auto l = root["frontends"]["launcher"];
                     std::vector<std::string> keys = record_keys;
                     // The tables are sorted, so the note has to stand between "layout" at index 4
                     // and "quality" at index 5.
                     keys.insert(keys.begin() + 5, "note");
                     EXPECT_EQ(keys_of(l), keys);
                     // The layout is unchanged, so it keeps its table form and is not rewritten as
                     // 'column'.
                     EXPECT_TRUE(l["layout"]["column"].is_table());
                     EXPECT_TRUE(l["volume"].is_integer());
                     EXPECT_EQ(l["note"].value<std::string>(), "for a tool");
                     EXPECT_EQ(root["frontends"]["debugger"]["zoom"].value<int>(), 2);
                     EXPECT_EQ(root["top"].value<int>(), 1);
                 }},
        SaveCase{
            "UnchangedWholeRecordKeepsItsSpelling", spelled_record, "", [](Settings&) {},
            [](const toml::table& root) { EXPECT_TRUE(settings::values_equal(root, toml::parse(spelled_record))); }},
        // Written after start-up by another program, unchanged by the launcher: it stays, and the
        // rest of the record is added around it.
        SaveCase{"ValueWrittenByAnotherProgramStays", "[frontends.launcher.controls]\nkeyboard = { KeyQ = 'up' }\n",
                 "[frontends.launcher]\nfullscreen = true\nvolume = 0.25\nlater = 'x'\n"
                 "[frontends.launcher.controls]\nkeyboard = { KeyS = 'down' }\n",
                 [](Settings& s) { s.text_scale = 1.25F; },
                 [](const toml::table& root) {
                     // The launcher changed the text scale alone, so the volume of 0.25 stays
                     // although its record holds 0.8.
                     const auto l = root["frontends"]["launcher"];
                     EXPECT_EQ(l["fullscreen"].value<bool>(), true);
                     EXPECT_EQ(l["volume"].value<double>(), 0.25);
                     EXPECT_EQ(l["later"].value<std::string>(), "x");
                     EXPECT_EQ(l["text_scale"].value<double>(), 1.25);
                     // KeyQ was in the record at start-up, but the other program has dropped it
                     // since. The launcher did not change it, so it is not put back; filling in
                     // what is missing works on the keys of the record and the controls, not on
                     // the entries of a map.
                     EXPECT_EQ(keys_of(l["controls"]["keyboard"]), std::vector<std::string>{"KeyS"});
                     EXPECT_EQ(keys_of(l["controls"]), controls_keys);
                     EXPECT_EQ(l["quality"].value<std::string>(), "medium");
                 }},
        SaveCase{"ClearedDataDirectoryIsRemoved", "[frontends.launcher]\ndata_directory = 2024-01-01\n", "",
                 [](Settings& s) { ASSERT_TRUE(s.set_data_directory(std::nullopt).has_value()); },
                 [](const toml::table& root) { EXPECT_FALSE(root["frontends"]["launcher"]["data_directory"]); }},
        SaveCase{"DataDirectoryChangedSinceStaysWhenCleared", "[frontends.launcher]\ndata_directory = '/old'\n",
                 "[frontends.launcher]\ndata_directory = '/moved'\n",
                 [](Settings& s) { ASSERT_TRUE(s.set_data_directory(std::nullopt).has_value()); },
                 [](const toml::table& root) {
                     // The launcher cleared '/old', but the file now holds '/moved', which it has
                     // not seen, so the removal does not apply to it.
                     EXPECT_EQ(root["frontends"]["launcher"]["data_directory"].value<std::string>(), "/moved");
                 }},
        // Entries written in a spelling the launcher does not write still leave when it drops them.
        SaveCase{"ResetControlsRemoveABindingInTableForm", spelled_record, "",
                 [](Settings& s) { s.controls = Controls::defaults(); },
                 [](const toml::table& root) {
                     const auto controls = root["frontends"]["launcher"]["controls"];
                     ASSERT_TRUE(controls["keyboard"].is_table());
                     // The file has the binding as `{ up = {} }`, not as 'up'. The removal must
                     // therefore recognise the entry by what was read and not by the text the
                     // launcher would write for it.
                     EXPECT_TRUE(controls["keyboard"].as_table()->empty());
                     // The delay was loaded as 1 and reset to 0.35, so it counts as changed and is
                     // written.
                     EXPECT_EQ(controls["repeat_delay"].value<double>(), 0.35);
                 }},
        SaveCase{"OverrideChangedSinceStaysWhenCleared",
                 "[frontends.launcher.release_overrides]\n" + form_sha1 + " = 'japan'\n",
                 "[frontends.launcher.release_overrides]\n" + form_sha1 + " = 'Europe'\n",
                 [](Settings& s) { s.release_overrides.clear(); },
                 [](const toml::table& root) {
                     // The launcher read 'japan' and cleared it, but the file says 'Europe' by
                     // now. The newer value stays and keeps its capital letter.
                     EXPECT_EQ(root["frontends"]["launcher"]["release_overrides"][form_sha1].value<std::string>(),
                               "Europe");
                 }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Later saves merge against what the launcher wrote, so hand edits made after a save survive the
// next one, and two saves without a change leave the same text.
TEST_F(LoadAndSave, SecondSaveMergesAgainstWhatWasWritten) {
    Settings s = read_startup_settings(file).value();
    s.volume = 0.5F;
    ASSERT_TRUE(s.save(file).has_value());
    EXPECT_EQ(keys_of(toml::parse(read())["frontends"]["launcher"]), record_keys);
    std::string text = read();
    const std::size_t at = text.find("fullscreen = false");
    // replace() would throw if the text were not found, so the test stops here and prints the file
    // instead.
    ASSERT_NE(at, std::string::npos) << text;
    // The 18 characters replaced are the length of "fullscreen = false". The edit is made in the
    // text, past the store, as a user would do it by hand.
    text.replace(at, 18, "fullscreen = true");
    write(text);

    s.quality = Quality::Low;
    ASSERT_TRUE(s.save(file).has_value());
    const toml::table t = launcher_table();
    // The record still holds false, the value the first save wrote, so it counts as unchanged and
    // the true set by hand wins.
    EXPECT_EQ(t["fullscreen"].value<bool>(), true);
    EXPECT_EQ(t["quality"].value<std::string>(), "low");
    EXPECT_EQ(t["volume"].value<double>(), 0.5);

    const std::string second = read();
    // Nothing has changed since the last save, so the file must come out identical, byte for byte,
    // and not just equal in its values.
    ASSERT_TRUE(s.save(file).has_value());
    EXPECT_EQ(read(), second);
}

TEST_F(LoadAndSave, OverridesOfTheRunAreNeverSaved) {
    write("[frontends.launcher]\nrom_directories = ['/saved']\nvolume = 0.5\n");
    Settings s = read_startup_settings(file).value();
    // This run is muted and has a folder of its own; both reach the program through the effective_
    // methods and not through fields of the record.
    const SessionOverrides run{std::vector<std::filesystem::path>{"/from-command-line"}, true};
    EXPECT_EQ(s.effective_volume(run), 0.0F);
    // A real change gives the save something to write, so values of the run that had slipped into
    // the record would be written along with it.
    s.text_scale = 1.5F;
    ASSERT_TRUE(s.save(file).has_value());
    const toml::table t = launcher_table();
    EXPECT_EQ(t["volume"].value<double>(), 0.5);
    EXPECT_EQ(t["rom_directories"][0].value<std::string>(), "/saved");
}

TEST_F(LoadAndSave, NewFileIsPrivateAndAnExistingOneKeepsItsMode) {
    Settings s = Settings::load().value();
    s.fullscreen = true;
    ASSERT_TRUE(s.save(file).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask leaves out the bits for the file type. 0600 lets the owner alone read and write,
    // whatever else the settings hold, such as an artwork key.
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.toml.lock"));

    // The mode is changed from outside, as a user might do. A save has to keep it and must not set
    // 0600 again.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    s.fullscreen = false;
    ASSERT_TRUE(s.save(file).has_value());
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640U);
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    // The two entries are settings.toml and its lock file.
    EXPECT_EQ(entries, 2U);
}

}  // namespace
}  // namespace zelvo::launcher
