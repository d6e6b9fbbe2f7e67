#include "zelvo/common/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>

#include "zelvo/test-support/special_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using test_support::make_special_file;
using test_support::SpecialFile;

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

void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Reads on another thread and gives up after a bound that only a hang reaches; a FIFO that blocked the open is
// then opened for writing, so the reader and the test end.
std::expected<std::vector<std::uint8_t>, file_io::FileError> read_bounded(const fs::path& path,
                                                                          const file_io::FileKind& kind) {
    auto reading = std::async(std::launch::async, [&] { return file_io::read_file(path, kind); });
    if (reading.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
        const int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "reading " << path << " hung";
        auto result = reading.get();
        if (unblock >= 0) ::close(unblock);
        return result;
    }
    return reading.get();
}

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
             fs::resize_file(p, 1024 * file_io::MiB);
         },
         file_io::savestate, "savestate of 1073741824 bytes exceeds the 16 MiB limit"},
        {"one-byte-over",
         [](const fs::path& p) {
             put(p, "");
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
        EXPECT_FALSE(read.error().missing()) << c.name;
        // Refused, not removed.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << c.name;
    }
}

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
    file_io::detail::seed_temp_names(77);
    const fs::path first = dir.path / file_io::detail::next_temp_name();
    const fs::path second = dir.path / file_io::detail::next_temp_name();
    fs::create_symlink(victim, first);
    fs::create_directory(second);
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

// The file size limit makes write() fail as a full disk would, without a file system of our own.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(WriteAtomically, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path target = dir.path / "script.lua";
    put(target, "print('old')");
    const std::string big(64 * 1024, 'x');
    std::expected<void, file_io::FileError> written;
    {
        const FileSizeLimit limit(4096);
        written = file_io::write_atomically(target, text_bytes(big));
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().error, std::errc::file_too_large);
    EXPECT_EQ(slurp(target), "print('old')");
    EXPECT_EQ(entries_in(dir.path), 1u);

    const auto hooked =
        file_io::write_atomically(target, text_bytes("print('new')"), {.before_replace = [](auto&) {
                                      return std::expected<void, std::string>(std::unexpected(std::string("injected")));
                                  }});
    ASSERT_FALSE(hooked);
    EXPECT_EQ(hooked.error().message(), "injected");
    EXPECT_EQ(slurp(target), "print('old')");
    EXPECT_EQ(entries_in(dir.path), 1u);
}

}  // namespace
