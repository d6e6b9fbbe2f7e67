/*
 * Gives inert answers: actions do nothing, and queries return a fixed, empty or default value. No
 * call changes any state, so results do not depend on call order, and a derived fake such as
 * StreamCore can override one method without keeping the others in step.
 */
#pragma once
// The base of the debugger tests' fake cores: one processor "cpu" on region "bus", and a quiet answer to every
// other call a core must take, so a fake spells out only what its tests look at.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/core-api/debug_core.hpp"

namespace zelvo::debugger::test {

class QuietCore : public DebugCore {
public:
    void reset() override {}
    void step_instruction() override {}
    void run_frame() override {}
    std::optional<AudioSpec> audio_spec() const override { return std::nullopt; }
    void drain_audio(std::vector<std::int16_t>&) override {}
    void set_button(unsigned, Button, bool) override {}
    std::vector<ControllerInfo> controllers() const override { return {}; }
    std::optional<CartridgeInfo> cartridge_info() const override { return std::nullopt; }
    SystemInfo system_info() const override { return {}; }
    FrameView frame() const override { return {}; }
    std::optional<std::chrono::nanoseconds> frame_interval() const override { return std::nullopt; }
    // Saving succeeds with zero bytes and load_state accepts any bytes, so a round trip reports
    // success while restoring nothing.
    std::expected<std::vector<std::uint8_t>, SavestateError> save_state() override {
        return std::vector<std::uint8_t>{};
    }
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t>) override { return {}; }
    std::optional<std::span<const std::uint8_t>> save_ram() const override { return std::nullopt; }
    bool load_save_ram(std::span<const std::uint8_t>) override { return false; }

    std::vector<CpuInfo> processors() const override { return {CpuInfo::make("cpu", "CPU", "bus")}; }
    std::uint32_t pc(std::string_view) const override { return 0; }
    void debug_step() override {}
    // The breakpoints are not looked at; a test that needs a stop at one must override this.
    StopReason run_until_break(std::span<const Breakpoint>) override { return StopReason::Completed; }
    const CartridgePanel& cartridge_panel() const override { return panel_; }
    void set_cover_art(std::shared_ptr<const Image>) override {}
    std::string status_line(std::string_view state) const override { return std::string(state); }

private:
    // Kept as a member because cartridge_panel returns a reference, which must outlive the call.
    CartridgePanel panel_;
};

}  // namespace zelvo::debugger::test
