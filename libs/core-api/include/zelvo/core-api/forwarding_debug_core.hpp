#pragma once
// The Core half of a debugger's build of a core: the fifteen Core operations handed to the core
// object the player runs, so a debug core writes only its debugger operations. A reset or a
// loaded state replaces the machine's state, after which the debug core forgets what it recorded
// of the old one.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zelvo/core-api/debug_core.hpp"

namespace zelvo {

template <class Target>
class ForwardingDebugCore : public DebugCore {
public:
    void reset() override {
        core_->reset();
        state_replaced();
    }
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
    // A refused state leaves the core and the debugger's records as they were.
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t> bytes) override {
        auto loaded = core_->load_state(bytes);
        if (loaded) state_replaced();
        return loaded;
    }
    std::optional<std::span<const std::uint8_t>> save_ram() const override { return core_->save_ram(); }
    bool load_save_ram(std::span<const std::uint8_t> bytes) override { return core_->load_save_ram(bytes); }

protected:
    ForwardingDebugCore() = default;
    explicit ForwardingDebugCore(std::unique_ptr<Target> core) : core_(std::move(core)) {}

    // After a reset and after a state was loaded.
    virtual void state_replaced() = 0;

    std::unique_ptr<Target> core_;
};

}  // namespace zelvo
