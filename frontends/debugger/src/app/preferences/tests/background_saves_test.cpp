// The debugger's background saves while another process holds the settings file's lock: the wait is said once,
// successive changes coalesce, the retries come from the frame loop's timer, and the latest record lands with
// what other programs keep in the file once the lock is free.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "app/preferences/preferences.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/lock_holder.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::preferences {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes the debugger's place as the entity that receives the reports, and keeps them in order.
struct Listener {
    std::vector<std::string> said;
};

class BackgroundSaves : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs in parallel processes apart. The tests of one process share
        // the name, so leftovers are removed first.
        dir = fs::temp_directory_path() / fmt::format("zelvo-debugger-saves-{}", ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "settings.toml";
        // Content that belongs to others, so the tests can check that a save merges with it
        // instead of replacing it.
        std::ofstream(path) << "[artwork]\napi_key = \"other-key\"\n\n[frontends.launcher]\nrecent = 3\n";
        // The code under test goes through the process-wide store, so this points it at the
        // temporary file.
        settings::replace_store(settings::SettingsStore::load(path));
    }
    void TearDown() override {
        // With the error code, a failed clean-up does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs the frame loop until the attempts started so far have answered.
    void answer() {
        // The first run lets queued work start, the wait lets the workers finish, and the second
        // run delivers their outcomes to the sinks.
        h.run();
        ASSERT_TRUE(h.app().wait_for_background(test_support::wait_bound));
        h.run();
    }
    // Past the retry's pause on the frame loop's clock, then the retry's answer.
    void retry() {
        // Five seconds is well past the one-second retry pause; the clock is the harness's, so no
        // real time is spent.
        h.advance_clock(5s);
        answer();
    }
    // Goes through the entity's update because persist_preferences needs its context. A success
    // has no text, so it reads "saved: " or, after an earlier report, "saved again: ".
    void persist(ui::Entity<Listener>& shell, Preferences record) {
        shell.update(h.app(), [&](Listener&, ui::Context<Listener>& cx) {
            persist_preferences(
                cx, std::move(record), [](Listener& s, const WriteStatus& status, ui::Context<Listener>&) {
                    const char* state = status.state == WriteStatus::State::saved     ? "saved"
                                        : status.state == WriteStatus::State::waiting ? "waiting"
                                                                                      : "failed";
                    s.said.push_back(fmt::format("{}{}: {}", state, status.recovered ? " again" : "", status.text));
                });
        });
    }
    void store_key(ui::Entity<Listener>& shell, std::string key) {
        shell.update(h.app(), [&](Listener&, ui::Context<Listener>& cx) {
            save_api_key(
                cx, std::move(key),
                [](Listener&) {
                    // Null pointers make save_api_key stop after reporting, so a stored key starts
                    // no cover download here.
                    return std::pair<DebugCore*, cover::CoverState*>{nullptr, nullptr};
                },
                [](Listener& s, const std::expected<void, std::string>& done, ui::Context<Listener>&) {
                    s.said.push_back(done ? "key saved" : "key failed: " + done.error());
                },
                [](Listener& s, const std::string& text, ui::Context<Listener>&) {
                    s.said.push_back("key waiting: " + text);
                });
        });
    }
    toml::table file() const { return toml::parse_file(path.string()); }

    fs::path dir;
    fs::path path;
    ui::HeadlessHarness h{{50, 50}};
};

