/*
 * Tests bounded reading, atomic replacement and the clean-up of leftover temporaries on real files
 * in throwaway folders. Reads must refuse special and oversize files, and writes must leave either
 * the old contents or the new, whole. To show this, the tests plant links and folders in the way,
 * make writes fail, and kill or pause writers in forked processes. Most then compare the file's
 * contents and count the entries of its folder, so a forgotten temporary shows up as one entry too
 * many.
 */
#include "zelvo/common/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "zelvo/test-support/file_size_limit.hpp"
#include "zelvo/test-support/read_only.hpp"
#include "zelvo/test-support/wait.hpp"

#include "zelvo/test-support/special_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using test_support::make_special_file;
using test_support::SpecialFile;

// A fresh folder for one test, removed with its contents when the object goes out of scope.
// mkdtemp writes the final name over the X letters in place, so the template has to be a writable
// string. Removal takes an error code because a throwing destructor would end the test program.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "zelvo-file-io-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller's next line runs. An existing file is truncated.
void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened gives an empty string, the same as an empty file, so tests that
// care about the difference check existence separately.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Hidden files, links and subfolders count as one entry each and nothing is followed or descended
// into. That is what lets a plain count reveal a leftover temporary.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Reads on another thread and gives up after a bound that only a hang reaches; a FIFO that blocked the open is
// then opened for writing, so the reader and the test end.
std::expected<std::vector<std::uint8_t>, file_io::FileError> read_bounded(const fs::path& path,
                                                                          const file_io::FileKind& kind) {
    // The lambda refers to the caller's path and kind; both stay alive because each way out of
    // this function first waits for the result.
    auto reading = std::async(std::launch::async, [&] { return file_io::read_file(path, kind); });
    if (reading.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
        // O_NONBLOCK keeps this open from waiting in its turn: on a FIFO without a reader it fails
        // at once, and the check before close allows for that.
        const int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "reading " << path << " hung";
        auto result = reading.get();
        if (unblock >= 0) ::close(unblock);
        return result;
    }
    return reading.get();
}

// Each case makes one kind of path and names the exact message that refusing it must give. The
// reads go through read_bounded, since opening a FIFO or reading an endless device could otherwise
// hang the whole run.
TEST(ReadFile, SpecialAndOversizeFilesAreRefusedUnread) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        file_io::FileKind kind;
        std::string message;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_TRUE(make_special_file(SpecialFile::Fifo, p)); }, file_io::savestate,
         "a named pipe is not a regular file"},
        {"link-to-dev-zero", [](const fs::path& p) { ASSERT_TRUE(make_special_file(SpecialFile::DevZero, p)); },
         file_io::script, "a character device is not a regular file"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, file_io::settings, "Is a directory"},
        {"sparse-1-GiB",
         [](const fs::path& p) {
             put(p, "");
             // Growing an empty file this way sets its size without writing data, so the case
             // needs hardly any disk space. 1024 MiB is the 1073741824 bytes of the message.
             fs::resize_file(p, 1024 * file_io::MiB);
         },
         file_io::savestate, "savestate of 1073741824 bytes exceeds the 16 MiB limit"},
        {"one-byte-over",
         [](const fs::path& p) {
             put(p, "");
             // The smallest size that must be refused: 8 MiB is 8388608 bytes, and one more gives
             // the 8388609 of the message.
             fs::resize_file(p, file_io::script.limit + 1);
         },
         file_io::script, "script of 8388609 bytes exceeds the 8 MiB limit"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir.path / c.name;
        c.make(path);
        const auto read = read_bounded(path, c.kind);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().message(), c.message) << c.name;
        EXPECT_EQ(read.error().path, path) << c.name;
        // A refusal must not pass for an absent file, because the caller can tell the two apart
        // only by this flag.
        EXPECT_FALSE(read.error().missing()) << c.name;
        // Refused, not removed.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << c.name;
    }
}

