// Writes that wait for another program's lock a bounded time: what a write that gives up leaves, that a writer
// waiting for the lock holds up no reader of the store, and the coalesced wishes of PendingWrite with their
// retries and the close, and the worker thread that runs them for a program without an executor.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "zelvo/settings/background_writer.hpp"
#include "zelvo/settings/pending_write.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/lock_holder.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs settings writes against a file whose lock is held elsewhere, and checks both what fails
// while it is held and what lands afterwards. The fixture writes one known file, makes it the
// store of this process and loads the "own" table, so later saves are merged as changes against
// that load. The tests take the lock with OtherProcessLock first, then write directly, through
// PendingWrite or through BackgroundWriter. While the lock is held the file text has to stay equal
// to the initial text; after the release it is parsed, to see the new values beside the other
// program's untouched ones.
struct Prefs {
    std::int64_t x = 1;
    std::int64_t y = 2;

    std::optional<toml::table> to_toml() const { return toml::table{{"x", x}, {"y", y}}; }
    static std::optional<Prefs> from_toml(const toml::node& node) {
        const toml::table* t = node.as_table();
        if (!t) return std::nullopt;
        Prefs p;
        // A key that is absent or no integer keeps its default, so a table with x = "a" reads as x
        // = 1, y = 2. Only a node that is no table is refused.
        if (const auto* v = t->get("x"); v && v->is_integer()) p.x = v->as_integer()->get();
        if (const auto* v = t->get("y"); v && v->is_integer()) p.y = v->as_integer()->get();
        return p;
    }
};

// Binary mode keeps the bytes as they are, so comparing the result with the initial text also
// shows a rewrite that changed nothing but the layout. A file that cannot be opened reads as
// empty.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether a process of this pid waits for a lock, as the kernel lists it ("->").
bool blocked_on_a_lock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, mode, access;
        pid_t owner = 0;
        // A waiter's line looks like "1: -> FLOCK ADVISORY WRITE 4242 ...", so its sixth field is
        // the pid. A holder's line has no arrow, which shifts the fields by one: the pid lands in
        // access and owner may take the start of the device number. The arrow check is what
        // rejects such a line.
        if (fields >> number >> arrow >> kind >> mode >> access >> owner && arrow == "->" && owner == pid) return true;
    }
    return false;
}

// Gives each test its own folder, file and freshly loaded store. Two tests also call SetUp
// themselves to start every case from the same state, so it must stay repeatable.
class LockWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fmt::format("zelvo-settings-lock-{}-{}", ::getpid(),
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run or an earlier SetUp call left, the lock file included.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "settings.toml";
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the load on the next line reads it.
        std::ofstream(path_) << initial;
        replace_store(SettingsStore::load(path_));
        // This load is the base of the later saves. Against the loaded x = 1, y = 2, a save of {7,
        // 2} counts as a change of x alone.
        ASSERT_TRUE(load_frontend<Prefs>("own"));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Another program's table and the artwork key, which every write must keep.
    static constexpr std::string_view initial =
        "[artwork]\napi_key = \"old-key\"\n\n[frontends.launcher]\nrecent = 3\n\n[frontends.own]\nx = 1\ny = 2\n";
    fs::path dir_;
    fs::path path_;
};

// One kind of write: write runs it with the given wait, and landed checks the parsed file for its
// new value and for the neighbouring key it must not touch.
struct BoundedWrite {
    const char* name;
    std::function<WriteResult(LockWait)> write;
    std::function<void(const toml::table&)> landed;
};

