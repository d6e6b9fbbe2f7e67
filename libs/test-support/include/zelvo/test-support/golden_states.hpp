#pragma once
// The check of a golden savestate kept as test data: it loads, and saving again gives back the
// same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelvo/test-support/files.hpp"

namespace zelvo::test_support {

// `load(bytes)` and `save()` return the core's std::expected results.
template <class Load, class Save>
void expect_saved_again_identically(const std::string& golden_path, Load&& load, Save&& save) {
    const std::vector<std::uint8_t> golden = read_gzip(golden_path);
    ASSERT_FALSE(golden.empty()) << golden_path;
    const auto loaded = load(golden);
    ASSERT_TRUE(loaded) << loaded.error().message();
    const auto again = save();
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), golden.size());
    EXPECT_TRUE(*again == golden) << "the bytes saved again differ from " << golden_path;
}

// A test case's name from a golden file's name: "demo-f20.state.gz" is "demo_f20".
inline std::string golden_case_name(std::string file) {
    file = file.substr(0, file.find('.'));
    for (auto& c : file)
        if (c == '-') c = '_';
    return file;
}

}  // namespace zelvo::test_support
