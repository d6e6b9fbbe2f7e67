/*
 * Checks on real files how paths and bytes are classified, which reads are refused, and that an
 * atomic write either replaces its target completely or leaves it as it was. The tests that touch
 * the disk work in a temporary folder of their own and compare contents by reading the file back.
 * Some expected errors are the exact texts of the system, so they depend on the platform's
 * wording.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "save/files.hpp"

namespace fs = std::filesystem;
using zelvo::debugger::save::classify;
using zelvo::debugger::save::file_name_text;
using zelvo::debugger::save::has_lua_extension;
using zelvo::debugger::save::OpenKind;
using zelvo::debugger::save::read_bytes;
using zelvo::debugger::save::read_text;
using zelvo::debugger::save::write_atomically;

namespace {

// A fresh folder for one test. The destructor removes it with its contents, also when a failed
// ASSERT leaves the test early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string and not
        // a literal.
        std::string pattern = (fs::temp_directory_path() / "zelvo-save-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        // Entries can't be removed from a folder without write permission, so the owner's rights
        // on this folder are added back before the removal. Both calls report through an error
        // code that is dropped, because a destructor must not throw.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
};

void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A file that can't be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file is there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(OpenRules, ExtensionIsTheTextAfterTheLastDotOfTheName) {
    // A leading dot starts a name and not an extension, so ".lua" fails while "x..lua" passes on
    // its last dot. A trailing slash is passed over, which makes "dir.lua/" count, but
    // "dir.lua/.." ends in a parent component and doesn't.
    struct Case {
        const char* path;
        bool lua;
    } cases[] = {
        {"game.lua", true}, {"GAME.LUA", true},   {"dir/game.Lua", true}, {".lua", false},    {"dir/.lua", false},
        {"a.b.lua", true},  {"game.luac", false}, {"game.lu", false},     {"lua", false},     {"dir.lua/..", false},
        {"..", false},      {"x..lua", true},     {"game.sfc", false},    {"dir.lua/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(has_lua_extension(c.path), c.lua) << c.path;
}

TEST(OpenRules, FileNameFallsBackToTheWholePathForParentComponent) {
    EXPECT_EQ(file_name_text("roms/game.sfc"), "game.sfc");
    EXPECT_EQ(file_name_text("roms/.."), "roms/..");
    EXPECT_EQ(file_name_text(".."), "..");
    // The byte 0xFF can't occur in UTF-8; the three bytes EF BF BD in the expected text are the
    // encoding of U+FFFD.
    EXPECT_EQ(file_name_text(fs::path(std::string("bad\xff.sfc"))), "bad\xEF\xBF\xBD.sfc");
}

TEST(OpenRules, NameThenMagicThenRom) {
    const auto state = bytes_of("ZVST\x07\x00 rest");
    // The first row shows that classify and has_lua_extension differ: a file named just ".lua" is
    // a script here, though it has no extension there.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        OpenKind kind;
    } cases[] = {
        {".lua", bytes_of("print(1)"), OpenKind::Script},
        {"X.LUA", state, OpenKind::Script},  // the name wins over the magic
        {"quick.sav", state, OpenKind::Savestate},
        {"game.sfc", state, OpenKind::Savestate},
        {"game.sfc", bytes_of("ZVS"), OpenKind::Rom},  // too short for the magic
        {"lua", bytes_of("x"), OpenKind::Rom},
        {"game.gba", bytes_of("zvst"), OpenKind::Rom},
    };
    for (const Case& c : cases) EXPECT_EQ(classify(c.name, c.bytes), c.kind) << c.name;
}

TEST(OpenFiles, ReadsRefuseFoldersOversizeFilesAndBadText) {
    TempDir dir;
    EXPECT_EQ(read_bytes(dir.path).error(), "Is a directory");
    const fs::path big = dir.path / "big.sfc";
    {
        // Seeking to the last byte and writing one zero gives a file of 65 * 1024 * 1024 =
        // 68157440 bytes without writing them all. The enclosing block closes the stream, so the
        // full size is on disk before the read.
        std::ofstream out(big, std::ios::binary);
        out.seekp(65ll * 1024 * 1024 - 1);
        out.put('\0');
    }
    EXPECT_EQ(read_bytes(big).error(), "ROM of 68157440 bytes exceeds the 64 MiB limit");
    put(dir.path / "bad.lua", "print('\xff')");
    EXPECT_FALSE(read_text(dir.path / "bad.lua").has_value());
    // C3 A9 is a valid two-byte UTF-8 sequence, so this text must come back byte for byte, unlike
    // the lone FF above.
    put(dir.path / "good.lua", "print('\xc3\xa9')");
    EXPECT_EQ(read_text(dir.path / "good.lua").value(), "print('\xc3\xa9')");
    EXPECT_FALSE(read_bytes(dir.path / "missing").has_value());
}

TEST(AtomicWrite, ReplacesTheFileAndKeepsItsMode) {
    TempDir dir;
    const fs::path target = dir.path / "script.lua";
    put(target, "old");
    ::chmod(target.c_str(), 0600);
    const auto data = bytes_of("new text");
    ASSERT_TRUE(write_atomically(target, data).has_value());
    EXPECT_EQ(slurp(target), "new text");
    struct stat st {};
    ::stat(target.c_str(), &st);
    // The target was narrowed to 0600 before the write. Replacing it with a new file must carry
    // that mode over, or a private file would become readable to others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One entry left in the folder means that the temporary file is gone after a successful write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, FailureAfterTheTemporaryFileLeavesTheTargetIntact) {
    TempDir dir;
    const fs::path target = dir.path / "dump.bin";
    put(target, "original");
    fs::path seen;
    // The hook runs when the temporary file is complete but the target is still untouched.
    // Returning an error from it stands for a failure at that very point.
    auto result = write_atomically(target, bytes_of("replacement"), [&](const fs::path& temporary) {
        seen = temporary;
        // Reading through a separate stream proves that the bytes have already left the writer's
        // buffers when the hook is called.
        EXPECT_EQ(slurp(temporary), "replacement");
        return std::expected<void, std::string>(std::unexpected(std::string("injected")));
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "injected");
    EXPECT_EQ(slurp(target), "original");
    // The path saved by the hook shows that the abandoned temporary file was removed too.
    EXPECT_FALSE(fs::exists(seen));
}

TEST(AtomicWrite, ReadOnlyFolderAndFolderTargetFail) {
    TempDir dir;
    EXPECT_EQ(write_atomically(dir.path, bytes_of("x")).error(), "Is a directory");
    // Root may write to a folder whatever its mode, so the refusal expected below would not
    // happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    const fs::path locked = dir.path / "locked";
    fs::create_directory(locked);
    put(locked / "keep.bin", "kept");
    // Read and execute without write lets files be opened but not created or renamed in the
    // folder. The write has to fail although keep.bin itself is writable.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = write_atomically(locked / "keep.bin", bytes_of("x"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Permission denied");
    EXPECT_EQ(slurp(locked / "keep.bin"), "kept");
}