TEST_F(LockWaitTest, ABoundedWriteGivesUpOnAHeldLockLeavesAllAsItWasAndLandsOnceFree) {
    const BoundedWrite cases[] = {
        {"the program's table",
         [](LockWait wait) {
             return try_save_frontend("own", Prefs{7, 2}, SaveScope::changes, wait);
         },
         [](const toml::table& file) {
             EXPECT_EQ(file["frontends"]["own"]["x"].value<std::int64_t>(), 7);
             EXPECT_EQ(file["artwork"]["api_key"].value<std::string>(), "old-key");
         }},
        {"the artwork key", [](LockWait wait) { return try_set_api_key("new-key", wait); },
         [](const toml::table& file) {
             EXPECT_EQ(file["artwork"]["api_key"].value<std::string>(), "new-key");
             EXPECT_EQ(file["frontends"]["own"]["x"].value<std::int64_t>(), 1);
         }},
    };
    for (const BoundedWrite& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the initial file. Without it the second case would still find x =
        // 7 from the first, and its check that x is 1 would fail.
        SetUp();
        {
            ::zelvo::test_support::OtherProcessLock holder(lock_path(path_));
            ASSERT_TRUE(holder.held());
            // The lock is held through both rounds, so not waiting at all and waiting in vain have
            // to end in the same error.
            for (const std::chrono::milliseconds wait : {0ms, 20ms}) {
                const WriteResult result = c.write(wait);
                ASSERT_FALSE(result);
                EXPECT_TRUE(result.error().lock_busy);
                EXPECT_EQ(result.error().text, lock_busy_text(path_));
                // The message has to name the lock file itself, so that a user can tell which file
                // is busy.
                EXPECT_NE(result.error().text.find(lock_path(path_).string()), std::string::npos);
            }
            EXPECT_EQ(read_text(path_), initial);
            EXPECT_EQ(api_key().value(), "old-key");  // the store took nothing either
        }
        // The holder ended with the block above, so a wait of 0ms is enough now. The refused
        // attempts must have left nothing behind that stops this one.
        ASSERT_TRUE(c.write(0ms)) << "the same write once the lock is free";
        const toml::table file = toml::parse(read_text(path_));
        EXPECT_EQ(file["frontends"]["launcher"]["recent"].value<std::int64_t>(), 3);
        c.landed(file);
    }
}

TEST_F(LockWaitTest, AWriterWaitingForTheLockHoldsUpNoReaderOfTheStore) {
    ::zelvo::test_support::OtherProcessLock holder(lock_path(path_));
    ASSERT_TRUE(holder.held());
    // Set in the writer thread and read here while that thread still runs, hence atomic.
    std::atomic<bool> written{false};
    // The empty wait sets no bound: this writer stays blocked until the release below, however
    // long the reader takes.
    std::thread writer([&] { written = try_save_frontend("own", Prefs{5, 2}, SaveScope::changes, {}).has_value(); });
    // The reader may start only after this. Otherwise it could finish before the writer reaches
    // the lock and the test would prove nothing. The kernel lists the pid of the process, not of
    // the thread, so getpid() finds the writer thread.
    EXPECT_TRUE(
        test_support::wait_until([] { return blocked_on_a_lock(::getpid()); }, "the writer blocked on the lock"));
    std::atomic<bool> read{false};
    // Reads in a thread of its own, so that a read held up by the writer shows as a wait that runs
    // out and not as a test that hangs. It could still be joined after the release.
    std::thread reader([&] { read = api_key().value_or("") == "old-key" && authorization_header().has_value(); });
    EXPECT_TRUE(test_support::wait_until([&] { return read.load(); }, "the store read while the writer waits"));
    // Still unwritten after the read has ended: the read really took place during the wait.
    EXPECT_FALSE(written);
    // Has to come before the join, since the writer cannot end while the lock is held.
    holder.release();
    writer.join();
    reader.join();
    EXPECT_TRUE(written);
    const toml::table file = toml::parse(read_text(path_));
    EXPECT_EQ(file["frontends"]["own"]["x"].value<std::int64_t>(), 5);
    EXPECT_EQ(file["frontends"]["launcher"]["recent"].value<std::int64_t>(), 3);
}

// Captures the record by value, because the attempt may run later, several times and on the
// worker's thread, long after the caller's record is gone.
PendingWrite::Attempt save_own(Prefs record) {
    return [record](LockWait wait) { return try_save_frontend("own", record, SaveScope::changes, wait); };
}

TEST_F(LockWaitTest, SuccessiveWishesCoalesceAndTheLatestLandsOnceTheLockIsFree) {
    PendingWrite pending;
    ::zelvo::test_support::OtherProcessLock holder(lock_path(path_));
    ASSERT_TRUE(holder.held());
    EXPECT_TRUE(pending.want(save_own({7, 2})));  // the caller starts an attempt
    PendingWrite::Outcome first = pending.attempt(0ms);
    ASSERT_FALSE(first.result);
    EXPECT_TRUE(first.result.error().lock_busy);
    // No wish arrived while the attempt ran. The failed one is still held, which pending() tells
    // and newer does not.
    EXPECT_FALSE(first.newer);
    EXPECT_TRUE(pending.pending());
    EXPECT_TRUE(pending.under_way());  // a retry is the caller's to run
    // Two changes while the file is locked: the latest record holds both.
    EXPECT_FALSE(pending.want(save_own({7, 8})));
    // Replaces {7, 8}, which is never written: the file goes from {1, 2} straight to {9, 8}. Both
    // calls return false because an attempt is already under way and the caller must not start a
    // second one.
    EXPECT_FALSE(pending.want(save_own({9, 8})));
    EXPECT_EQ(read_text(path_), initial);
    holder.release();

    const PendingWrite::Outcome second = pending.attempt(0ms);
    EXPECT_TRUE(second.result);
    EXPECT_FALSE(second.newer);
    EXPECT_FALSE(pending.pending());
    EXPECT_FALSE(pending.under_way());
    const toml::table file = toml::parse(read_text(path_));
    EXPECT_EQ(file["frontends"]["own"]["x"].value<std::int64_t>(), 9);
    EXPECT_EQ(file["frontends"]["own"]["y"].value<std::int64_t>(), 8);
    EXPECT_EQ(file["frontends"]["launcher"]["recent"].value<std::int64_t>(), 3);
    EXPECT_EQ(file["artwork"]["api_key"].value<std::string>(), "old-key");
    EXPECT_TRUE(pending.want(save_own({9, 9})));  // nothing under way: a new attempt starts
}

