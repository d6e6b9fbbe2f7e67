/*
 * Checks the library scan from files on disk to the single result message it sends through a
 * channel. Most tests use a helper that scans on the calling thread and unwraps that message, then
 * look at the games, their order and the collected errors. Trees are built from the demo ROMs,
 * retitled copies or deliberately unusable files. The last test calls the scan directly with the
 * cancel flag set, then starts it on its own thread and follows the channel until it closes.
 */
#include "worker/library_scan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "worker/tests/scan_fixture.hpp"
#include "zelvo/test-support/special_files.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::launcher::worker {
namespace {

namespace fs = std::filesystem;
using zelvo::launcher::worker::testing::demo_bytes;
using zelvo::launcher::worker::testing::gba_titled;
using zelvo::launcher::worker::testing::TempTree;
using zelvo::launcher::worker::testing::write_bytes;

// The scan runs to its end before the channel is read, so one poll without waiting is enough.
// Every test using this helper thereby also checks that a message was sent, even for an empty root
// list.
LibraryScanResult scan(std::vector<fs::path> roots) {
    ScanChannel channel;
    std::atomic<bool> cancel = false;
    scan_library(std::move(roots), cancel, channel);
    std::optional<LibraryScanResult> out;
    EXPECT_EQ(channel.try_receive(out), ScanChannel::Poll::Message);
    return out.value_or(LibraryScanResult{});
}

// Keeps the result's order, so comparisons against this list check sorting as well as content.
std::vector<std::string> names(const LibraryScanResult& result) {
    std::vector<std::string> out;
    for (const auto& game : result.games) {
        out.push_back(game.path.filename().string());
    }
    return out;
}

TEST(LibraryScan, NestedTreeWithCaseInsensitiveExtensionsAndSkippedFiles) {
    TempTree tree;
    const auto snes = demo_bytes(ZELVO_DEMO_SNES);
    const auto gba = demo_bytes(ZELVO_DEMO_GBA);
    write_bytes(tree.root / "GAME.SFC", snes);
    write_bytes(tree.root / "a" / "b" / "c" / "game.Smc", snes);
    write_bytes(tree.root / "a" / "game.gba", gba);
    // These files hold valid SNES bytes, so only their names can exclude them. A lone ".sfc"
    // counts as a stem without an extension in std::filesystem.
    for (const auto* skipped : {"game.sfcx", "game.zip", "README", ".sfc"}) {
        write_bytes(tree.root / "a" / skipped, snes);
    }
    // A directory whose name ends in a ROM extension must not be listed as a game or reported as
    // an error.
    fs::create_directories(tree.root / "folder.sfc");
    const auto result = scan({tree.root});
    EXPECT_EQ(result.error_count, 0U);
    ASSERT_EQ(result.games.size(), 3U);
    for (const auto& game : result.games) {
        EXPECT_EQ(game.title, "Zelvo Demo");  // the database's name up to " ("
        EXPECT_TRUE(game.path.is_absolute());
        // A SHA-1 is 20 bytes, hence 40 hex digits.
        EXPECT_EQ(game.sha1.size(), 40U);
        EXPECT_TRUE(game.record.has_value());
    }
    // Equal titles order by path, component by component.
    EXPECT_EQ(names(result), (std::vector<std::string>{"GAME.SFC", "game.Smc", "game.gba"}));
    // Index 0 is GAME.SFC because "G" sorts before "a"; index 2 is a/game.gba because the
    // component "b" of the other path precedes "game.gba".
    EXPECT_EQ(result.games[0].system, System::Snes);
    EXPECT_EQ(result.games[0].video_standard, 0);  // NTSC
    EXPECT_EQ(result.games[2].system, System::Gba);
    EXPECT_EQ(result.games[2].video_standard, 2);
}

TEST(LibraryScan, RootsAndLinksListEachFileOnce) {
    TempTree tree;
    const auto snes = demo_bytes(ZELVO_DEMO_SNES);
    write_bytes(tree.root / "lib" / "sub" / "one.sfc", snes);
    write_bytes(tree.root / "outside" / "two.sfc", snes);
    // The target lies outside lib, so following the link during the walk would add two.sfc to the
    // first result.
    fs::create_symlink(tree.root / "outside" / "two.sfc", tree.root / "lib" / "link.sfc");
    // The same folder twice, and a folder with its own sub-folder.
    auto result = scan({tree.root / "lib", tree.root / "lib", tree.root / "lib" / "sub"});
    EXPECT_EQ(names(result), (std::vector<std::string>{"one.sfc"}));
    // A single file as a root, and a root that is a link, are taken.
    result = scan({tree.root / "lib" / "link.sfc"});
    EXPECT_EQ(names(result), (std::vector<std::string>{"two.sfc"}));
    // The game carries the target's path, not the link's.
    EXPECT_EQ(result.games[0].path, fs::canonical(tree.root / "outside" / "two.sfc"));
}

TEST(LibraryScan, ErrorsAreListedAndTheOtherFilesStillScanned) {
    TempTree tree;
    write_bytes(tree.root / "good.gba", demo_bytes(ZELVO_DEMO_GBA));
    write_bytes(tree.root / "bad.sfc", std::vector<std::uint8_t>(4096, 0));
    {
        // 65 MiB, sparse: refused from its size before any byte is read.
        std::ofstream(tree.root / "big.sfc").close();
        // 65 * 1024 * 1024 is the 68157440 bytes quoted in the expected error, one MiB over the
        // limit.
        fs::resize_file(tree.root / "big.sfc", 65ULL * 1024 * 1024);
    }
    // A named pipe would block the scan in its open for as long as nobody writes to it.
    ASSERT_TRUE(test_support::make_special_file(test_support::SpecialFile::Fifo, tree.root / "pipe.sfc"));
    // The missing root comes second, so its error follows the three from the first root and can be
    // checked at index 3 without sorting.
    const auto result = scan({tree.root, tree.root / "missing"});
    ASSERT_EQ(result.games.size(), 1U);
    EXPECT_EQ(result.error_count, 4U);
    const auto canonical = fs::canonical(tree.root);
    std::vector<std::string> expected = {
        (canonical / "bad.sfc").string() + ": Invalid SNES cartridge: Invalid ROM header",
        (canonical / "big.sfc").string() + ": ROM of 68157440 bytes exceeds the 64 MiB limit",
        (canonical / "pipe.sfc").string() + ": a named pipe is not a regular file",
    };
    std::vector<std::string> first_three(result.errors.begin(), result.errors.begin() + 3);
    std::sort(first_three.begin(), first_three.end());  // the file system's order is free
    EXPECT_EQ(first_three, expected);
    // A path that does not exist cannot be made canonical, so the text shows the root as it was
    // passed in.
    EXPECT_EQ(result.errors[3],
              "IO error for operation on " + (tree.root / "missing").string() + ": No such file or directory");
}

TEST(LibraryScan, UnreadableFilesCountPastTheFirst32) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: file modes do not stop reading";
    }
    TempTree tree;
    for (int i = 0; i < 40; ++i) {
        const auto path = tree.root / ("locked" + std::to_string(i) + ".sfc");
        write_bytes(path, {1, 2, 3});
        // Deleting a file needs write permission on its folder, not on the file, so TempTree can
        // still clean up.
        fs::permissions(path, fs::perms::none);
    }
    const auto result = scan({tree.root});
    EXPECT_EQ(result.error_count, 40U);
    // The count goes on to 40 while the stored texts stop at the limit.
    EXPECT_EQ(result.errors.size(), SCAN_ERROR_LIMIT);
    EXPECT_TRUE(result.errors[0].ends_with(": Permission denied"));
}