// The limit is inclusive: a file of exactly that many bytes is read whole, while the test above
// shows that one byte more is refused.
TEST(ReadFile, ReadsUpToTheLimitAndTellsAMissingFile) {
    TempDir dir;
    const fs::path full = dir.path / "full.lua";
    put(full, "");
    fs::resize_file(full, file_io::script.limit);
    const auto read = file_io::read_file(full, file_io::script);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->size(), file_io::script.limit);

    const auto missing = file_io::read_file(dir.path / "none", file_io::script);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().missing());
    EXPECT_EQ(missing.error().message(), "No such file or directory");
}

TEST(WriteAtomically, LinksAndFoldersPlantedAtTemporaryNamesAreSteppedAround) {
    TempDir dir;
    TempDir outside;
    const fs::path victim = outside.path / "victim";
    put(victim, "keep me");
    // The same seed gives the same sequence of names. Seeding, taking two names and seeding again
    // makes the write below try exactly the two names that are occupied by then.
    file_io::detail::seed_temp_names(77);
    const fs::path first = dir.path / file_io::detail::next_temp_name("quick.sav");
    const fs::path second = dir.path / file_io::detail::next_temp_name("quick.sav");
    // A writer that followed this link would overwrite the victim, which lies in another folder so
    // that it does not disturb the entry count.
    fs::create_symlink(victim, first);
    fs::create_directory(second);
    // Without this second seeding the write would go on to a third name and meet neither obstacle.
    file_io::detail::seed_temp_names(77);

    const fs::path target = dir.path / "quick.sav";
    const auto written = file_io::write_atomically(target, text_bytes("new state"));
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(slurp(target), "new state");
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(first));
    EXPECT_TRUE(fs::is_directory(second));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(entries_in(dir.path), 3u);  // the planted two and the target, no temporary left
}

// The finished file takes the link's place in the folder and the file the link pointed to is left
// alone. The victim gets mode 0644 and the write asks for 0600, so the final mode tells which of
// the two was used.
TEST(WriteAtomically, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    TempDir dir;
    TempDir outside;
    const fs::path victim = outside.path / "victim";
    put(victim, "keep me");
    ::chmod(victim.c_str(), 0644);
    const fs::path target = dir.path / "sram.bin";
    fs::create_symlink(victim, target);
    ASSERT_TRUE(file_io::write_atomically(target, text_bytes("save"), {.new_mode = 0600}));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(slurp(target), "save");
    EXPECT_EQ(slurp(victim), "keep me");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the new file's mode, not the link target's
}

// Two failures at different moments: first the data does not fit under a file size limit, then the
// hook refuses after the data is written but before the replacement. Both must leave the old
// script as the folder's only entry.
TEST(WriteAtomically, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path target = dir.path / "script.lua";
    put(target, "print('old')");
    const std::string big(64 * 1024, 'x');
    // A default-constructed value means success, so the failure asserted below can only come from
    // the assignment inside the block.
    std::expected<void, file_io::FileError> written;
    {
        // The limit object lives only around this one write. 64 KiB against 4096 bytes makes the
        // write run into it partway.
        const test_support::FileSizeLimit limit(4096);
        written = file_io::write_atomically(target, text_bytes(big));
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().error, std::errc::file_too_large);
    EXPECT_EQ(slurp(target), "print('old')");
    EXPECT_EQ(entries_in(dir.path), 1u);

    const auto hooked =
        file_io::write_atomically(target, text_bytes("print('new')"), {.before_replace = [](auto&) {
                                      // The hook's error text has to arrive unchanged as the
                                      // message of the write's own error.
                                      return std::expected<void, std::string>(std::unexpected(std::string("injected")));
                                  }});
    ASSERT_FALSE(hooked);
    EXPECT_EQ(hooked.error().message(), "injected");
    EXPECT_EQ(slurp(target), "print('old')");
    EXPECT_EQ(entries_in(dir.path), 1u);
}

// Picks entries by the same name test that the library offers, and returns bare file names so that
// callers can compare prefixes.
std::vector<std::string> temporaries_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (file_io::detail::is_temporary_name(name)) names.push_back(name);
    }
    return names;
}

