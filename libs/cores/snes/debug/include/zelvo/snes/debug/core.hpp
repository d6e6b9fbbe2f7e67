#pragma once
// The debugger's build of the SNES core: the core object the player runs, with the debugger's
// state beside it (the cartridge panel, the access set and events of the last step or run).
// Processors, program counters, the status line, stepping and the register names answer here;
// a run stops on execute breakpoints of the main processor.

#include <memory>
#include <optional>
#include <string>

#include "zelvo/core-api/debug_core.hpp"
#include "zelvo/snes/core/core.hpp"
#include "zelvo/snes/debug/video.hpp"
#include "zelvo/snes/machine/debug_state.hpp"

namespace zelvo::snes::debug {

class SnesDebugCore final : public DebugCore {
public:
    SnesDebugCore(cartridge::SnesCartridge cartridge, std::string display_name);

    // --- Core ---
    void reset() override;
    void step_instruction() override { core_->step_instruction(); }
    void run_frame() override { core_->run_frame(); }
    std::optional<AudioSpec> audio_spec() const override { return core_->audio_spec(); }
    void drain_audio(std::vector<std::int16_t>& out) override { core_->drain_audio(out); }
    void set_button(unsigned port, Button button, bool pressed) override { core_->set_button(port, button, pressed); }
    std::vector<ControllerInfo> controllers() const override { return core_->controllers(); }
    std::optional<CartridgeInfo> cartridge_info() const override { return core_->cartridge_info(); }
    SystemInfo system_info() const override { return core_->system_info(); }
    FrameView frame() const override { return core_->frame(); }
    std::optional<std::chrono::nanoseconds> frame_interval() const override { return core_->frame_interval(); }
    std::expected<std::vector<std::uint8_t>, SavestateError> save_state() override { return core_->save_state(); }
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t> bytes) override;
    std::optional<std::span<const std::uint8_t>> save_ram() const override { return core_->save_ram(); }
    bool load_save_ram(std::span<const std::uint8_t> bytes) override { return core_->load_save_ram(bytes); }

    // --- DebugCore ---
    std::vector<CpuInfo> processors() const override;
    std::uint32_t pc(std::string_view cpu) const override;
    void debug_step() override;
    StopReason run_until_break(std::span<const Breakpoint> breakpoints) override;
    const CartridgePanel& cartridge_panel() const override { return panel_; }
    void set_cover_art(std::shared_ptr<const Image> cover) override { panel_.cover = std::move(cover); }
    void set_access_tracking(TrackingMode mode) override;
    std::string status_line(std::string_view state) const override;
    std::string register_name_at(std::uint32_t address) const override;

    // --- Video inspector (src/video) ---
    const VideoInspector* video() const override;

    SnesCore& machine() noexcept { return core_->machine(); }

private:
    std::unique_ptr<SnesCoreObject> core_;
    CartridgePanel panel_;
    DebugState state_;
    // The main processor's address where the last run stopped on a breakpoint: the next run
    // executes that instruction before it looks again.
    std::optional<std::uint32_t> resume_at_;
    // The video inspector over the machine, made on the first call of video().
    mutable std::unique_ptr<SnesVideoInspector> video_;
};

}  // namespace zelvo::snes::debug
