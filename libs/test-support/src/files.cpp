// Whole-file and gzip readers for test data.

#include "zelvo/test-support/files.hpp"

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace zelvo::test_support {

// A file that cannot be opened gives an empty vector, as an empty file does; load_system takes
// both as no cartridge.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_gzip(const std::string& path) {
    std::vector<std::uint8_t> out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    std::uint8_t buffer[65536];
    int n = 0;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    // A negative count is a read or data error: bytes unpacked before it are dropped.
    if (n < 0) out.clear();
    gzclose(f);
    return out;
}

}  // namespace zelvo::test_support