// The first half builds names for targets of various lengths and checks their parts; the second
// half feeds the recogniser near misses that differ from a real temporary in one respect.
TEST(WriteAtomically, TemporariesCarryTheTargetsNameAndNothingElseLooksLikeOne) {
    struct NameCase {
        std::string target;
        std::string stem;  // what the temporary's name carries
    };
    const std::string long_name(300, 'n');
    // "é" is two bytes; placed so that the byte limit falls between them.
    const std::string accented = std::string(243, 'a') + "\xC3\xA9" + "tail";
    const NameCase names[] = {
        {"quick.sav", "quick.sav"},         {"settings.toml", "settings.toml"}, {"noextension", "noextension"},
        {long_name, std::string(244, 'n')},  // a folder entry holds 255 bytes: "." + 244 + ".tmp" + 6
        {accented, std::string(243, 'a')},
    };
    for (const NameCase& c : names) {
        const std::string temp = file_io::detail::next_temp_name(c.target);
        const std::string prefix = "." + c.stem + ".tmp";
        // The six characters after the prefix are the part that varies, so only their number and
        // kind can be checked.
        ASSERT_EQ(temp.size(), prefix.size() + 6) << temp;
        EXPECT_TRUE(temp.starts_with(prefix)) << temp;
        EXPECT_LE(temp.size(), 255u);
        EXPECT_TRUE(std::ranges::all_of(temp.substr(prefix.size()), [](char ch) { return std::isalnum(ch) != 0; }))
            << temp;
        EXPECT_TRUE(file_io::detail::is_temporary_name(temp)) << temp;
    }
    const std::pair<std::string_view, bool> entries[] = {
        {".quick.sav.tmpAb3dE9", true},
        {".tmpthpxRD", true},  // an earlier version's
        {"quick.sav", false},
        {"quick.tmp", false},
        {"quick.sav.tmpAb3dE9", false},    // not hidden
        {".quick.sav.tmpAb3dE", false},    // five letters
        {".quick.sav.tmpAb3dE9x", false},  // seven
        {".quick.sav.tmpAb-dE9", false},
        {".tmpthpxR", false},
        {"..tmpAb3dE9", false},
        {".settings.toml.lock", false},
    };
    for (const auto& [name, temporary] : entries)
        EXPECT_EQ(file_io::detail::is_temporary_name(name), temporary) << name;
}

// The contents of write number `n`: the number, then bytes that only it gives, of a length that varies.
std::vector<std::uint8_t> numbered_contents(std::uint64_t n) {
    // Lengths run from 64 KiB, when n % 7 is 0, to 286 KiB, when it is 6. Consecutive writes
    // therefore differ in size as well as in content, and a mix of two cannot match either.
    std::vector<std::uint8_t> bytes(64 * 1024 + (n % 7) * 37 * 1024);
    // The added 1 gives n = 0 a starting value other than zero; from zero the shifts and xors
    // below would yield zero for ever.
    std::uint64_t x = n * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The state advances once per eight bytes, and the line below hands out the eight bytes of
        // its product one at a time, lowest first.
        if (i % 8 == 0) {
            x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
        }
        bytes[i] = static_cast<std::uint8_t>((x * 0x2545F4914F6CDD1Dull) >> (8 * (i % 8)));
    }
    // The number overwrites the first eight bytes, so the file itself says which contents to
    // compare it with.
    std::memcpy(bytes.data(), &n, sizeof n);
    return bytes;
}

// The number of the write whose whole contents the file holds, or none for anything else (a partial file).
std::optional<std::uint64_t> whole_write_in(const fs::path& path) {
    const std::string text = slurp(path);
    std::uint64_t n = 0;
    // This also covers a missing file, which slurp returns as empty text.
    if (text.size() < sizeof n) return std::nullopt;
    std::memcpy(&n, text.data(), sizeof n);
    // Whatever number a damaged file seems to hold, rebuilding its contents takes at most 286 KiB,
    // as the length depends only on n % 7.
    const auto expected = numbered_contents(n);
    if (text.size() != expected.size() || std::memcmp(text.data(), expected.data(), expected.size()) != 0) {
        return std::nullopt;
    }
    return n;
}

