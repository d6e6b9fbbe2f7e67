/*
 * Runs list_folder against real temporary folders and compares names, order, warnings and error
 * texts literally. The outcome has three shapes: a listing, an error string, or nothing at all
 * when the callback says to stop. Most tests go through a helper that unwraps the listing; the
 * failure test reads the raw outcome instead. The last test drives the background worker, where
 * requests are submitted through a handle and results are polled from it.
 */
#include "worker/folder_browse.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "worker/tests/scan_fixture.hpp"
#include "zelvo/test-support/wait.hpp"

namespace zelvo::launcher::worker {
namespace {

namespace fs = std::filesystem;
using zelvo::launcher::worker::testing::TempTree;
using zelvo::launcher::worker::testing::write_bytes;

// Uses EXPECT because gtest's fatal assertions only work in functions returning void; a failed
// call is recorded and yields an empty listing.
FolderListing listed(const fs::path& path) {
    auto outcome = list_folder(path, [] { return true; });
    EXPECT_TRUE(outcome && std::holds_alternative<FolderListing>(*outcome));
    return outcome && std::holds_alternative<FolderListing>(*outcome) ? std::get<FolderListing>(*outcome)
                                                                      : FolderListing{};
}

std::vector<std::string> entry_names(const FolderListing& listing) {
    std::vector<std::string> out;
    for (const auto& e : listing.entries) {
        out.push_back(e.name);
    }
    return out;
}

TEST(FolderBrowse, ParentThenFoldersThenFilesByLowerCasedName) {
    TempTree tree;
    for (const auto* folder : {"beta", "Alpha", "gamma"}) {
        fs::create_directories(tree.root / folder);
    }
    write_bytes(tree.root / "b.sfc", {1});
    write_bytes(tree.root / "A.gba", {1});
    // One link leads to a folder and one to a file; both must vanish from the entries and add up
    // to a single warning.
    fs::create_symlink(tree.root / "beta", tree.root / "link1");
    fs::create_symlink(tree.root / "b.sfc", tree.root / "link2");
    const auto listing = listed(tree.root);
    EXPECT_EQ(entry_names(listing), (std::vector<std::string>{"..", "Alpha", "beta", "gamma", "A.gba", "b.sfc"}));
    EXPECT_EQ(listing.directory, fs::canonical(tree.root));
    // Expected paths are canonical because the temporary directory may itself lie behind a link.
    EXPECT_EQ(listing.entries[0].path, fs::canonical(tree.root).parent_path());
    EXPECT_TRUE(listing.entries[1].is_dir);
    EXPECT_FALSE(listing.entries[4].is_dir);
    EXPECT_EQ(listing.warnings, (std::vector<std::string>{"2 symbolic links hidden"}));
    EXPECT_FALSE(listing.truncated);
}

TEST(FolderBrowse, RootLeadsToTheTopLevelAndTheTopLevelListsTheRoot) {
    const auto root = listed("/");
    ASSERT_FALSE(root.entries.empty());
    EXPECT_EQ(root.entries[0].name, "..");
    // The empty path is the request for the top level, so following ".." from "/" leads to the
    // listing checked next.
    EXPECT_TRUE(root.entries[0].path.empty());
    const auto top = listed("");
    EXPECT_TRUE(top.directory.empty());
    ASSERT_EQ(top.entries.size(), 1U);
    EXPECT_EQ(top.entries[0].path, fs::path("/"));
}

TEST(FolderBrowse, LargeFolderKeepsTheFirst1023InListingOrder) {
    TempTree tree;
    for (int i = 0; i < 1100; ++i) {
        // Files are created from f1099 down to f0000, so creation order is the reverse of the
        // expected order; zero padding makes name order equal number order.
        std::ofstream(tree.root / fmt::format("f{:04}.sfc", 1099 - i)).close();
    }
    const auto listing = listed(tree.root);
    // The extra one is "..", which does not count towards the limit: index 1 is f0000 and the last
    // of 1023 files is f1022.
    ASSERT_EQ(listing.entries.size(), FOLDER_ENTRY_LIMIT + 1);
    EXPECT_TRUE(listing.truncated);
    EXPECT_EQ(listing.entries[1].name, "f0000.sfc");
    EXPECT_EQ(listing.entries.back().name, "f1022.sfc");
    EXPECT_EQ(listing.warnings, (std::vector<std::string>{
                                    "Showing the first 1023 entries of 1100; choose a more specific configured root "
                                    "for additional folders"}));
}

TEST(FolderBrowse, FailuresNameThePath) {
    TempTree tree;
    const auto missing = tree.root / "missing";
    auto outcome = list_folder(missing, [] { return true; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::get<std::string>(*outcome), "Cannot open " + missing.string() + ": No such file or directory");
    write_bytes(tree.root / "file.sfc", {1});
    outcome = list_folder(tree.root / "file.sfc", [] { return true; });
    // An existing path is reported in canonical form, while the missing one above appears as it
    // was given.
    EXPECT_EQ(std::get<std::string>(*outcome),
              "Cannot list " + fs::canonical(tree.root / "file.sfc").string() + ": Not a directory");
    // A superseded request stops and delivers nothing.
    EXPECT_FALSE(list_folder(tree.root, [] { return false; }));
}

TEST(FolderBrowse, WorkerDeliversOnlyTheNewestRequest) {
    TempTree tree;
    fs::create_directories(tree.root / "a" / "inside-a");
    fs::create_directories(tree.root / "b" / "inside-b");
    auto handle = spawn_folder_browse(tree.root / "a");
    ASSERT_TRUE(handle);
    handle->submit(tree.root / "b");
    std::optional<FolderOutcome> outcome;
    const auto next_outcome = [&] {
        return zelvo::test_support::wait_until([&] { return (outcome = handle->take()).has_value(); },
                                               "a folder listing");
    };
    ASSERT_TRUE(next_outcome());
    // Taking the newest request's result clears the flag.
    EXPECT_FALSE(handle->pending);
    EXPECT_EQ(std::get<FolderListing>(*outcome).directory, fs::canonical(tree.root / "b"));
    // The worker lists one request after another: once a later one is delivered, the superseded first has been
    // dropped, not kept for later.
    handle->submit(tree.root);
    ASSERT_TRUE(next_outcome());
    EXPECT_EQ(std::get<FolderListing>(*outcome).directory, fs::canonical(tree.root));
    EXPECT_FALSE(handle->take());
}

}  // namespace
}  // namespace zelvo::launcher::worker
