// The preferences record in the shared settings file: the tolerant read, applying a record, the
// merge of a save with what others wrote (by hand, or the launcher in another process), the
// background saves, and the artwork key with the repeated cover download.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/preferences/preferences.hpp"
#include "settings/settings.hpp"
#include "support/https_server.hpp"
#include "zelvo/core-factory/debug_factory.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::preferences {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// At namespace scope because the log takes a plain function, which cannot capture a fixture's
// member.
std::vector<std::string> logged;
// Keeps only errors of the preferences target; the warning for a locked file and the messages of
// other targets are left out.
void sink(std::string_view target, log::Level level, std::string_view message) {
    if (target == "zelvo_debugger::app::preferences" && level == log::Level::error) logged.emplace_back(message);
}

// Binary, so a test can compare the file byte for byte.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// caller goes on.
void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

toml::table parse_file(const fs::path& path) { return toml::parse_file(path.string()); }

// Gives each test its own directory, an empty log list and, through start, a newly loaded store.
class Prefs : public testing::Test {
protected:
    void SetUp() override {
        // The process id separates parallel runs and the counter separates the tests within one
        // process.
        dir = fs::temp_directory_path() / fmt::format("zelvo-debugger-prefs-{}-{}", ::getpid(), counter++);
        fs::remove_all(dir);
        // The data directory is not made here; start creates it, with or without a file in it.
        path = dir / "data" / "settings.toml";
        logged.clear();
        log::set_test_sink(&sink);
    }
    void TearDown() override {
        // Taken out before the clean-up, so nothing logged after the test reaches the list.
        log::set_test_sink(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A fresh process-wide store, as at start-up, over the file as it is now.
    void start(std::optional<std::string_view> file) {
        fs::create_directories(path.parent_path());
        // Without text the file is left as it stands: missing in a new directory, or as the test
        // last wrote it.
        if (file) write_text(path, *file);
        // Replacing the store also drops what the former one remembered as last read or saved,
        // against which a save finds its changes.
        settings::replace_store(settings::SettingsStore::load(path));
    }

    static inline int counter = 0;
    fs::path dir;
    fs::path path;
};

// Runs each file text through a new store and checks the record and the log together. A default
// record means there was nothing to read or nothing known in it; none means the entry or the file
// was refused.
TEST_F(Prefs, FileContentsAndTheRecordRead) {
    Preferences accent3;
    accent3.accent = 3;
    Preferences accent42;
    accent42.accent = 42;
    // The array form [false, true] fills the first two positions only, so the rest must equal the
    // defaults.
    Preferences positional;
    positional.follow_pc = false;
    positional.show_bytes = true;
    Preferences dated;
    // The second id is written in the file as an unquoted date-time, and must come back as this
    // text.
    dated.grid_fill_width = {"snes.tiles", "1979-05-27T07:32:00Z"};
    struct Case {
        const char* name;
        std::optional<std::string_view> file;
        std::optional<Preferences> record;
        std::string log;  // empty: nothing logged
    };
    // The accent 42 is kept as read, since the limit of 10 applies only when a record is applied.
    // The array of twelve is one element past the eleven keys, though each of its first eleven
    // would be accepted.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, Preferences{}, ""},
        {"no table", "[artwork]\napi_key = \"k\"\n", Preferences{}, ""},
        {"accent 3 and foo", "[frontends.debugger]\naccent = 3\nfoo = \"bar\"\n", accent3, ""},
        {"accent 42", "[frontends.debugger]\naccent = 42\n", accent42, ""},
        {"accent -1", "[frontends.debugger]\naccent = -1\n", std::nullopt, "Invalid debugger settings"},
        {"follow_pc yes", "[frontends.debugger]\nfollow_pc = \"yes\"\n", std::nullopt, "Invalid debugger settings"},
        {"fill width number", "[frontends.debugger]\ngrid_fill_width = [1]\n", std::nullopt,
         "Invalid debugger settings"},
        {"keys are case-sensitive", "[frontends.debugger]\nFollow_PC = 1\n", Preferences{}, ""},
        {"array form", "[frontends]\ndebugger = [false, true]\n", positional, ""},
        {"array of twelve", "[frontends]\ndebugger = [true,false,true,true,false,false,[],false,false,0,false,true]\n",
         std::nullopt, "Invalid debugger settings"},
        {"date-time as text", "[frontends.debugger]\ngrid_fill_width = [\"snes.tiles\", 1979-05-27T07:32:00Z]\n", dated,
         ""},
        {"entry of another type", "[frontends]\ndebugger = 5\n", std::nullopt, "Invalid debugger settings"},
        {"not TOML", "[frontends.debugger\n", std::nullopt, "Invalid settings TOML; original file preserved"},
        {"frontends not a table", "frontends = 1\n", std::nullopt, "frontends must be a table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the previous case's file, and without its messages.
        fs::remove_all(dir);
        logged.clear();
        start(c.file);
        EXPECT_EQ(load_preferences(), c.record);
        if (c.log.empty()) {
            EXPECT_TRUE(logged.empty());
        } else {
            // Exactly one line: a refusal must not be logged twice on its way up.
            EXPECT_EQ(logged, std::vector<std::string>{c.log});
        }
    }
}

TEST_F(Prefs, FirstSaveCreatesTheFileWithTheChangedKeyOnly) {
    start(std::nullopt);
    ASSERT_EQ(load_preferences(), Preferences{});
    // Only show_log differs from the defaults that were loaded, so it is the one key the save
    // should write.
    Preferences changed;
    changed.show_log = true;
    ASSERT_TRUE(write_preferences(changed).has_value());
    // The lock is a file of its own beside the settings, and saving creates it.
    EXPECT_TRUE(fs::exists(settings::lock_path(path)));
    EXPECT_EQ(settings::lock_path(path).filename(), "settings.toml.lock");
    const toml::table file = parse_file(path);
    const toml::table* entry = file["frontends"]["debugger"].as_table();
    ASSERT_NE(entry, nullptr);
    // The ten keys still at their defaults must not appear.
    EXPECT_EQ(entry->size(), 1u);
    EXPECT_EQ(file["frontends"]["debugger"]["show_log"].value<bool>(), true);
}

// The save is made from a record that was loaded, so accent 3 counts as unchanged; foo is unknown
// to the record and must be carried over from the file.
TEST_F(Prefs, ASaveKeepsKeysItDidNotChangeAndKeysItDoesNotKnow) {
    start("[frontends.debugger]\naccent = 3\nfoo = \"bar\"\n\n[frontends.launcher]\nvolume = 0.5\n");
    auto record = load_preferences();
    ASSERT_TRUE(record.has_value());
    record->show_log = true;
    ASSERT_TRUE(write_preferences(*record).has_value());
    const toml::table file = parse_file(path);
    EXPECT_EQ(file["frontends"]["debugger"]["accent"].value<std::int64_t>(), 3);
    EXPECT_EQ(file["frontends"]["debugger"]["foo"].value<std::string>(), "bar");
    EXPECT_EQ(file["frontends"]["debugger"]["show_log"].value<bool>(), true);
    EXPECT_EQ(file["frontends"]["launcher"]["volume"].value<double>(), 0.5);
}

// A save is compared with the last record read or saved, not with the file, so a key the debugger
// did not change keeps what was typed by hand.
TEST_F(Prefs, HandEditsSurviveAndASecondEqualSaveLeavesTheEntryAlone) {
    start(std::nullopt);
    ASSERT_TRUE(load_preferences().has_value());
    Preferences first;
    first.show_log = true;
    ASSERT_TRUE(write_preferences(first).has_value());
    // edited by hand while the debugger runs
    write_text(path, "[frontends.debugger]\nshow_log = false\nlive_refresh = false\n");
    ASSERT_TRUE(write_preferences(first).has_value());  // nothing changed since the last save
    // The record says show_log is true and the file says false; as the record has not changed
    // since the last save, the file wins.
    EXPECT_EQ(parse_file(path), toml::parse("[frontends.debugger]\nshow_log = false\nlive_refresh = false\n"));
    Preferences second = first;
    second.grid_pin_popup = true;  // an unrelated change
    ASSERT_TRUE(write_preferences(second).has_value());
    const toml::table file = parse_file(path);
    // Still the hand-written value: the difference from the last save is grid_pin_popup alone.
    EXPECT_EQ(file["frontends"]["debugger"]["show_log"].value<bool>(), false);
    EXPECT_EQ(file["frontends"]["debugger"]["live_refresh"].value<bool>(), false);
    EXPECT_EQ(file["frontends"]["debugger"]["grid_pin_popup"].value<bool>(), true);
}

// After a refused entry the first save compares with that entry itself, so the wrong "yes" is
// replaced by the record's true, while the unknown foo stays.
TEST_F(Prefs, InvalidEntryIsTheBaselineOfTheFirstSave) {
    start("[frontends.debugger]\nfollow_pc = \"yes\"\nfoo = 1\n");
    EXPECT_FALSE(load_preferences().has_value());
    Preferences changed;
    changed.show_log = true;
    ASSERT_TRUE(write_preferences(changed).has_value());
    const toml::table file = parse_file(path);
    EXPECT_EQ(file["frontends"]["debugger"]["follow_pc"].value<bool>(), true);
    EXPECT_EQ(file["frontends"]["debugger"]["show_log"].value<bool>(), true);
    EXPECT_EQ(file["frontends"]["debugger"]["foo"].value<std::int64_t>(), 1);
}

TEST_F(Prefs, AFileThatDidNotLoadIsNeverRewritten) {
    const std::string broken = "[frontends.debugger\nshow_log = true\n";
    start(broken);
    EXPECT_FALSE(load_preferences().has_value());
    // Drops the message of the failed load, so the check below sees only the save's own.
    logged.clear();
    auto saved = write_preferences(Preferences{});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Invalid settings TOML; original file preserved");
    EXPECT_EQ(logged, std::vector<std::string>{saved.error()});
    // The broken text must survive byte for byte, so the user can still mend it.
    EXPECT_EQ(read_text(path), broken);
}

TEST_F(Prefs, AccentIsClampedOnApplyAndSavedClamped) {
    // An accent past the limit, the light mode and a repeated id, each of which apply has to turn
    // into something else.
    start("[frontends.debugger]\naccent = 42\nlight_theme = true\ngrid_fill_width = [\"b\", \"a\", \"b\"]\n");
    ui::HeadlessHarness h({50, 50});
    // The dark theme goes in first, so a light one afterwards can only come from apply.
    torvel::theme::install(h.app(), torvel::Theme::dark());
    auto record = load_preferences();
    ASSERT_TRUE(record.has_value());
    PreferenceState state;
    std::atomic<bool> dedup{false};
    int refreshed = 0;
    std::optional<std::pair<bool, bool>> cpu;
    // The hooks record what they are given: the follow flag keeps its default of true and the
    // bytes flag its default of false.
    apply(h.app(), *record, state, dedup,
          {[&](bool follow, bool bytes) { cpu = std::pair(follow, bytes); }, [&] { ++refreshed; }});
    EXPECT_EQ(state.accent, 10);
    EXPECT_EQ(state.grid_fill_width, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(cpu, std::pair(true, false));
    EXPECT_EQ(refreshed, 0);  // the flag did not change
    const auto theme = torvel::GlobalTheme::get(h.app());
    EXPECT_TRUE(theme->light);
    EXPECT_EQ(theme->accent, torvel::theme::hex_color(0x93c572));

    // Taken from the applied state, which holds only the limited accent; the 42 of the file is no
    // longer known here.
    const Preferences now = snapshot(h.app(), state, cpu, dedup.load());
    EXPECT_EQ(now.accent, 10u);
    EXPECT_TRUE(now.light_theme);
    EXPECT_EQ(now.grid_fill_width, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(write_preferences(now).has_value());
    // 10 differs from the 42 that was loaded, so it counts as a change and is written.
    EXPECT_EQ(parse_file(path)["frontends"]["debugger"]["accent"].value<std::int64_t>(), 10);

    // accent 0 in the light theme is the light theme's own accent, not the palette's first colour
    Preferences plain;
    plain.light_theme = true;
    plain.deduplicate_logs = true;
    // The empty first hook is skipped. The shared flag goes from false to true this time, so the
    // log is refreshed once.
    apply(h.app(), plain, state, dedup, {{}, [&] { ++refreshed; }});
    EXPECT_EQ(torvel::GlobalTheme::get(h.app())->accent, torvel::theme::hex_color(0x7c3aed));
    EXPECT_TRUE(dedup.load());
    EXPECT_EQ(refreshed, 1);
}

// Parent and child each save 20 times to the same file, in different tables. Each process ends
// with its own last values in the file only if no save overwrites the other's table with an older
// copy.
TEST_F(Prefs, LauncherSavingAtTheSameTimeInAnotherProcessIsNotLost) {
    start("[frontends.launcher]\nvolume = 0.5\n");
    ASSERT_TRUE(load_preferences().has_value());
    // The pipe lets the parent wait until the child has loaded its settings, so that the two
    // series of saves can overlap.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The fork copied the parent's store; the child loads its own, as a separate program
        // would.
        settings::replace_store(settings::SettingsStore::load(path));
        auto launcher = launcher::Settings::load();
        if (!launcher) ::_exit(2);
        (void)!::write(ready[1], "x", 1);
        for (int i = 1; i <= 20; ++i) {
            // The last step is 20 / 20 = 1.0, which a float holds exactly, so the file can be
            // compared with 1.0 without a tolerance.
            launcher->volume = static_cast<float>(i) / 20.0F;
            if (!launcher->save(path)) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so a child that ends before sending the byte
    // makes this return 0 instead of blocking for good.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    Preferences record;
    for (int i = 0; i < 20; ++i) {
        // The last round has i = 19: 19 % 11 gives accent 8, and 19 is odd, so show_log ends
        // false.
        record.accent = static_cast<std::uint64_t>(i % 11);
        record.show_log = i % 2 == 0;
        ASSERT_TRUE(write_preferences(record).has_value());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1 means one of the child's saves failed, 2 that its settings did not load.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const toml::table file = parse_file(path);
    EXPECT_EQ(file["frontends"]["launcher"]["volume"].value<double>(), 1.0);
    EXPECT_EQ(file["frontends"]["debugger"]["accent"].value<std::int64_t>(), 8);
    EXPECT_EQ(file["frontends"]["debugger"]["show_log"].value<bool>(), false);
}

// Takes the debugger's place: it owns what a cover download needs and collects what the callbacks
// report.
struct Shell {
    std::unique_ptr<DebugCore> core;
    cover::CoverState cover;
    std::vector<std::string> failures;
    std::vector<std::string> keys_shown;
};

// Hands out pointers into the entity. The core is there from the start, so in these tests
// last_request alone decides whether a stored key starts a download.
std::pair<DebugCore*, cover::CoverState*> reach(Shell& s) { return {s.core.get(), &s.cover}; }

ui::Entity<Shell> make_shell(ui::App& app) {
    return app.make<Shell>([](ui::Context<Shell>&) {
        // Zero bytes of the header's length are enough ROM to make a core from; the tests never
        // run it.
        return Shell{
            core_factory::core_for_rom(System::Gba, std::vector<std::uint8_t>(core_factory::gba_header_end, 0), "x.gba")
                .value(),
            {},
            {},
            {}};
    });
}

// The background save's result reaches the frame loop.
void run_writes(ui::HeadlessHarness& h) {
    // Start the queued work, wait for the workers, then deliver the results on the frame loop;
    // without the second run the callbacks would not have been called yet.
    h.run();
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
}

TEST_F(Prefs, PersistRunsInTheBackgroundAndHandsAFailureBack) {
    start(std::nullopt);
    ui::HeadlessHarness h({50, 50});
    auto shell = make_shell(h.app());
    Preferences record;
    record.show_bytes = true;
    auto persist = [&] {
        shell.update(h.app(), [&](Shell&, ui::Context<Shell>& cx) {
            // Only outcomes other than saved are kept, so an empty list after the first save means
            // success.
            persist_preferences(cx, record, [](Shell& s, const WriteStatus& status, ui::Context<Shell>&) {
                if (status.state != WriteStatus::State::saved) s.failures.push_back(status.text);
            });
        });
    };
    persist();
    run_writes(h);
    EXPECT_EQ(parse_file(path)["frontends"]["debugger"]["show_bytes"].value<bool>(), true);
    EXPECT_TRUE(shell.read().failures.empty());

    write_text(path, "[frontends.debugger\n");
    start(std::nullopt);  // the store now holds the load error
    // The record is the same as before; only the newly loaded store has changed, so the failure
    // comes from the file.
    persist();
    run_writes(h);
    // The error of the load is what the save reports, passed through the worker to the sink
    // unchanged.
    EXPECT_EQ(shell.read().failures, std::vector<std::string>{"Invalid settings TOML; original file preserved"});
}

TEST_F(Prefs, AKeyWithAControlCharacterIsRefusedAndNothingIsFetched) {
    start(std::nullopt);
    ui::HeadlessHarness h({50, 50});
    auto shell = make_shell(h.app());
    shell.update(h.app(), [&](Shell& s, ui::Context<Shell>&) {
        // With a request in place an accepted key would start a download, so the refusal is the
        // only thing that prevents it.
        s.cover.last_request = cover::CoverRequest{{"abc", System::Gba}, std::nullopt, std::nullopt};
    });
    shell.update(h.app(), [&](Shell&, ui::Context<Shell>& cx) {
        save_api_key(
            cx, "good\x01key", &reach,
            [](Shell& s, const std::expected<void, std::string>& done, ui::Context<Shell>&) {
                s.failures.push_back(done ? "stored" : done.error());
            },
            [](Shell& s, const std::string& text, ui::Context<Shell>&) { s.failures.push_back("waiting: " + text); });
    });
    // The refusal is spawned rather than reported within the command, so it too needs the frame
    // loop to run.
    run_writes(h);
    EXPECT_EQ(shell.read().failures, std::vector<std::string>{"API key must contain printable ASCII characters only"});
    EXPECT_EQ(logged, shell.read().failures);  // the text, never the key
    EXPECT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    // The key is checked before a wish is recorded, so no save was tried and no file was made.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(settings::api_key().value(), "");
}

// Stores one key without and one with a remembered request, and counts what reaches the local test
// service.
TEST_F(Prefs, ANewKeyRepeatsTheCoverDownloadWithTheLastRequest) {
    test::HttpsServer* service = test::service();
    if (service == nullptr) GTEST_SKIP() << "cannot bind a loopback address on port 443 for the test service";
    start(std::nullopt);
    // Drops requests the service may still hold from earlier use, so the counts below belong to
    // this test.
    service->clear_requests();
    // Any answer will do, as the test looks at the request and not at a cover.
    service->set_handler([](const test::HttpRequest&) { return test::HttpReply{404, "", 0, true}; });
    ui::HeadlessHarness h({50, 50});
    auto shell = make_shell(h.app());
    auto store = [&](std::string key) {
        shell.update(h.app(), [&](Shell&, ui::Context<Shell>& cx) {
            save_api_key(
                cx, key, &reach,
                [](Shell& s, const std::expected<void, std::string>& done, ui::Context<Shell>&) {
                    s.keys_shown.push_back(done ? "ok" : done.error());
                },
                [](Shell& s, const std::string& text, ui::Context<Shell>&) {
                    s.keys_shown.push_back("waiting: " + text);
                });
        });
        run_writes(h);
        // The download starts only when the save's outcome is delivered, at the end of run_writes,
        // so it needs a wait and a run of its own.
        ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
        h.run();
    };
    store("first-key");  // no request stored yet: nothing is downloaded
    service->wait_idle();
    EXPECT_TRUE(service->requests().empty());

    const cover::CoverRequest request{
        {"0123456789abcdef0123456789abcdef01234567", System::Snes}, std::nullopt, std::nullopt};
    shell.update(h.app(), [&](Shell& s, ui::Context<Shell>&) { s.cover.last_request = request; });
    store("  second-key ");
    service->wait_idle();
    const auto seen = service->requests();
    // One request in total: the first key found none to repeat, and the second repeats it once.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/snes/0123456789abcdef0123456789abcdef01234567");
    // The download must use the trimmed new key, which shows that it starts after the key is
    // stored.
    EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer second-key");
    // Both keys were stored; the 404 of the download is not reported as a failure to save.
    EXPECT_EQ(shell.read().keys_shown, (std::vector<std::string>{"ok", "ok"}));
    EXPECT_EQ(settings::api_key().value(), "second-key");
}

}  // namespace
}  // namespace zelvo::debugger::preferences
