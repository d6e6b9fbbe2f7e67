/*
 * Tests the core loader with demo ROMs written to a temporary folder. Entries come from a real
 * library scan, so identity and system are what the launcher would pass on. Most tests call the
 * load function directly on the test's own thread; the last one starts the worker and goes through
 * the handle to check which outcome is delivered.
 */
#include "worker/core_load.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "worker/library_scan.hpp"
#include "worker/tests/scan_fixture.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::launcher::worker {
namespace {

namespace fs = std::filesystem;
using zelvo::launcher::worker::testing::demo_bytes;
using zelvo::launcher::worker::testing::TempTree;
using zelvo::launcher::worker::testing::write_bytes;

// Scans one file on the calling thread, so the message is already there when the channel is polled
// once. On failure the expectation is recorded and an empty entry returned, which avoids indexing
// an empty list.
catalog::GameEntry scanned(const fs::path& path) {
    ScanChannel channel;
    std::atomic<bool> cancel = false;
    scan_library({path}, cancel, channel);
    std::optional<LibraryScanResult> result;
    channel.try_receive(result);
    EXPECT_TRUE(result && result->games.size() == 1);
    return result && !result->games.empty() ? result->games[0] : catalog::GameEntry{};
}

TEST(CoreLoad, BothDemoRomsLoadWithTheirFrameIntervals) {
    TempTree tree;
    write_bytes(tree.root / "demo.sfc", demo_bytes(ZELVO_DEMO_SNES));
    write_bytes(tree.root / "demo.gba", demo_bytes(ZELVO_DEMO_GBA));
    for (const auto* name : {"demo.sfc", "demo.gba"}) {
        const auto entry = scanned(tree.root / name);
        // The data folder holds no save yet, which must count neither as a failed restore nor as a
        // reason to turn persistence off.
        auto outcome = load_game({entry, tree.root / "data"});
        ASSERT_TRUE(std::holds_alternative<LoadedGame>(outcome)) << std::get<std::string>(outcome);
        auto& loaded = std::get<LoadedGame>(outcome);
        EXPECT_EQ(loaded.system, entry.system);
        EXPECT_EQ(loaded.game.identity, entry.sha1);
        EXPECT_EQ(loaded.data_dir, tree.root / "data");
        EXPECT_GT(loaded.frame_interval.count(), 0);
        EXPECT_TRUE(loaded.notes.empty());
        EXPECT_TRUE(loaded.save_ram_persistence.is_enabled());
        ASSERT_TRUE(loaded.core);
        loaded.core->run_frame();
    }
}

TEST(CoreLoad, ChangedMissingAndBadRomsGiveTheirTexts) {
    TempTree tree;
    write_bytes(tree.root / "demo.sfc", demo_bytes(ZELVO_DEMO_SNES));
    auto entry = scanned(tree.root / "demo.sfc");
    // Same path, other contents: the stored SHA-1 no longer matches, and the load stops before a
    // core is made.
    write_bytes(tree.root / "demo.sfc", demo_bytes(ZELVO_DEMO_GBA));
    // No data directory is needed, because each of these loads fails before storage is used.
    EXPECT_EQ(std::get<std::string>(load_game({entry, std::nullopt})),
              "ROM changed since the library was scanned; rescan before launching");
    fs::remove(tree.root / "demo.sfc");
    EXPECT_EQ(std::get<std::string>(load_game({entry, std::nullopt})), "No such file or directory");
    // Bytes that match their identity but hold no cartridge.
    const std::vector<std::uint8_t> bad(4096, 0);
    write_bytes(tree.root / "bad.sfc", bad);
    entry.path = tree.root / "bad.sfc";
    // Uses the hash of the zero bytes themselves, so the identity check passes and the error has
    // to come from making the core.
    entry.sha1 = RomIdentity::of(bad).sha1;
    EXPECT_EQ(std::get<std::string>(load_game({entry, std::nullopt})), "Invalid SNES cartridge: Invalid ROM header");
}

TEST(CoreLoad, StoredSaveRamOfTheWrongSizeIsProtected) {
    TempTree tree;
    write_bytes(tree.root / "demo.sfc", demo_bytes(ZELVO_DEMO_SNES));
    const auto entry = scanned(tree.root / "demo.sfc");
    const auto data = tree.root / "data";
    const GameKey key{entry.sha1, System::Snes};
    // Three bytes of value 7, a size the demo cartridge does not accept.
    ASSERT_TRUE(storage::write_file(data, key, storage::GameFile::save_ram(), std::vector<std::uint8_t>(3, 7)));
    auto outcome = load_game({entry, data});
    // Throws if the outcome is a text, so this also shows that a rejected save does not prevent
    // the load.
    auto& loaded = std::get<LoadedGame>(outcome);
    EXPECT_FALSE(loaded.save_ram_persistence.is_enabled());
    EXPECT_EQ(loaded.notes, (std::vector<std::string>{"Backup restore failed: Stored save RAM (3 bytes) does not fit "
                                                      "this cartridge. Existing backup is protected."}));
}

// Holds for any timing: the first request may be replaced while waiting or be loading already, and
// in both cases its generation is outdated.
TEST(CoreLoad, OnlyTheNewestRequestIsDeliveredAndCancelDropsIt) {
    TempTree tree;
    write_bytes(tree.root / "demo.sfc", demo_bytes(ZELVO_DEMO_SNES));
    write_bytes(tree.root / "demo.gba", demo_bytes(ZELVO_DEMO_GBA));
    const auto snes = scanned(tree.root / "demo.sfc");
    const auto gba = scanned(tree.root / "demo.gba");
    CoreLoadHandle handle;
    ASSERT_TRUE(spawn_core_loader(handle.slot));
    handle.submit({snes, tree.root / "data"});
    handle.submit({gba, tree.root / "data"});
    EXPECT_TRUE(handle.pending);
    std::optional<LoadOutcome> outcome;
    const auto next_outcome = [&] {
        // Each poll stores what it took, because a successful take empties the slot and the
        // outcome could not be fetched again.
        return zelvo::test_support::wait_until([&] { return (outcome = handle.take()).has_value(); }, "a loaded core");
    };
    ASSERT_TRUE(next_outcome());
    EXPECT_FALSE(handle.pending);
    EXPECT_EQ(std::get<LoadedGame>(*outcome).system, System::Gba);
    // The loader takes one request after another, so the first request's load has ended by now: its core never
    // arrives.
    EXPECT_FALSE(handle.take());

    handle.submit({snes, tree.root / "data"});
    // The worker may be in the middle of this load; cancelling does not wait for it, yet the
    // handle stops being pending at once.
    handle.cancel();
    EXPECT_FALSE(handle.pending);
    // A later request is delivered after the cancelled one's load has ended; that one's core is dropped.
    handle.submit({gba, tree.root / "data"});
    ASSERT_TRUE(next_outcome());
    EXPECT_EQ(std::get<LoadedGame>(*outcome).system, System::Gba);
    // The slot is empty after the one delivery, so the cancelled SNES load left nothing behind.
    EXPECT_FALSE(handle.take());
}

}  // namespace
}  // namespace zelvo::launcher::worker