// Takes one wish through a busy lock, replaces it twice, and checks both the reports and the
// merged file.
TEST_F(BackgroundSaves, AWaitForTheLockIsSaidOnceAndTheLatestRecordLandsOnceItIsFree) {
    auto shell = h.app().make<Listener>([](ui::Context<Listener>&) { return Listener{}; });
    const std::string busy = "waiting: " + settings::lock_busy_text(path);
    ::zelvo::test_support::OtherProcessLock holder(settings::lock_path(path));
    // If the lock were not held, the first save would simply succeed and the wait would go
    // untested.
    ASSERT_TRUE(holder.held());
    Preferences first;
    first.show_bytes = true;
    persist(shell, first);
    answer();
    EXPECT_EQ(shell.read().said, std::vector<std::string>{busy});
    EXPECT_TRUE(saving(h.app()));

    // Two more changes while the file is locked, and a retry that finds it locked still: nothing more is said.
    Preferences second = first;
    // Each record builds on the one before, so the last wish alone carries all three changes.
    second.accent = 9;
    persist(shell, second);
    Preferences third = second;
    third.show_log = true;
    persist(shell, third);
    // The lock is still busy, but told is already waiting, so settle plans another retry and
    // returns before the sink.
    retry();
    EXPECT_EQ(shell.read().said, std::vector<std::string>{busy});
    EXPECT_TRUE(saving(h.app()));

    holder.release();
    retry();
    EXPECT_EQ(shell.read().said, (std::vector<std::string>{busy, "saved again: "}));
    EXPECT_FALSE(saving(h.app()));
    const toml::table saved = file();
    EXPECT_EQ(saved["frontends"]["debugger"]["show_bytes"].value<bool>(), true);
    EXPECT_EQ(saved["frontends"]["debugger"]["accent"].value<std::int64_t>(), 9);
    EXPECT_EQ(saved["frontends"]["debugger"]["show_log"].value<bool>(), true);
    // The other program's values must come through the merge unchanged.
    EXPECT_EQ(saved["frontends"]["launcher"]["recent"].value<std::int64_t>(), 3);
    EXPECT_EQ(saved["artwork"]["api_key"].value<std::string>(), "other-key");
}

TEST_F(BackgroundSaves, TheArtworkKeyWaitsForTheLockAndIsStoredOnceItIsFree) {
    auto shell = h.app().make<Listener>([](ui::Context<Listener>&) { return Listener{}; });
    ::zelvo::test_support::OtherProcessLock holder(settings::lock_path(path));
    ASSERT_TRUE(holder.held());
    // The spaces are trimmed by the key's normalizing; the file must end up with "new-key".
    store_key(shell, "  new-key ");
    answer();
    EXPECT_EQ(shell.read().said, std::vector<std::string>{"key waiting: " + settings::lock_busy_text(path)});
    // While the save waits, the store still answers with the old key.
    EXPECT_EQ(settings::api_key().value(), "other-key");
    holder.release();
    retry();
    EXPECT_EQ(shell.read().said,
              (std::vector<std::string>{"key waiting: " + settings::lock_busy_text(path), "key saved"}));
    EXPECT_EQ(file()["artwork"]["api_key"].value<std::string>(), "new-key");
    EXPECT_EQ(file()["frontends"]["launcher"]["recent"].value<std::int64_t>(), 3);
}

TEST_F(BackgroundSaves, AFailedSaveIsSaidAndTheNextChangeIsTriedAgain) {
    auto shell = h.app().make<Listener>([](ui::Context<Listener>&) { return Listener{}; });
    // A read-only file makes the save fail for a reason other than the lock, so settle takes its
    // failed branch and starts no timer.
    fs::permissions(path, fs::perms::owner_read);
    Preferences record;
    record.show_bytes = true;
    persist(shell, record);
    answer();
    ASSERT_EQ(shell.read().said.size(), 1u);
    EXPECT_TRUE(shell.read().said[0].starts_with("failed: ")) << shell.read().said[0];
    EXPECT_FALSE(saving(h.app()));  // not tried again on its own: it would fail the same way
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // The record still has show_bytes from the failed save, so this one save must land both
    // values.
    record.accent = 4;
    persist(shell, record);
    answer();
    // told held the failure, which is why this success counts as recovered.
    EXPECT_EQ(shell.read().said.back(), "saved again: ");
    EXPECT_EQ(file()["frontends"]["debugger"]["show_bytes"].value<bool>(), true);
    EXPECT_EQ(file()["frontends"]["debugger"]["accent"].value<std::int64_t>(), 4);
}

}  // namespace
}  // namespace zelvo::debugger::preferences