// A writer process killed with SIGKILL wherever it happens to be: in the middle of writing its temporary, forcing it
// to disk, renaming it, or between two writes.
TEST(WriteAtomically, AWriterKilledAnywhereLeavesTheOldOrTheNewFileWholeAndTheNextWriteClearsItsTemporary) {
    // Each round forks a writer, lets it get somewhere into its first writes, kills it and then
    // inspects the target and the folder. The count in shared memory says how far the writer had
    // come.
    TempDir dir;
    const fs::path target = dir.path / "quick.sav";
    // Write 0 gives the first round an old file, so even a kill during the first child's first
    // write must find whole contents.
    ASSERT_TRUE(file_io::write_atomically(target, numbered_contents(0)));
    // The number of the last write the child finished, shared with it.
    void* shared =
        ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    // The mapping is shared across fork, so the parent sees what the child stores. An ordinary
    // variable would be copied and stay at 0 here.
    auto* finished = new (shared) std::atomic<std::uint64_t>(0);

    // The seed differs from run to run, and the failure messages carry it so that the same random
    // draws can be made again.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    constexpr int kills = 40;
    constexpr std::uint64_t writes_per_child = 200;
    int kills_leaving_a_temporary = 0;
    std::uint64_t next = 1;
    for (int kill = 0; kill < kills; ++kill) {
        const std::uint64_t first = next;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::uint64_t n = first; n < first + writes_per_child; ++n) {
                // _exit skips destructors and exit handlers. A child that returned normally would
                // remove the parent's folder and run the rest of the tests.
                if (!file_io::write_atomically(target, numbered_contents(n))) ::_exit(1);
                finished->store(n);
            }
            ::_exit(0);
        }
        // Somewhere in the first few writes, at a random moment within one.
        const std::uint64_t after = first - 1 + std::uniform_int_distribution<std::uint64_t>(0, 3)(random);
        int status = 0;
        // The second condition ends the wait when the child exits early, for instance because a
        // write failed, instead of letting it run to its time limit.
        ASSERT_TRUE(zelvo::test_support::wait_until(
            [&] { return finished->load() >= after || ::waitpid(child, &status, WNOHANG) == child; },
            "the writer's first writes", {.interval = std::chrono::milliseconds(1)}));
        // A random pause of up to 3 ms spreads the kills over the stages of a write; polling alone
        // would tend to hit just after a finished one.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // A child that ended without the signal was not interrupted, so the round would prove
        // nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << status << " (seed " << seed << ")";

        // The child has been waited for by now, so neither the count nor the files can change
        // during the checks.
        const std::uint64_t done = finished->load();
        const auto held = whole_write_in(target);
        ASSERT_TRUE(held) << "a partial file after kill " << kill << " (seed " << seed << ")";
        // The last finished write, or the one after it when the kill came between its rename and its count.
        EXPECT_TRUE(*held == done || *held == done + 1) << *held << " against " << done << " (seed " << seed << ")";
        const auto left = temporaries_in(dir.path);
        // The child's own writes cleared what the kill before left, so never more than the last one's.
        EXPECT_LE(left.size(), 1u) << "kill " << kill << " (seed " << seed << ")";
        for (const std::string& name : left) EXPECT_TRUE(name.starts_with(".quick.sav.tmp")) << name;
        // Counted for the printed summary only. How many kills hit while a temporary exists is a
        // matter of timing, so no number is asserted.
        kills_leaving_a_temporary += left.empty() ? 0 : 1;
        // Write done + 1 may have landed without being counted, so its number is skipped. With
        // done at 5 the file may hold 6, and the next child starts at 7.
        next = done + 2;
    }
    ASSERT_TRUE(file_io::write_atomically(target, numbered_contents(next)));
    EXPECT_EQ(whole_write_in(target), next);
    const auto after_next_write = temporaries_in(dir.path);
    EXPECT_EQ(after_next_write, std::vector<std::string>{});
    EXPECT_EQ(entries_in(dir.path), 1u);
    // Every round skips one number, so the kills are subtracted. One round with three finished
    // writes moves next from 1 to 5, and 5 - 1 - 1 gives 3.
    std::cout << kills << " kills after " << next - 1 - kills << " finished writes left " << kills_leaving_a_temporary
              << " temporaries, " << after_next_write.size() << " after the next write (seed " << seed << ")\n";
    ::munmap(shared, sizeof(std::atomic<std::uint64_t>));
}

