// Which file the settings store holds: the start-up's unconditional load, the reload only for
// another path, path equality by components, and the start-up's errors with their context.

#include "settings/settings.hpp"
#include "support.hpp"

namespace zelvo::launcher {
namespace {

using test::SettingsFolder;

// The comparison works on the spelling and does not resolve `..`, so /a/../a is another path than
// /a. Repeated slashes, an inner `.` and a slash at the end are dropped, a backslash separates
// like a slash, and a leading `.` counts. Two spellings taken for different paths cost a reload,
// and with it the baseline.
TEST(PathEquality, ComponentsDecide) {
    using settings::same_settings_path;
    EXPECT_TRUE(same_settings_path("/a/b/settings.toml", "/a//b/./settings.toml"));
    EXPECT_TRUE(same_settings_path("/a/b/", "/a/b"));
    EXPECT_TRUE(same_settings_path("a\\b", "a/b"));
    EXPECT_FALSE(same_settings_path("/a/B/settings.toml", "/a/b/settings.toml"));
    EXPECT_FALSE(same_settings_path("/a/../a/settings.toml", "/a/settings.toml"));
    EXPECT_FALSE(same_settings_path("/a/settings.toml", "a/settings.toml"));
    EXPECT_FALSE(same_settings_path("./a", "a"));
}

class FileSelection : public SettingsFolder {
protected:
    // Whether the store still holds the baseline of a load: the file is changed behind the store's
    // back to volume 0.5, and a save of the default record then leaves it (the record equals the
    // baseline) or, without a baseline, writes 0.8 over it.
    bool baseline_kept(const std::filesystem::path& path) {
        // This works after a load that gave the default record, as a missing file does. With
        // another baseline the default record would count as changed, and the answer would say
        // nothing about whether the baseline was kept.
        write(path, "[frontends.launcher]\nvolume = 0.5\n");
        EXPECT_TRUE(Settings{}.save(path).has_value());
        // The file is parsed from the disk, past the store, so the answer rests on what the save
        // really wrote.
        const toml::table root = toml::parse_file(path.string());
        return root["frontends"]["launcher"]["volume"].value<double>() == 0.5;
    }
};

TEST_F(FileSelection, WithoutAPathTheDataDirectoryFileIsRead) {
    write("[frontends.launcher]\nlayout = 'column'\n");
    // The store is pointed at another file first, so the test passes only if start-up turns to the
    // data directory by itself. 'column' is not the default layout, so falling back to the
    // defaults would fail as well.
    settings::replace_store(settings::SettingsStore::load(dir / "elsewhere.toml"));
    const auto s = read_startup_settings(std::nullopt);
    ASSERT_TRUE(s.has_value()) << s.error().cause;
    EXPECT_EQ(s->layout, ViewMode::Column);
}

TEST_F(FileSelection, NamedFileIsReadWrittenAndGivesTheKey) {
    const auto other = dir / "other.toml";
    write("[frontends.launcher]\nlayout = 'row'\n");
    // The two files differ in their layout, which tells which of them was read. The spaces around
    // the key are there to be trimmed before it reaches the header.
    write(other, "[artwork]\napi_key = ' other-key '\n[frontends.launcher]\nlayout = 'ribbon'\n");
    auto s = read_startup_settings(other);
    ASSERT_TRUE(s.has_value()) << s.error().cause;
    EXPECT_EQ(s->layout, ViewMode::Ribbon);
    EXPECT_EQ(settings::authorization_header(), "Bearer other-key");
    s->fullscreen = true;
    ASSERT_TRUE(s->save(other).has_value());
    EXPECT_EQ(toml::parse_file(other.string())["frontends"]["launcher"]["fullscreen"].value<bool>(), true);
    // Saving to the named file leaves the data directory's own file as it was, byte for byte. The
    // lock file also lies beside the named one.
    EXPECT_EQ(read(), "[frontends.launcher]\nlayout = 'row'\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "other.toml.lock"));
}

TEST_F(FileSelection, MissingFileGivesTheDefaults) {
    const auto s = read_startup_settings(dir / "none.toml");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, Settings{});
}

TEST_F(FileSelection, StartUpErrorsCarryTheirContext) {
    struct Case {
        const char* text;
        const char* cause;
        // The cases that leave the context out get this text; the key with a non-ASCII character
        // passes an empty one.
        const char* context = "Cannot read launcher settings";
    };
    // The cases fail at different stages: the TOML syntax, the type of a value (1 is no boolean),
    // the range check (5 is above 2), two keys that are equal once in lower case, and the artwork
    // key.
    for (const Case& c : {
             Case{"not = = toml", "Invalid settings TOML; original file preserved"},
             Case{"[frontends.launcher]\nfullscreen = 1\n", "Invalid launcher settings"},
             Case{"[frontends.launcher]\ntext_scale = 5\n", "text_scale must be between 0.75 and 2"},
             Case{"[frontends.launcher.release_overrides]\n0123456789abcdef0123456789abcdef01234567 = 'japan'\n"
                  "0123456789ABCDEF0123456789ABCDEF01234567 = 'europe'\n",
                  "duplicate canonical ROM SHA-1 in release overrides"},
             // The artwork key's own failure stands alone.
             Case{"[artwork]\napi_key = 'cl\xC3\xA9'\n", "API key must contain printable ASCII characters only", ""},
             Case{"[artwork]\napi_key = 5\n", "artwork.api_key must be a string"},
         }) {
        write(c.text);
        // The start-up load reads the file without regard to what the store holds, which is why
        // the same path can be used for case after case.
        const auto s = read_startup_settings(file);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_EQ(s.error().context, c.context) << c.text;
        EXPECT_EQ(s.error().cause, c.cause) << c.text;
    }
    // The unreadable file is left as it was.
    write("not = = toml");
    EXPECT_FALSE(read_startup_settings(file).has_value());
    EXPECT_EQ(read(), "not = = toml");
}

// A failed load is remembered for its path like a good one. ensure_loaded_from repeats the stored
// error although the file is valid by then, and load_settings_from reads it anew.
TEST_F(FileSelection, ErrorIsReportedAgainUntilTheStoreIsLoadedAgain) {
    write("not = = toml");
    EXPECT_EQ(settings::load_settings_from(file).error(), "Invalid settings TOML; original file preserved");
    write("");
    // Same path: not read again, so the same text.
    EXPECT_EQ(settings::ensure_loaded_from(file).error(), "Invalid settings TOML; original file preserved");
    EXPECT_TRUE(settings::load_settings_from(file).has_value());
}

TEST_F(FileSelection, EquivalentSpellingKeepsTheStoreAndItsBaseline) {
    ASSERT_TRUE(settings::load_settings_from(dir / "." / "settings.toml").has_value());
    // The order matters: load_settings_from fills the store, and Settings::load then takes the
    // record from it and leaves the baseline that a later save compares with.
    ASSERT_TRUE(Settings::load().has_value());
    EXPECT_TRUE(baseline_kept(dir / "settings.toml"));
}

TEST_F(FileSelection, OtherCaseReloadsAndDropsTheBaseline) {
    const auto lower = dir / "settings.toml";
    const auto upper = dir / "Settings.toml";
    ASSERT_TRUE(settings::load_settings_from(lower).has_value());
    ASSERT_TRUE(Settings::load().has_value());
    // The save is given a path that differs in one letter's case, so the store is loaded from
    // there and starts without a baseline.
    EXPECT_FALSE(baseline_kept(upper));
}

TEST_F(FileSelection, SecondStartUpLoadReadsAgainAndDropsTheBaseline) {
    ASSERT_TRUE(settings::load_settings_from(file).has_value());
    ASSERT_TRUE(Settings::load().has_value());
    // The path is the same, yet this call replaces the store's content. The baseline is gone until
    // Settings::load runs again, which this test leaves out on purpose.
    ASSERT_TRUE(settings::load_settings_from(file).has_value());
    EXPECT_FALSE(baseline_kept(file));
}

}  // namespace
}  // namespace zelvo::launcher