TEST_F(LockWaitTest, AWishMadeWhileAnAttemptRunsIsWrittenNext) {
    PendingWrite pending;
    // The wish is made from inside the running attempt, so want has to be callable while attempt
    // executes the function. It returns false there, as the outer attempt is under way.
    ASSERT_TRUE(pending.want([&](LockWait wait) {
        // A change made while the older one is being written.
        EXPECT_FALSE(pending.want(save_own({4, 2})));
        return try_save_frontend("own", Prefs{3, 2}, SaveScope::changes, wait);
    }));
    const PendingWrite::Outcome first = pending.attempt(0ms);
    EXPECT_TRUE(first.result);
    // The success settles only the wish that was written, {3, 2}. The newer {4, 2} stays pending,
    // and newer tells the caller to run attempt once more.
    EXPECT_TRUE(first.newer);
    EXPECT_TRUE(pending.pending());
    EXPECT_TRUE(pending.under_way());
    EXPECT_EQ(toml::parse(read_text(path_))["frontends"]["own"]["x"].value<std::int64_t>(), 3);
    const PendingWrite::Outcome second = pending.attempt(0ms);
    EXPECT_TRUE(second.result);
    EXPECT_FALSE(second.newer);
    EXPECT_FALSE(pending.pending());
    EXPECT_EQ(toml::parse(read_text(path_))["frontends"]["own"]["x"].value<std::int64_t>(), 4);
}

TEST_F(LockWaitTest, AFailedWishIsKeptForTheNextWishOrTheClose) {
    PendingWrite pending;
    // The table header lacks its closing bracket, so the reload on the next line leaves a store
    // that refuses changes. This failure has nothing to do with the lock and lock_busy must say
    // so.
    std::ofstream(path_) << "[frontends.own\n";
    replace_store(SettingsStore::load(path_));
    ASSERT_TRUE(pending.want(save_own({6, 2})));
    const PendingWrite::Outcome outcome = pending.attempt(0ms);
    ASSERT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.result.error().lock_busy);
    EXPECT_TRUE(pending.pending());
    EXPECT_FALSE(pending.under_way());  // trying again at once would fail the same way
    EXPECT_EQ(pending.finish(0ms), std::optional<std::string>("Invalid settings TOML; original file preserved"));
    EXPECT_EQ(read_text(path_), "[frontends.own\n");
    // True although a wish is still held: what decides is whether an attempt is under way, not
    // whether something is pending.
    EXPECT_TRUE(pending.want(save_own({6, 3})));  // the next change starts an attempt again
}

TEST_F(LockWaitTest, TheCloseWritesWhatIsHeldOrSaysWhyNot) {
    PendingWrite pending;
    EXPECT_EQ(pending.finish(0ms), std::nullopt);  // nothing wished
    ASSERT_TRUE(pending.want(save_own({2, 2})));
    {
        ::zelvo::test_support::OtherProcessLock holder(lock_path(path_));
        ASSERT_TRUE(holder.held());
        // The close gives the reason as text and keeps the wish, so that the second finish below
        // can write {2, 2} without a new call of want.
        EXPECT_EQ(pending.finish(30ms), std::optional<std::string>(lock_busy_text(path_)));
        EXPECT_TRUE(pending.pending());
        EXPECT_EQ(read_text(path_), initial);
    }
    EXPECT_EQ(pending.finish(test_support::wait_bound), std::nullopt);
    EXPECT_FALSE(pending.pending());
    const toml::table file = toml::parse(read_text(path_));
    EXPECT_EQ(file["frontends"]["own"]["x"].value<std::int64_t>(), 2);
    EXPECT_EQ(file["frontends"]["launcher"]["recent"].value<std::int64_t>(), 3);
}

