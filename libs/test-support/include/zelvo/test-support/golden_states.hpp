#pragma once
// The check of a golden savestate kept as test data: it loads, and saving again gives back the
// same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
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

// The values a loaded state put into a machine, one "name=value" line each, written by the test
// field by field without the state code: a state whose fields land in the wrong places shows
// here even when it saves again to the same bytes. Memories appear as a digest of their bytes.
class FieldDump {
public:
    template <class T>
    void operator()(std::string_view name, const T& value) {
        if constexpr (std::is_enum_v<T>) {
            line(name, std::to_string(static_cast<long long>(value)));
        } else if constexpr (std::is_same_v<T, bool>) {
            line(name, value ? "1" : "0");
        } else if constexpr (std::is_integral_v<T>) {
            line(name, std::to_string(value));
        } else {
            // A range of integers: its length and a digest of the values.
            std::uint64_t h = 14695981039346656037ull;
            std::size_t n = 0;
            for (const auto& v : value) {
                h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
                ++n;
            }
            line(name, std::to_string(n) + ":" + std::to_string(h));
        }
    }
    const std::string& text() const noexcept { return text_; }

private:
    void line(std::string_view name, const std::string& value) {
        text_.append(name);
        text_ += '=';
        text_ += value;
        text_ += '\n';
    }
    std::string text_;
};

// The dump kept beside a golden state (same name, ".fields" for ".state.gz"), or empty.
inline std::string golden_fields(const std::string& golden_path) {
    std::ifstream in(golden_path.substr(0, golden_path.find(".state.gz")) + ".fields");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares two dumps line by line and names the lines that differ (at most ten).
inline void expect_same_fields(const std::string& actual, const std::string& expected) {
    ASSERT_FALSE(expected.empty()) << "no field dump beside the golden state";
    std::istringstream a(actual);
    std::istringstream e(expected);
    std::string got;
    std::string want;
    int differences = 0;
    for (int line = 1; std::getline(e, want); ++line) {
        if (!std::getline(a, got)) got = "(missing)";
        if (got != want && ++differences <= 10)
            ADD_FAILURE() << "line " << line << ": " << got << ", expected " << want;
    }
    if (std::getline(a, got)) ADD_FAILURE() << "more fields than the dump holds: " << got;
    EXPECT_EQ(differences, 0);
}

}  // namespace zelvo::test_support
