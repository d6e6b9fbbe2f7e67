// The artwork key and a program's table of the shared settings file as JSON, over a settings file
// in a folder of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "zelvo/core-handle/core_handle.hpp"
#include "zelvo/core-handle/ffi.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::ffi {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zelvo-player-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ::setenv("ZELVO_DATA_DIR", dir.c_str(), 1);
        path = settings::settings_path();
        ASSERT_EQ(path, dir / "settings.toml");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The file as it is now, then a fresh store as a newly started program would load it.
    void write(std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
        reload();
    }
    void reload() { settings::replace_store(settings::SettingsStore::load(path)); }
    // What another program writes into the file meanwhile; this process's store does not see it.
    void write_behind(std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    toml::table on_disk() const { return toml::parse_file(path.string()); }

    fs::path dir;
    fs::path path;
};

TEST_F(SettingsFile, NeverSavedTableReadsAsEmptyObject) {
    reload();  // no file at all
    EXPECT_EQ(frontend_json("classic"), "{}");
    write("[artwork]\napi_key = \"k\"\n");
    EXPECT_EQ(frontend_json("classic"), "{}");
}

TEST_F(SettingsFile, StoredTableReadsAsCompactJsonWithSortedKeys) {
    write("[frontends.classic]\nscale = 3\nfullscreen = true\n");
    EXPECT_EQ(frontend_json("classic"), R"({"fullscreen":true,"scale":3})");
}

TEST_F(SettingsFile, EveryTomlKindHasItsJsonForm) {
    write(
        "[frontends.classic]\nb = [1, \"two\", 2.5]\na = { z = false, y = -7 }\n"
        "when = 1979-05-27T07:32:00Z\nday = 1979-05-27\nbig = inf\nnan = nan\ns = \"\\u00e9\\\"\"\n");
    EXPECT_EQ(frontend_json("classic"),
              R"({"a":{"y":-7,"z":false},"b":[1,"two",2.5],"big":null,"day":{"$__toml_private_datetime":"1979-05-27"},)"
              R"("nan":null,"s":"é\"","when":{"$__toml_private_datetime":"1979-05-27T07:32:00Z"}})");
}

TEST_F(SettingsFile, SavingOneKeyKeepsTheOthers) {
    write("[frontends.classic]\nscale = 3\nfullscreen = true\n");
    ASSERT_EQ(frontend_json("classic"), R"({"fullscreen":true,"scale":3})");
    ASSERT_TRUE(save_frontend_json("classic", R"({"scale":2})").has_value());
    const toml::table file = on_disk();
    EXPECT_EQ(file["frontends"]["classic"]["scale"].value<std::int64_t>(), 2);
    EXPECT_EQ(file["frontends"]["classic"]["fullscreen"].value<bool>(), true);
    EXPECT_EQ(frontend_json("classic"), R"({"fullscreen":true,"scale":2})");
}

TEST_F(SettingsFile, KeysLeftOutOfALaterSaveStayInTheFile) {
    reload();
    ASSERT_TRUE(save_frontend_json("classic", R"({"fullscreen":true,"scale":2})").has_value());
    ASSERT_TRUE(save_frontend_json("classic", R"({"scale":3})").has_value());
    const toml::table file = on_disk();
    EXPECT_EQ(file["frontends"]["classic"]["scale"].value<std::int64_t>(), 3);
    EXPECT_EQ(file["frontends"]["classic"]["fullscreen"].value<bool>(), true);
}

TEST_F(SettingsFile, AValueAnotherProgramChangedSurvivesAnUnchangedSave) {
    reload();
    ASSERT_TRUE(save_frontend_json("classic", R"({"fullscreen":false,"scale":2})").has_value());
    write_behind("[frontends.classic]\nscale = 2\nfullscreen = true\n\n[frontends.launcher]\nvolume = 5\n");
    ASSERT_TRUE(save_frontend_json("classic", R"({"fullscreen":false,"scale":2})").has_value());
    toml::table file = on_disk();
    EXPECT_EQ(file["frontends"]["classic"]["fullscreen"].value<bool>(), true);
    EXPECT_EQ(file["frontends"]["launcher"]["volume"].value<std::int64_t>(), 5);
    // A value this program does change is written over the other program's.
    ASSERT_TRUE(save_frontend_json("classic", R"({"fullscreen":false,"scale":4})").has_value());
    file = on_disk();
    EXPECT_EQ(file["frontends"]["classic"]["scale"].value<std::int64_t>(), 4);
    EXPECT_EQ(file["frontends"]["classic"]["fullscreen"].value<bool>(), true);
}

TEST_F(SettingsFile, NestedTablesMergeKeyByKey) {
    write("[frontends.classic.keys]\nup = \"W\"\ndown = \"S\"\n");
    ASSERT_TRUE(save_frontend_json("classic", R"({"keys":{"up":"I","left":"J"}})").has_value());
    const toml::table file = on_disk();
    EXPECT_EQ(file["frontends"]["classic"]["keys"]["up"].value<std::string>(), "I");
    EXPECT_EQ(file["frontends"]["classic"]["keys"]["left"].value<std::string>(), "J");
    EXPECT_EQ(file["frontends"]["classic"]["keys"]["down"].value<std::string>(), "S");
}

