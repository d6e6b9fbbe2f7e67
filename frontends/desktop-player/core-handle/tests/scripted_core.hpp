/*
 * Stands in for an emulated system so that tests control every answer the handle receives. Tests
 * fill the public fields before or after the core is adopted, and the overrides read them at each
 * call, so later changes show through. Button presses and resets are recorded without any check,
 * which lets a test see exactly what the handle passed on. Running a frame does nothing: sound and
 * pixels change only when a test sets them.
 */
#pragma once
// A core whose answers a test sets and whose calls it records, for the handle and adapter tests.

#include <chrono>
#include <optional>
#include <vector>

#include "zelvo/core-api/core.hpp"

namespace zelvo::test {

inline constexpr std::string_view scripted_sha1 = "0123456789abcdef0123456789abcdef01234567";

// A core whose answers the test sets and whose calls it records.
struct ScriptedCore final : Core {
    std::optional<zelvo::AudioSpec> audio = zelvo::AudioSpec{32000, 2};
    struct Press {
        unsigned port;
        Button button;
        bool pressed;
        friend bool operator==(const Press&, const Press&) = default;
    };
    // Unset by default, which makes adoption fail, so a test that needs a handle must fill it in.
    std::optional<CartridgeInfo> cartridge;
    std::vector<zelvo::ControllerInfo> ports;
    std::vector<std::int16_t> queued;
    std::vector<std::uint32_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::chrono::nanoseconds> interval;
    std::vector<std::uint8_t> sram;
    bool refuse_state = false;
    std::vector<Press> presses;
    int resets = 0;

    void reset() override { ++resets; }
    void step_instruction() override {}
    void run_frame() override {}
    std::optional<zelvo::AudioSpec> audio_spec() const override { return audio; }
    // Appends to the caller's buffer without clearing it, then empties the queue, so a sample
    // leaves the core once.
    void drain_audio(std::vector<std::int16_t>& out) override {
        out.insert(out.end(), queued.begin(), queued.end());
        queued.clear();
    }
    void set_button(unsigned port, Button button, bool pressed) override { presses.push_back({port, button, pressed}); }
    std::vector<zelvo::ControllerInfo> controllers() const override { return ports; }
    std::optional<CartridgeInfo> cartridge_info() const override { return cartridge; }
    SystemInfo system_info() const override { return {}; }
    // Gives a view of the pixel vector and does not compare it with the size, so tests can present
    // inconsistent frames.
    FrameView frame() const override { return {pixels, width, height}; }
    std::optional<std::chrono::nanoseconds> frame_interval() const override { return interval; }
    std::expected<std::vector<std::uint8_t>, SavestateError> save_state() override {
        if (refuse_state) return std::unexpected(SavestateError::not_supported());
        return std::vector<std::uint8_t>{1, 2, 3};
    }
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t>) override {
        if (refuse_state) return std::unexpected(SavestateError::wrong_rom());
        return {};
    }
    std::optional<std::span<const std::uint8_t>> save_ram() const override {
        // An empty vector stands for a cartridge without save memory.
        if (sram.empty()) return std::nullopt;
        return std::span<const std::uint8_t>(sram);
    }
    bool load_save_ram(std::span<const std::uint8_t> bytes) override {
        // The size must match exactly, and a refused load leaves the old contents in place.
        if (bytes.size() != sram.size()) return false;
        sram.assign(bytes.begin(), bytes.end());
        return true;
    }
};

}  // namespace zelvo::test
