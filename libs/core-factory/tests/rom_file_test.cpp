/*
 * Tests the limited ROM reader on real file system objects: a temporary file resized around the
 * limit, a missing path, a folder and a pipe. Successful reads are judged by size and last byte,
 * refusals by their exact text. The pipe test needs a second thread to offer data while the reader
 * is called.
 */
#include "zelvo/core-factory/rom_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class TempFile {
public:
    TempFile() {
        std::string tmpl = (fs::temp_directory_path() / "zelvo-rom-XXXXXX").string();
        // Creates the file and writes its final name over the X's in tmpl, so the path is taken
        // only afterwards. The descriptor is not needed.
        const int fd = ::mkstemp(tmpl.data());
        ::close(fd);
        path_ = tmpl;
    }
    // Runs even when a failed ASSERT leaves the test early.
    ~TempFile() { fs::remove(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(ReadRomLimited, SizesAroundTheLimit) {
    TempFile file;
    EXPECT_EQ(zelvo::core_factory::read_rom_limited(file.path()).value().size(), 0u);  // empty file: zero bytes

    fs::resize_file(file.path(), zelvo::core_factory::rom_size_limit);
    {
        // Opening for both input and output keeps the existing content; the inner scope closes the
        // stream, so the byte is on file before the read. It replaces the last zero, which leaves
        // the size at the limit and shows that the read reached the end.
        std::fstream f(file.path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-1, std::ios::end);
        f.put('\x5A');
    }
    const auto full = zelvo::core_factory::read_rom_limited(file.path());
    ASSERT_TRUE(full);
    ASSERT_EQ(full->size(), zelvo::core_factory::rom_size_limit);
    EXPECT_EQ(full->back(), 0x5A);

    fs::resize_file(file.path(), zelvo::core_factory::rom_size_limit + 1);
    const auto over = zelvo::core_factory::read_rom_limited(file.path());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "ROM of 67108865 bytes exceeds the 64 MiB limit");
}

// The expected texts are Linux's own for ENOENT and EISDIR.
TEST(ReadRomLimited, MissingFileAndFolderGiveTheSystemText) {
    const auto missing = zelvo::core_factory::read_rom_limited("/nonexistent/zelvo/game.sfc");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    const auto folder = zelvo::core_factory::read_rom_limited(fs::temp_directory_path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory");
}

TEST(ReadRomLimited, APipeIsRefusedUnread) {
    // A pipe reports size 0 and would deliver more than the limit: it is refused before a byte is taken.
    std::signal(SIGPIPE, SIG_IGN);  // the writer outlives the reader
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Gives the pipe's read end a path, so it can be passed like a file name.
    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    std::thread writer([&] {
        std::vector<char> chunk(1 << 20, 'x');
        std::size_t sent = 0;
        while (sent <= zelvo::core_factory::rom_size_limit) {
            const ssize_t n = ::write(fds[1], chunk.data(), chunk.size());
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    const auto piped = zelvo::core_factory::read_rom_limited(path);
    ::close(fds[0]);
    // Join only after the read end is closed: the writer may be blocked on a full pipe, and the
    // close makes its write fail and ends the loop.
    writer.join();
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error(), "a named pipe is not a regular file");
}

}  // namespace
