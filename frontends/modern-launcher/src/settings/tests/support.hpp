/*
 * Gives a test its own folder under /tmp and makes the settings.toml in it the file of the
 * process-wide store. SetUp creates the folder before it points ZELVO_DATA_DIR and the store at
 * it, and TearDown removes it. write and read go straight to the disk, so after a write the store
 * has to be loaded or replaced before it sees the new text.
 */
#pragma once
// A fresh data folder per test, with the process-wide settings store pointed at its settings.toml.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <toml++/toml.h>

#include "zelvo/settings/settings.hpp"

namespace zelvo::launcher::test {

class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/zelvo-launcher-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        ::setenv("ZELVO_DATA_DIR", dir.c_str(), 1);
        file = dir / "settings.toml";
        settings::replace_store(settings::SettingsStore::load(file));
    }
    void TearDown() override {
        // The overload with an error code does not throw when the removal fails.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void write(std::string_view text) const { write(file, text); }
    static void write(const std::filesystem::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A missing launcher table gives an empty one.
    toml::table launcher_table() const {
        const toml::table root = toml::parse(read());
        const toml::table* t = root["frontends"]["launcher"].as_table();
        return t ? *t : toml::table{};
    }

    std::filesystem::path dir;
    std::filesystem::path file;
};

}  // namespace zelvo::launcher::test