TEST_F(LockWaitTest, TheWorkerRetriesALockedFileAndWritesTheLatestWishOnceItIsFree) {
    std::atomic<int> wakes{0};
    // Both times are short, so several failed attempts and their retries fit well inside the bound
    // of wait_until.
    BackgroundWriter writer(2, [&] { ++wakes; }, {.attempt_wait = 10ms, .retry_pause = 10ms});
    std::vector<BackgroundWriter::Report> reports;
    // Taking the reports removes them from the writer, so they are gathered here across the polls.
    // Counting only the latest batch could miss one of the two failures.
    const auto take = [&] {
        for (BackgroundWriter::Report& r : writer.take_reports()) reports.push_back(std::move(r));
    };
    {
        ::zelvo::test_support::OtherProcessLock holder(lock_path(path_));
        ASSERT_TRUE(holder.held());
        writer.want(0, save_own({7, 2}));
        EXPECT_TRUE(writer.busy()) << "under way from the wish on";
        EXPECT_TRUE(zelvo::test_support::wait_until(
            [&] {
                take();
                // One busy report shows the attempt started by want. The second shows that the
                // worker tried again by itself, since no other wish was made.
                return std::ranges::count_if(
                           reports, [](const auto& r) { return !r.result && r.result.error().lock_busy; }) >= 2;
            },
            "two attempts that found the file locked"));
        EXPECT_GT(wakes.load(), 0);
        EXPECT_TRUE(writer.busy()) << "a retry is due";
        writer.want(0, save_own({8, 5}));
        EXPECT_EQ(read_text(path_), initial);
    }
    EXPECT_TRUE(zelvo::test_support::wait_until(
        [&] {
            take();
            // Looks at the last report only, because more busy ones may arrive before the lock is
            // free.
            return !reports.empty() && reports.back().result.has_value();
        },
        "the write once the lock is free"));
    EXPECT_FALSE(writer.busy()) << "written and its outcome taken";
    for (const auto& r : reports) EXPECT_EQ(r.kind, 0u);
    const toml::table file = toml::parse(read_text(path_));
    EXPECT_EQ(file["frontends"]["own"]["x"].value<std::int64_t>(), 8);
    EXPECT_EQ(file["frontends"]["own"]["y"].value<std::int64_t>(), 5);
    EXPECT_EQ(file["frontends"]["launcher"]["recent"].value<std::int64_t>(), 3);
    EXPECT_TRUE(writer.finish(0ms).empty());
}

TEST_F(LockWaitTest, TheWorkersCloseWritesWhatIsHeldOrNamesIt) {
    // No retry comes before the close: only finish can write.
    const BackgroundWriter::Timing slow{.attempt_wait = 0ms, .retry_pause = std::chrono::hours(1)};
    // The second pass needs the fresh file and store from SetUp, since the first one leaves
    // "closing-key" in the file.
    for (const bool free_at_close : {true, false}) {
        SCOPED_TRACE(free_at_close ? "free at the close" : "locked at the close");
        SetUp();
        BackgroundWriter writer(2, {}, slow);
        ::zelvo::test_support::OtherProcessLock holder(lock_path(path_));
        ASSERT_TRUE(holder.held());
        writer.want(1, [](LockWait wait) { return try_set_api_key("closing-key", wait); });
        // Waits until the worker's own attempt has failed. If the lock were released earlier, that
        // attempt could write the key and finish would have nothing to do.
        EXPECT_TRUE(zelvo::test_support::wait_until([&] { return !writer.take_reports().empty(); },
                                                    "the attempt that found the file locked"));
        if (free_at_close) holder.release();
        // A free lock gets a generous bound, so a slow machine does not fail the test. A held one
        // gets 20ms, since that wait always runs to its end.
        const auto left = writer.finish(free_at_close ? zelvo::test_support::wait_bound : 20ms);
        if (free_at_close) {
            EXPECT_TRUE(left.empty());
            EXPECT_EQ(toml::parse(read_text(path_))["artwork"]["api_key"].value<std::string>(), "closing-key");
        } else {
            ASSERT_EQ(left.size(), 1u);
            // Each entry left pairs the kind given to want, here 1, with the reason it was not
            // written.
            EXPECT_EQ(left[0].first, 1u);
            EXPECT_EQ(left[0].second, lock_busy_text(path_));
            EXPECT_EQ(read_text(path_), initial);
        }
    }
}

}  // namespace
}  // namespace zelvo::settings