// A writer in another process, stopped just before its rename: its temporary is complete and locked.
class PausedWriter {
public:
    // Two pipes tie the processes together: one brings the temporary's path to the test, the other
    // keeps the writer waiting. The constructor returns once the path has arrived in full, and by
    // then the writer is inside its hook with the temporary complete.
    PausedWriter(const fs::path& target, std::string_view text) {
        int to_test[2];
        int to_writer[2];
        if (::pipe(to_test) != 0 || ::pipe(to_writer) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(to_test[0]);
            ::close(to_writer[1]);
            const auto written =
                file_io::write_atomically(target, text_bytes(text), {.before_replace = [&](auto& temp) {
                                              const std::string name = temp.string();
                                              (void)!::write(to_test[1], name.data(), name.size());
                                              ::close(to_test[1]);
                                              // Nothing is ever sent on this pipe. The read
                                              // returns when the test closes its end, which is why
                                              // the child has to close its own copy of that end
                                              // first.
                                              char go = 0;
                                              (void)!::read(to_writer[0], &go, 1);
                                              // Success tells the write to go ahead with the
                                              // rename.
                                              return std::expected<void, std::string>();
                                          }});
            ::_exit(written ? 0 : 1);
        }
        ::close(to_test[1]);
        ::close(to_writer[0]);
        release_ = to_writer[1];
        char buffer[4096];
        ssize_t n = 0;
        std::string name;
        while ((n = ::read(to_test[0], buffer, sizeof buffer)) > 0) name.append(buffer, static_cast<std::size_t>(n));
        ::close(to_test[0]);
        // Reading ended when the child closed its end. If the write failed before reaching the
        // hook, the path is empty and the caller's existence check fails.
        temporary = name;
    }
    // Lets it rename; true when it then succeeded.
    bool finish() {
        ::close(std::exchange(release_, -1));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Exit code 0 stands for a successful write; a writer ended by a signal counts as failed.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The signal has to come before the close. Closing first would release the writer and might
    // let it finish its rename.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(std::exchange(release_, -1));
    }

    fs::path temporary;

private:
    pid_t pid_ = -1;
    // The test's end of the pipe that holds the writer. Both ways of ending the writer swap in -1
    // as they close it.
    int release_ = -1;
};

// Covers both ends of a lock's life: while the other writer lives its temporary must survive, and
// once that writer is killed the file counts as stale.
TEST(WriteAtomically, ATemporaryALiveWriterHoldsIsNeverRemoved) {
    TempDir dir;
    const fs::path target = dir.path / "sram.bin";
    put(target, "old");
    PausedWriter writer(target, "the other writer's");
    ASSERT_TRUE(fs::exists(writer.temporary));
    EXPECT_TRUE(writer.temporary.filename().string().starts_with(".sram.bin.tmp")) << writer.temporary;

    // Another write of the same target and a clean-up of the whole folder both leave it.
    ASSERT_TRUE(file_io::write_atomically(target, text_bytes("this writer's")));
    // The only temporary present is the paused writer's, so a count of 0 means that its lock was
    // respected.
    EXPECT_EQ(file_io::remove_stale_temporaries(dir.path), 0u);
    EXPECT_EQ(slurp(writer.temporary), "the other writer's");
    EXPECT_EQ(slurp(target), "this writer's");

    ASSERT_TRUE(writer.finish());
    // The rename that comes last decides the contents, although this writer prepared its data
    // before the other write began.
    EXPECT_EQ(slurp(target), "the other writer's");
    EXPECT_EQ(entries_in(dir.path), 1u);

    // Killed while it held it: the lock goes with the process, and the next write clears what it left.
    PausedWriter killed(target, "never lands");
    killed.kill();
    ASSERT_TRUE(fs::exists(killed.temporary));
    ASSERT_TRUE(file_io::write_atomically(target, text_bytes("after the kill")));
    EXPECT_EQ(slurp(target), "after the kill");
    EXPECT_EQ(entries_in(dir.path), 1u);
}

