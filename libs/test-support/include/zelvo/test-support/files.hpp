#pragma once
// Reading the files tests use: whole files, and the gzip-compressed golden files kept as test data.

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::test_support {

// The file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::string& path);

// The uncompressed bytes of a gzip file; empty when it cannot be read.
std::vector<std::uint8_t> read_gzip(const std::string& path);

}  // namespace zelvo::test_support