struct JsonCase {
    const char* name;
    const char* json;
    const char* error;  // empty: accepted
};

class SaveJson : public SettingsFile, public testing::WithParamInterface<JsonCase> {};

TEST_P(SaveJson, RefusedTextsWriteNothing) {
    write("[frontends.classic]\nscale = 1\n");
    const std::string before = contents();
    const JsonCase& c = GetParam();
    const auto saved = save_frontend_json("classic", c.json);
    if (*c.error == '\0') {
        EXPECT_TRUE(saved.has_value()) << saved.error();
    } else {
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(frontend_json("classic"), R"({"scale":1})");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveJson,
    testing::Values(JsonCase{"Array", "[1,2]", "Frontend settings must be an object"},
                    JsonCase{"Number", "3", "Frontend settings must be an object"},
                    JsonCase{"LetterAfterObject", R"({"scale":2}x)", "Invalid settings JSON"},
                    JsonCase{"SecondValue", R"({"scale":2} {})", "Invalid settings JSON"},
                    JsonCase{"Empty", "", "Invalid settings JSON"},
                    JsonCase{"NullMember", R"({"scale":null})", "Cannot encode frontend settings"},
                    JsonCase{"NullDeepInArray", R"({"a":[{"b":[null]}]})", "Cannot encode frontend settings"},
                    JsonCase{"AboveSignedRange", R"({"scale":9223372036854775808})", "Cannot encode frontend settings"},
                    JsonCase{"SignedMinimum", R"({"scale":-9223372036854775808})", ""},
                    JsonCase{"SignedMaximum", R"({"scale":9223372036854775807})", ""},
                    JsonCase{"TrailingWhiteSpace", "{\"scale\":2} \t\r\n", ""},
                    JsonCase{"FractionAndExponent", R"({"a":1.5,"b":1e3})", ""}),
    [](const testing::TestParamInfo<JsonCase>& param_info) { return param_info.param.name; });

TEST_F(SettingsFile, JsonNumbersBecomeTomlIntegersAndFloats) {
    reload();
    ASSERT_TRUE(save_frontend_json("classic", R"({"i":-3,"f":1e3,"g":0.25,"s":"x","l":[true,"y"]})").has_value());
    const toml::table file = on_disk();
    const toml::node_view classic = file["frontends"]["classic"];
    EXPECT_TRUE(classic["i"].is_integer());
    EXPECT_TRUE(classic["f"].is_floating_point());
    EXPECT_EQ(classic["g"].value<double>(), 0.25);
    EXPECT_EQ(classic["l"][1].value<std::string>(), "y");
}

TEST_F(SettingsFile, CorruptFileIsNeverRewritten) {
    write("this is [not toml\n");
    const std::string before = contents();
    const std::string text = "Invalid settings TOML; original file preserved";
    EXPECT_EQ(frontend_json("classic").error(), text);
    EXPECT_EQ(save_frontend_json("classic", R"({"scale":2})").error(), text);
    EXPECT_EQ(api_key().error(), text);
    EXPECT_EQ(set_api_key("abc").error(), text);
    EXPECT_EQ(contents(), before);
}

TEST_F(SettingsFile, AdapterLetsTheLibrarysExceptionThrough) {
    write("this is [not toml\n");
    try {
        (void)player::frontend_json("classic");
        FAIL() << "no exception";
    } catch (const Error&) {
        FAIL() << "a zelvo::Error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid settings TOML; original file preserved");
    }
}

TEST_F(SettingsFile, AdapterRefusesTextThatIsNotUtf8) {
    reload();
    EXPECT_THROW(player::save_frontend_json("classic", "{\"a\":\"\xff\"}"), std::invalid_argument);
    EXPECT_THROW(player::set_api_key("\xc3"), std::invalid_argument);
    EXPECT_THROW((void)player::frontend_json("\x80"), std::invalid_argument);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SettingsFile, AdapterRoundTrip) {
    reload();
    player::save_frontend_json("classic", R"({"scale":3,"fullscreen":true})");
    EXPECT_EQ(player::frontend_json("classic"), R"({"fullscreen":true,"scale":3})");
    player::set_api_key("  spaced key  ");
    EXPECT_EQ(player::api_key(), "spaced key");
}

TEST_F(SettingsFile, ApiKeyIsTrimmedAndStored) {
    reload();
    EXPECT_EQ(api_key(), "");
    ASSERT_TRUE(set_api_key("  my-key\t").has_value());
    EXPECT_EQ(api_key(), "my-key");
    EXPECT_EQ(on_disk()["artwork"]["api_key"].value<std::string>(), "my-key");
    reload();
    EXPECT_EQ(api_key(), "my-key");
    ASSERT_TRUE(set_api_key("").has_value());
    EXPECT_EQ(api_key(), "");
}

TEST_F(SettingsFile, ApiKeyWithControlCharacterIsRefused) {
    EXPECT_EQ(set_api_key("a\x01"
                          "b")
                  .error(),
              "API key must contain printable ASCII characters only");
    write("[artwork]\napi_key = \"a\\u0007b\"\n");
    EXPECT_EQ(api_key().error(), "API key must contain printable ASCII characters only");
}

}  // namespace
}  // namespace zelvo::ffi