TEST(RemoveStaleTemporaries, RemovesUnheldTemporariesOfAnyTargetAndNothingElse) {
    TempDir dir;
    TempDir outside;
    const fs::path victim = outside.path / "victim";
    put(victim, "keep me");
    // Three spellings that must be recognised: with a target's name, with digits only in the
    // varying part, and without any target name.
    const std::vector<std::string> stale = {".quick.sav.tmpAb3dE9", ".sram.bin.tmp000000", ".tmpthpxRD"};
    for (const std::string& name : stale) put(dir.path / name, "partial");
    // Each entry is spared for its own reason: three have names that do not match, one is locked,
    // one is a link and one is a folder.
    const std::vector<std::string> kept = {"quick.sav",
                                           "sram.tmp",
                                           ".quick.sav.tmpAb3dE",
                                           ".script.lua.tmpHELD00",
                                           ".slot-1.sav.tmpLINK00",
                                           ".slot-2.sav.tmpDIR000"};
    put(dir.path / "quick.sav", "a state");
    put(dir.path / "sram.tmp", "an old version's fixed name");
    put(dir.path / ".quick.sav.tmpAb3dE", "not our name");
    put(dir.path / ".script.lua.tmpHELD00", "being written");
    // A read-only descriptor is enough for flock. The lock belongs to this open file, so a second
    // open of the same path conflicts with it even inside one process.
    const int held = ::open((dir.path / ".script.lua.tmpHELD00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    fs::create_symlink(victim, dir.path / ".slot-1.sav.tmpLINK00");
    fs::create_directory(dir.path / ".slot-2.sav.tmpDIR000");

    EXPECT_EQ(file_io::remove_stale_temporaries(dir.path), stale.size());
    // symlink_status looks at the entry itself. A check that followed links would judge the link's
    // target in the loop below instead of the link.
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path / name))) << name;
    EXPECT_EQ(slurp(victim), "keep me");
    ::close(held);
    // Closing the descriptor dropped the lock, so exactly the formerly held file goes now, while
    // the link and the folder still stay.
    EXPECT_EQ(file_io::remove_stale_temporaries(dir.path), 1u);
    EXPECT_EQ(file_io::remove_stale_temporaries(dir.path / "missing"), 0u);
}

// Root passes every permission check, so only a read-only mount shows what a read-only disk gives.
TEST(WriteAtomically, AReadOnlyFileSystemIsNamedAsSuch) {
    TempDir dir;
    const fs::path existing = dir.path / "quick.sav";
    put(existing, "old");
    // The lambda returns its results as text, one line per target, and the expectations are
    // checked on that text afterwards.
    const auto outcome = zelvo::test_support::run_with_read_only(dir.path, [&] {
        std::string out;
        // One target exists and one does not, because the two report different paths: the first
        // error names the target, the second the temporary that could not be created.
        for (const fs::path& target : {existing, dir.path / "slot-1.sav"}) {
            const auto written = file_io::write_atomically(target, text_bytes("new"));
            out += written ? std::string("written") : written.error().path.string() + ": " + written.error().message();
            out += "\n";
        }
        return out;
    });
    // Where such a mount cannot be made there is nothing to observe, so the test is skipped with
    // the reason rather than failed.
    if (!outcome) GTEST_SKIP() << "no read-only mount here: " << outcome.error();
    const std::string replaced = existing.string() + ": Read-only file system\n";
    ASSERT_TRUE(outcome->starts_with(replaced)) << *outcome;
    // A new file fails at its temporary, which carries its name.
    const std::string created = outcome->substr(replaced.size());
    // The last six characters of the temporary's name vary, so only the start and the end of this
    // line are compared.
    EXPECT_TRUE(created.starts_with((dir.path / ".slot-1.sav.tmp").string())) << created;
    EXPECT_TRUE(created.ends_with(": Read-only file system\n")) << created;
    EXPECT_EQ(slurp(existing), "old");
    EXPECT_EQ(entries_in(dir.path), 1u);
}

}  // namespace