TEST(LibraryScan, ErrorListKeepsTheFirst32Texts) {
    TempTree tree;
    for (int i = 0; i < 40; ++i) {
        // Unlike the locked files, these can be read but are too short to be a ROM; the same cap
        // applies to both kinds of error.
        write_bytes(tree.root / ("bad" + std::to_string(i) + ".sfc"), {1, 2, 3});
    }
    const auto result = scan({tree.root});
    EXPECT_EQ(result.error_count, 40U);
    EXPECT_EQ(result.errors.size(), SCAN_ERROR_LIMIT);
}

TEST(LibraryScan, TitlesFromHeaderAndStemOrderedCaseInsensitively) {
    TempTree tree;
    // File names run against title order, so sorting by path would give gamma first.
    write_bytes(tree.root / "1.gba", gba_titled("gamma"));
    write_bytes(tree.root / "2.gba", gba_titled("Alpha"));
    write_bytes(tree.root / "3.gba", gba_titled("beta"));
    // A header title of blanks counts as none, and the file's stem takes its place.
    write_bytes(tree.root / "Stem Title.gba", gba_titled("   "));
    const auto result = scan({tree.root});
    std::vector<std::string> titles;
    for (const auto& game : result.games) {
        titles.push_back(game.title);
        EXPECT_FALSE(game.record.has_value());
    }
    // Byte order would put "Stem Title" before "beta", as capitals come first; ignoring case puts
    // it last.
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "beta", "gamma", "Stem Title"}));
}

TEST(LibraryScan, EmptyRootsGiveOneEmptyMessage) {
    const auto result = scan({});
    EXPECT_TRUE(result.games.empty());
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.error_count, 0U);
}

TEST(LibraryScan, CancelledScanSendsNothingAndSpawnedScanDeliversOnce) {
    TempTree tree;
    write_bytes(tree.root / "one.sfc", demo_bytes(ZELVO_DEMO_SNES));
    ScanChannel channel;
    std::atomic<bool> cancel = true;
    scan_library({tree.root}, cancel, channel);
    std::optional<LibraryScanResult> out;
    // The channel is still open here, so a cancelled scan shows as Empty rather than Closed.
    EXPECT_EQ(channel.try_receive(out), ScanChannel::Poll::Empty);

    auto scan_handle = spawn_library_scan({tree.root});
    ASSERT_TRUE(scan_handle);
    ScanChannel::Poll poll = ScanChannel::Poll::Empty;
    // The wait ends on Closed as well as on Message, so the state is checked separately
    // afterwards.
    ASSERT_TRUE(zelvo::test_support::wait_until(
        [&] { return (poll = scan_handle->results->try_receive(out)) != ScanChannel::Poll::Empty; },
        "the spawned scan's message"));
    ASSERT_EQ(poll, ScanChannel::Poll::Message);
    EXPECT_EQ(out->games.size(), 1U);
    // The thread then ends and closes its end: no second message.
    ASSERT_TRUE(zelvo::test_support::wait_until(
        [&] { return (poll = scan_handle->results->try_receive(out)) != ScanChannel::Poll::Empty; },
        "the scan thread's closed channel"));
    EXPECT_EQ(poll, ScanChannel::Poll::Closed);
}

}  // namespace
}  // namespace zelvo::launcher::worker
