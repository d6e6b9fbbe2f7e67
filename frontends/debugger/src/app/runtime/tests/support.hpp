/*
 * Gives the run tests a real core built from a demo ROM and an audio backend without hardware. The
 * backend hands out streams that never ask for samples, so whatever a tick queues stays queued.
 */
#pragma once
// Shared by the run tests: the demo ROMs' debug cores and an audio device that plays nothing.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "zelvo/audio/audio.hpp"
#include "zelvo/core-factory/debug_factory.hpp"

namespace zelvo::debugger::app::runtime::testing {

// An unreadable file yields an empty ROM here. If the factory rejects the ROM, the failure is
// recorded with the path and null is returned, so callers assert on the result.
inline std::unique_ptr<DebugCore> demo_core(System system, const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto core = core_factory::core_for_rom(system, std::move(rom), "demo");
    EXPECT_TRUE(core) << path;
    return core ? std::move(*core) : nullptr;
}

class QuietStream final : public audio::OutputStream {
public:
    std::expected<void, std::string> play() override { return {}; }
};

// Fails to open with `error` when it is set.
class FakeBackend final : public audio::AudioBackend {
public:
    std::string error;
    int builds = 0;
    bool has_default_device() override { return error.empty(); }
    std::expected<audio::StreamConfig, std::string> default_output_config() override {
        if (!error.empty()) return std::unexpected(error);
        return audio::StreamConfig{48000, 2, audio::SampleFormat::F32, "F32LE"};
    }
    std::expected<std::unique_ptr<audio::OutputStream>, std::string> build_output_stream(
        const audio::StreamConfig&, audio::StreamCallbacks) override {
        // The callbacks are dropped unused, which is why the queue never drains.
        ++builds;
        return std::make_unique<QuietStream>();
    }
};

}  // namespace zelvo::debugger::app::runtime::testing
