/*
 * Exercises the storage library against real folders on disk: where the data folder lies, how a
 * game's states, save RAM and scripts are laid out in it, and how reads, writes and deletes behave
 * when something is in the way. Tests that touch files work in a temporary folder of their own,
 * passed as the base to calls such as write_file and read_file, and then inspect both the returned
 * std::expected and what is left on disk. The last tests follow the save RAM protocol, in which
 * restore_save_ram comes before flush_save_ram and a failed restore blocks the flush. A small
 * in-memory core stands in for the emulator there, and the persistence object carries the enabled
 * state between the two calls.
 */
#include "zelvo/storage/storage.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "zelvo/common/file_io.hpp"
#include "zelvo/test-support/file_size_limit.hpp"
#include "zelvo/test-support/read_only.hpp"
#include "zelvo/test-support/special_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using namespace zelvo::storage;

// Forty lowercase hex digits, the form of identity the storage calls accept.
// IdentityThatIsNotADigestIsRefused derives a bad value from it by dropping one digit.
const std::string sha = "0123456789abcdef0123456789abcdef01234567";

// A folder with a unique name that lives as long as the object. Tests declare it first, so it is
// destroyed last, after the streams and cores declared below it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "zelvo-storage-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal. The pointer it returns points into tmpl, and path_ takes its own copy before
        // tmpl goes out of scope.
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Puts one environment variable back as it was when the guard goes out of scope, even when an
// assertion returns early. The environment belongs to the whole process, so a changed HOME would
// otherwise reach later tests. Only the name's pointer is kept, so the name must outlive the
// guard, as a string literal does.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        // The value is copied because a later setenv may invalidate the pointer getenv returned. A
        // variable that was not set leaves saved_ empty, which the destructor tells apart from one
        // set to an empty string.
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    ~EnvGuard() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Takes a string_view, so a literal's closing null is not included: bytes("12345") holds five
// bytes.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Removes one source at a time to show the order of precedence: ZELVO_DATA_DIR is used as it
// stands, then XDG_DATA_HOME with "zelvo" added, then HOME with ".local/share/zelvo" added.
TEST(DataDir, EnvironmentRules) {
    // All three are guarded before the first setenv, since a guard made later would record a test
    // value as the original.
    EnvGuard data("ZELVO_DATA_DIR"), xdg("XDG_DATA_HOME"), home("HOME");
    ::setenv("ZELVO_DATA_DIR", "/srv/zelvo-test", 1);
    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(data_dir(), fs::path("/srv/zelvo-test"));
    ::setenv("ZELVO_DATA_DIR", "", 1);  // set but empty: relative to the working directory
    EXPECT_EQ(data_dir(), fs::path(""));
    ::unsetenv("ZELVO_DATA_DIR");
    EXPECT_EQ(data_dir(), fs::path("/xdg/zelvo"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(data_dir(), fs::path("/home/player/.local/share/zelvo"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    // ZELVO_DATA_DIR is still unset and HOME still set here, so the relative XDG_DATA_HOME is the
    // only thing that changed. It is passed over and the HOME path is used.
    EXPECT_EQ(base_dir(), fs::path("/home/player/.local/share/zelvo"));
}

// These paths are where users' existing files lie, so a changed expectation here means files
// already stored would no longer be found.
TEST(GameFiles, RelativePathsAndSlots) {
    const GameKey snes{sha, System::Snes};
    const GameKey gba{sha, System::Gba};
    EXPECT_EQ(GameFile::relative_path(snes, GameFile::state(SaveSlot::quick())), "snes/states/" + sha + "/quick.sav");
    EXPECT_EQ(GameFile::relative_path(snes, GameFile::state(SaveSlot::numbered(0))),
              "snes/states/" + sha + "/slot-0.sav");
    EXPECT_EQ(GameFile::relative_path(gba, GameFile::save_ram()), "gba/saves/" + sha + "/sram.bin");
    EXPECT_EQ(GameFile::relative_path(gba, GameFile::script()), "gba/scripts/" + sha + "/script.lua");

    // One quick slot and ten numbered ones. The quick slot comes first, which shifts the numbered
    // slots by one in the loop below: slot 3 is at index 4, with key "3" and label "Slot 3".
    ASSERT_EQ(slot_list.size(), 11u);
    EXPECT_EQ(slot_list.front(), SaveSlot::quick());
    EXPECT_EQ(slot_key(slot_list[0]), "quick");
    EXPECT_EQ(slot_label(slot_list[0]), "Quick");
    for (std::uint8_t n = 0; n < 10; ++n) {
        EXPECT_EQ(slot_list[n + 1], SaveSlot::numbered(n));
        EXPECT_EQ(slot_key(slot_list[n + 1]), std::to_string(n));
        EXPECT_EQ(slot_label(slot_list[n + 1]), "Slot " + std::to_string(n));
    }
}

TEST(GameFiles, WriteReadListDelete) {
    TempDir dir;
    const GameKey key{sha, System::Snes};
    // value() unwraps the std::expected, and the std::nullopt inside it means no such file. A
    // missing file is a successful read of nothing, not an error; deleting one and listing a game
    // without a folder succeed in the same way.
    EXPECT_EQ(read_file(dir.path(), key, GameFile::save_ram()).value(), std::nullopt);
    EXPECT_TRUE(delete_file(dir.path(), key, GameFile::save_ram()));
    EXPECT_TRUE(list_slots(dir.path(), key).value().empty());

    ASSERT_TRUE(write_file(dir.path(), key, GameFile::state(SaveSlot::numbered(4)), bytes("12345")));
    const auto listed = list_slots(dir.path(), key).value();
    ASSERT_EQ(listed.size(), 1u);
    // The 5 is the stored size, the length of "12345", and not a slot number.
    EXPECT_EQ(listed[0], (StoredSlot{5, SaveSlot::numbered(4)}));

    ASSERT_TRUE(write_file(dir.path(), key, GameFile::state(SaveSlot::quick()), bytes("q")));
    const auto both = list_slots(dir.path(), key).value();
    ASSERT_EQ(both.size(), 2u);
    // Slot 4 was written first, yet the quick slot is listed first, so the listing does not follow
    // the order of writing.
    EXPECT_EQ(both[0].slot, SaveSlot::quick());

    // A file at the name earlier versions used for their temporary file is not ours to touch; the write goes
    // through a fresh name and leaves nothing else behind.
    const fs::path saves = dir.path() / "snes" / "saves" / sha;
    // Only states have been written so far, so the saves folder has to be made before the stale
    // file can be put in it.
    fs::create_directories(saves);
    std::ofstream(saves / "sram.tmp") << "stale stale stale";
    ASSERT_TRUE(write_file(dir.path(), key, GameFile::save_ram(), bytes("new")));
    EXPECT_EQ(read_file(dir.path(), key, GameFile::save_ram()).value(), bytes("new"));
    // The two entries are sram.tmp, left alone, and the new sram.bin. A third would be a temporary
    // the write did not clean up.
    EXPECT_EQ(std::distance(fs::directory_iterator(saves), fs::directory_iterator()), 2);

    ASSERT_TRUE(delete_file(dir.path(), key, GameFile::save_ram()));
    EXPECT_EQ(read_file(dir.path(), key, GameFile::save_ram()).value(), std::nullopt);
}

TEST(GameFiles, FailuresNameThePath) {
    TempDir dir;
    const GameKey key{sha, System::Snes};
    // A plain file where the game folder should be makes creating the folder fail.
    fs::create_directories(dir.path() / "snes" / "saves");
    // Creates a file whose name is the game's identity, exactly where write_file needs a folder of
    // that name. The error therefore names this path and not the sram.bin below it.
    std::ofstream(dir.path() / "snes" / "saves" / sha) << "x";
    auto written = write_file(dir.path(), key, GameFile::save_ram(), bytes("a"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, StorageError::Kind::Io);
    EXPECT_TRUE(
        written.error().message().starts_with("I/O error on " + (dir.path() / "snes/saves" / sha).string() + ": "))
        << written.error().message();

    // A folder where the file should be cannot be read.
    fs::create_directories(dir.path() / "snes" / "scripts" / sha / "script.lua");
    auto read = read_file(dir.path(), key, GameFile::script());
    ASSERT_FALSE(read);
    // A folder in the file's place is reported as Io, unlike pipes, devices and oversized files,
    // which are reported as Refused in SpecialAndHugeFilesAreRefusedByNameAndKept.
    EXPECT_EQ(read.error().kind, StorageError::Kind::Io);
    EXPECT_EQ(StorageError::unavailable("no disk").message(), "Save directory is unavailable: no disk");
}

// The identity becomes a folder name in the path, so anything but a lowercase digest of full
// length must be stopped before a path is built from it. Among the cases, "../../etc" would climb
// out of the base folder, forty capital A's have the right length but the wrong case, and
// sha.substr(1) is one digit short at 39.
TEST(GameFiles, IdentityThatIsNotADigestIsRefused) {
    TempDir dir;
    for (const std::string& identity :
         std::vector<std::string>{"../../etc", std::string(40, 'A'), sha.substr(1), std::string("")}) {
        const GameKey key{identity, System::Gba};
        auto written = write_file(dir.path(), key, GameFile::save_ram(), bytes("a"));
        ASSERT_FALSE(written) << identity;
        EXPECT_EQ(written.error().message(), "invalid game identity " + identity);
        EXPECT_FALSE(read_file(dir.path(), key, GameFile::save_ram()));
        EXPECT_FALSE(list_slots(dir.path(), key));
        EXPECT_FALSE(delete_file(dir.path(), key, GameFile::save_ram()));
    }
    // Checked after all the refused calls: not even the system folder "gba" may have been created
    // on the way to an error.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(GameFiles, ConcurrentWritersOfOneFileNeverMix) {
    TempDir dir;
    const GameKey key{sha, System::Snes};
    // The two contents differ in both length and byte, so a mixture shows up either way: b's tail
    // left behind a's 200000 bytes would give the wrong size, and interleaved writes would give
    // the wrong bytes.
    const std::vector<std::uint8_t> a(200000, 'a'), b(300000, 'b');
    std::thread t1([&] {
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_file(dir.path(), key, GameFile::save_ram(), a));
    });
    std::thread t2([&] {
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_file(dir.path(), key, GameFile::save_ram(), b));
    });
    t1.join();
    t2.join();
    // Both threads are joined first, so this reads the final state. The first value() unwraps the
    // std::expected and the second the optional, as the file must exist by now.
    const auto stored = read_file(dir.path(), key, GameFile::save_ram()).value().value();
    EXPECT_TRUE(stored == a || stored == b);
}

// A core with a fixed-size save RAM, as the persistence protocol sees it.
class FakeCore : public Core {
public:
    // The size is fixed here and decides which backups load_save_ram accepts. The contents start
    // as zeros.
    explicit FakeCore(std::size_t sram) : sram_(sram, 0) {}
    // Public so that tests can play the part of a running game by changing the memory directly,
    // and can compare it after a restore.
    std::vector<std::uint8_t> sram_;
    // Set to false to act as a cartridge without save RAM; save_ram() then returns std::nullopt,
    // which flush_save_ram treats as success.
    bool has_sram = true;

    void reset() override {}
    void step_instruction() override {}
    void run_frame() override {}
    std::optional<AudioSpec> audio_spec() const override { return std::nullopt; }
    void drain_audio(std::vector<std::int16_t>&) override {}
    void set_button(unsigned, Button, bool) override {}
    std::vector<ControllerInfo> controllers() const override { return {}; }
    std::optional<CartridgeInfo> cartridge_info() const override { return std::nullopt; }
    SystemInfo system_info() const override { return {}; }
    FrameView frame() const override { return {}; }
    std::optional<std::chrono::nanoseconds> frame_interval() const override { return std::nullopt; }
    std::expected<std::vector<std::uint8_t>, SavestateError> save_state() override {
        return std::unexpected(SavestateError::not_supported());
    }
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t>) override {
        return std::unexpected(SavestateError::not_supported());
    }
    // Returns a view of sram_ and not a copy, so the span is valid only until the vector is
    // reassigned or the core is destroyed.
    std::optional<std::span<const std::uint8_t>> save_ram() const override {
        if (!has_sram) return std::nullopt;
        return std::span<const std::uint8_t>(sram_);
    }
    // A size mismatch returns false before sram_ is touched, so a rejected backup leaves the
    // memory as it was. RefusedBackupDisablesEveryHolderAndIsKept relies on this with 8192 bytes
    // offered to a core of 2048.
    bool load_save_ram(std::span<const std::uint8_t> b) override {
        if (b.size() != sram_.size()) return false;
        sram_.assign(b.begin(), b.end());
        return true;
    }
};

// Reads on another thread and gives up after a bound that only a hang reaches; a FIFO that blocked the open is
// then opened for writing, so the reader and the test end.
auto read_bounded(const fs::path& base, const GameKey& key, GameFile file, const fs::path& path) {
    // The async policy is needed: a deferred call would run only inside get(), and the wait below
    // could not bound it. The lambda captures by reference, which holds because both ways out call
    // get() before the arguments go away.
    auto reading = std::async(std::launch::async, [&] { return read_file(base, key, file); });
    if (reading.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
        // A blocked open of a FIFO for reading finishes once a writer opens it. O_NONBLOCK keeps
        // this open from blocking in turn; without a reader waiting it fails at once, and the
        // negative descriptor is then not closed.
        const int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "reading " << path << " hung";
        auto result = reading.get();
        if (unblock >= 0) ::close(unblock);
        return result;
    }
    return reading.get();
}

TEST(GameFiles, SpecialAndHugeFilesAreRefusedByNameAndKept) {
    TempDir dir;
    const GameKey key{sha, System::Snes};
    struct Case {
        GameFile file;
        const char* fixture;
        std::string reason;
    };
    // The huge fixture is 1 << 30 = 1073741824 bytes, the number in the messages, and is above the
    // limits of 16, 8 and 4 MiB. The huge save RAM must be the last save RAM case, because the
    // persistence checks after the loop use the sram.bin it leaves behind.
    const Case cases[] = {
        {GameFile::state(SaveSlot::quick()), "fifo", "a named pipe is not a regular file"},
        {GameFile::script(), "fifo", "a named pipe is not a regular file"},
        {GameFile::save_ram(), "fifo", "a named pipe is not a regular file"},
        {GameFile::state(SaveSlot::quick()), "zero", "a character device is not a regular file"},
        {GameFile::script(), "zero", "a character device is not a regular file"},
        {GameFile::state(SaveSlot::quick()), "huge", "savestate of 1073741824 bytes exceeds the 16 MiB limit"},
        {GameFile::script(), "huge", "script of 1073741824 bytes exceeds the 8 MiB limit"},
        {GameFile::save_ram(), "huge", "save RAM of 1073741824 bytes exceeds the 4 MiB limit"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir.path() / GameFile::relative_path(key, c.file);
        const std::string label = path.filename().string() + " as " + c.fixture;
        fs::create_directories(path.parent_path());
        // Several cases share a path: quick.sav is a pipe, then a device, then a huge file. The
        // earlier entry has to go first, and removing a missing one is not an error.
        fs::remove(path);
        if (std::string_view(c.fixture) == "fifo") {
            ASSERT_TRUE(test_support::make_special_file(test_support::SpecialFile::Fifo, path)) << label;
        } else if (std::string_view(c.fixture) == "zero") {
            ASSERT_TRUE(test_support::make_special_file(test_support::SpecialFile::DevZero, path)) << label;
        } else {
            std::ofstream{path};
            // Growing the empty file sets its length without writing any data, so on file systems
            // with sparse files a gigabyte takes almost no space or time.
            fs::resize_file(path, 1ull << 30);
        }
        const auto read = read_bounded(dir.path(), key, c.file, path);
        ASSERT_FALSE(read) << label;
        EXPECT_EQ(read.error().kind, StorageError::Kind::Refused) << label;
        EXPECT_EQ(read.error().message(), "Refused " + path.string() + ": " + c.reason) << label;
        // symlink_status looks at the entry itself without following or opening it, so the check
        // works for pipes and devices too.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << label;
    }

    // A refused backup also stops the save RAM from being written over it.
    FakeCore core(16);
    auto persistence = SaveRamPersistence::create();
    EXPECT_FALSE(restore_save_ram(dir.path(), key, core, persistence));
    // The failed restore has disabled persistence, so this flush must be refused. Had it gone
    // through, the 16 bytes of the core would have replaced the 1 GiB file whose size is checked
    // next.
    EXPECT_FALSE(flush_save_ram(dir.path(), key, core, persistence));
    EXPECT_EQ(fs::file_size(dir.path() / GameFile::relative_path(key, GameFile::save_ram())), 1ull << 30);
}

TEST(GameFiles, WritesStepAroundPlantedLinksAndFolders) {
    TempDir dir;
    TempDir outside;
    const GameKey key{sha, System::Snes};
    const fs::path victim = outside.path() / "victim";
    std::ofstream(victim) << "keep me";
    const fs::path states = dir.path() / "snes" / "states" / sha;
    fs::create_directories(states);
    // The name earlier versions wrote through, and the first two fresh names this thread will pick.
    fs::create_symlink(victim, states / "quick.tmp");
    // Seeding makes the temporary names repeatable. The next two names are drawn and occupied, one
    // by a link and one by a folder, and seeding again with 99 makes write_file draw the same two
    // first. It has to step past both to succeed; without the second seeding it would never meet
    // them.
    file_io::detail::seed_temp_names(99);
    fs::create_symlink(victim, states / file_io::detail::next_temp_name("quick.sav"));
    fs::create_directory(states / file_io::detail::next_temp_name("quick.sav"));
    file_io::detail::seed_temp_names(99);

    ASSERT_TRUE(write_file(dir.path(), key, GameFile::state(SaveSlot::quick()), bytes("state one")));
    // A link someone put at the file itself is replaced, not written through.
    fs::rename(states / "quick.sav", states / "kept.sav");
    fs::create_symlink(victim, states / "quick.sav");
    ASSERT_TRUE(write_file(dir.path(), key, GameFile::state(SaveSlot::quick()), bytes("state two")));

    EXPECT_FALSE(fs::is_symlink(states / "quick.sav"));
    EXPECT_EQ(read_file(dir.path(), key, GameFile::state(SaveSlot::quick())).value(), bytes("state two"));
    std::ifstream in(victim);
    // The file outside the data folder would have changed if any write had followed one of the
    // three links to it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    // The three planted entries, kept.sav and quick.sav: no temporary left.
    EXPECT_EQ(std::distance(fs::directory_iterator(states), fs::directory_iterator()), 5);
}

TEST(GameFiles, AFailedWriteKeepsTheStoredFileAndLeavesNothingBehind) {
    TempDir dir;
    const GameKey key{sha, System::Gba};
    // The sizes lie on either side of the 4096-byte limit: 1000 bytes fit, while 64 KiB fails
    // partway, after some of the new data may already be in a temporary file.
    const std::vector<std::uint8_t> stored(1000, 0x11), bigger(64 * 1024, 0x22);
    ASSERT_TRUE(write_file(dir.path(), key, GameFile::save_ram(), stored));
    // The file size limit makes write() fail as a full disk would.
    const auto written = [&] {
        // The limit applies to the whole process, so it lives only inside this lambda. It is
        // lifted when the lambda returns, before the checks run and before the test program writes
        // anything else.
        const zelvo::test_support::FileSizeLimit limit(4096);
        return write_file(dir.path(), key, GameFile::save_ram(), bigger);
    }();

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, StorageError::Kind::Io);
    EXPECT_EQ(written.error().error, std::errc::file_too_large);
    EXPECT_EQ(read_file(dir.path(), key, GameFile::save_ram()).value(), stored);
    const fs::path saves = dir.path() / "gba" / "saves" / sha;
    // The single entry is sram.bin, so the unfinished temporary was removed as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(saves), fs::directory_iterator()), 1);
}

// What the user sees when the data folder is on a read-only disk: the file and the system's reason. Root passes
// every permission check, so the folder is made read-only by a mount.
TEST(GameFiles, AReadOnlyDataFolderIsNamedWithTheFile) {
    TempDir dir;
    const GameKey kept{sha, System::Snes};
    // Differs from the first game in both identity and system, so no "gba" folder exists and the
    // write fails while making folders, before any file is opened.
    const GameKey fresh{"89abcdef0123456789abcdef0123456789abcdef", System::Gba};
    ASSERT_TRUE(write_file(dir.path(), kept, GameFile::save_ram(), bytes("battery")));
    ASSERT_TRUE(write_file(dir.path(), kept, GameFile::state(SaveSlot::quick()), bytes("state")));
    // The callback only collects one line of text for each write, and the comparison happens after
    // the folder is writable again. The order of the say calls must match the order of the
    // expected lines below.
    const auto outcome = test_support::run_with_read_only(dir.path(), [&] {
        std::string out;
        const auto say = [&](const std::expected<void, StorageError>& written) {
            out += (written ? std::string("written") : written.error().message()) + "\n";
        };
        say(write_file(dir.path(), kept, GameFile::save_ram(), bytes("new battery")));
        say(write_file(dir.path(), kept, GameFile::state(SaveSlot::quick()), bytes("new state")));
        say(write_file(dir.path(), kept, GameFile::state(SaveSlot::numbered(3)), bytes("new slot")));
        say(write_file(dir.path(), fresh, GameFile::save_ram(), bytes("a new game's")));
        return out;
    });
    // Mounting may not be permitted where the tests run; that says nothing about storage, so the
    // test is skipped and not failed.
    if (!outcome) GTEST_SKIP() << "no read-only mount here: " << outcome.error();
    const fs::path states = dir.path() / "snes" / "states" / sha;
    const std::string lines[] = {
        "I/O error on " + (dir.path() / GameFile::relative_path(kept, GameFile::save_ram())).string() +
            ": Read-only file system",
        "I/O error on " + (states / "quick.sav").string() + ": Read-only file system",
        // A new file fails at its temporary, named after it.
        "I/O error on " + (states / ".slot-3.sav.tmp").string(),
        // A new game's folder cannot be made.
        "I/O error on " + (dir.path() / "gba" / "saves" / fresh.identity).string() + ": Read-only file system",
    };
    std::istringstream shown(*outcome);
    std::string line;
    for (const std::string& expected : lines) {
        ASSERT_TRUE(std::getline(shown, line)) << *outcome;
        // Only the start is compared here, because the temporary's name goes on after
        // ".slot-3.sav.tmp" with a part that varies. The next check covers the reason at the end
        // of the line.
        EXPECT_TRUE(line.starts_with(expected)) << line;
        EXPECT_TRUE(line.ends_with(": Read-only file system")) << line;
    }
    EXPECT_EQ(read_file(dir.path(), kept, GameFile::save_ram()).value(), bytes("battery"));
    EXPECT_EQ(read_file(dir.path(), kept, GameFile::state(SaveSlot::quick())).value(), bytes("state"));
}

TEST(GameFiles, OpeningAGameClearsWhatKilledWritersLeftInItsFoldersOnly) {
    TempDir dir;
    const GameKey key{sha, System::Snes};
    const GameKey other{"89abcdef0123456789abcdef0123456789abcdef", System::Snes};
    std::vector<fs::path> left;
    for (const GameKey& game : {key, other}) {
        for (const GameFile file : {GameFile::state(SaveSlot::quick()), GameFile::save_ram(), GameFile::script()}) {
            const fs::path target = dir.path() / GameFile::relative_path(game, file);
            ASSERT_TRUE(write_file(dir.path(), game, file, bytes("whole")));
            // Asking next_temp_name for the name gives the leftover the same form a real write
            // would use, as if the writer had been killed before it finished.
            const fs::path temp = target.parent_path() / file_io::detail::next_temp_name(target.filename().string());
            std::ofstream(temp) << "partial";
            left.push_back(temp);
        }
    }
    // An earlier version's temporary name, beside the state.
    const fs::path legacy = dir.path() / "snes" / "states" / sha / ".tmpthpxRD";
    std::ofstream(legacy) << "partial";

    // Four are the three leftovers of this game, one in each of its folders, plus the older name
    // beside the state.
    EXPECT_EQ(clear_stale_temporaries(dir.path(), key), 4u);
    // The list was filled game by game, so indices 0 to 2 belong to the opened game and must be
    // gone, while 3 to 5 belong to the other game and must remain. Another running program could
    // still be writing those.
    for (std::size_t i = 0; i < left.size(); ++i) EXPECT_EQ(fs::exists(left[i]), i >= 3) << left[i];
    EXPECT_FALSE(fs::exists(legacy));
    for (const GameFile file : {GameFile::state(SaveSlot::quick()), GameFile::save_ram(), GameFile::script()}) {
        EXPECT_EQ(read_file(dir.path(), key, file).value(), bytes("whole"));
    }
    // A game never played has no folders: nothing to clear, no failure.
    EXPECT_EQ(clear_stale_temporaries(dir.path(), {"fedcba9876543210fedcba9876543210fedcba98", System::Gba}), 0u);
}

TEST(SaveRamProtocol, RestoreThenFlush) {
    TempDir dir;
    const GameKey key{sha, System::Snes};
    FakeCore core(4);
    auto persistence = SaveRamPersistence::create();
    // False inside a successful result means there was no backup to load. That leaves persistence
    // enabled, so the flush below can create the first one.
    EXPECT_EQ(restore_save_ram(dir.path(), key, core, persistence).value(), false);  // nothing stored yet
    core.sram_ = {1, 2, 3, 4};
    ASSERT_TRUE(flush_save_ram(dir.path(), key, core, persistence));

    // A new core and a new persistence object act as a later session; the stored file is the only
    // thing that links it to the first.
    FakeCore reopened(4);
    auto second = SaveRamPersistence::create();
    EXPECT_EQ(restore_save_ram(dir.path(), key, reopened, second).value(), true);
    EXPECT_EQ(reopened.sram_, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(second.is_enabled());

    reopened.has_sram = false;  // nothing worth keeping: nothing written, no error
    EXPECT_TRUE(flush_save_ram(dir.path(), key, reopened, second));
}

TEST(SaveRamProtocol, RefusedBackupDisablesEveryHolderAndIsKept) {
    TempDir dir;
    const GameKey key{sha, System::Snes};
    const std::vector<std::uint8_t> backup(8192, 0x77);
    ASSERT_TRUE(write_file(dir.path(), key, GameFile::save_ram(), backup));

    FakeCore core(2048);
    auto persistence = SaveRamPersistence::create();
    // The copy is made before the restore fails, and yet it reports disabled afterwards. Copies
    // therefore share one state, which a task that flushes later from its own copy depends on.
    const auto holder = persistence;  // a background task's copy
    auto restored = restore_save_ram(dir.path(), key, core, persistence);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().message(), "Stored save RAM (8192 bytes) does not fit this cartridge");
    EXPECT_FALSE(holder.is_enabled());

    // Flushing through the copy must fail too, or the core's 2048 zero bytes would replace the
    // 8192-byte backup.
    auto flushed = flush_save_ram(dir.path(), key, core, holder);
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().message(),
              "Save RAM persistence is disabled because restoring the existing backup failed");
    EXPECT_EQ(read_file(dir.path(), key, GameFile::save_ram()).value(), backup);
}

TEST(SaveRamProtocol, UnreadableBackupDisablesPersistence) {
    TempDir dir;
    const GameKey key{sha, System::Gba};
    // A folder at the name of the save file makes the read itself fail, in contrast to a backup
    // that reads well but has the wrong size.
    fs::create_directories(dir.path() / "gba" / "saves" / sha / "sram.bin");
    FakeCore core(16);
    auto persistence = SaveRamPersistence::create();
    auto restored = restore_save_ram(dir.path(), key, core, persistence);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().kind, SaveRamError::Kind::Storage);
    // The storage error's text comes through unchanged at the start of the message, so the path it
    // names still reaches the user.
    EXPECT_TRUE(restored.error().message().starts_with("I/O error on "));
    EXPECT_FALSE(persistence.is_enabled());
    EXPECT_EQ(SaveRamError::from(SavestateError::truncated()).message(), "Savestate is truncated");
}

}  // namespace
