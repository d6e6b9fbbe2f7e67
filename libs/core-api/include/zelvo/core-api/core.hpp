#pragma once
// The interface through which every front end drives a console core. The operations are in the
// order of the contract; no operation fails except save_state, load_state and load_save_ram.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "zelvo/core-api/records.hpp"
#include "zelvo/core-api/savestate.hpp"

namespace zelvo {

class Core {
public:
    virtual ~Core() = default;

    // Power-cycles the machine; the cartridge and its save memory stay, queued audio is dropped.
    virtual void reset() = 0;
    // Runs until the main processor completed one instruction (an interrupt entry counts as one).
    virtual void step_instruction() = 0;
    virtual void run_frame() = 0;
    virtual std::optional<AudioSpec> audio_spec() const = 0;
    // Appends every queued sample, interleaved, to `out`; the queue is empty afterwards.
    virtual void drain_audio(std::vector<std::int16_t>& out) = 0;
    // A port the core does not have, or a button the port does not accept, changes nothing.
    virtual void set_button(unsigned port, Button button, bool pressed) = 0;
    virtual std::vector<ControllerInfo> controllers() const = 0;
    virtual std::optional<CartridgeInfo> cartridge_info() const = 0;
    virtual SystemInfo system_info() const = 0;
    // Valid until the next operation on the core.
    virtual FrameView frame() const = 0;
    virtual std::optional<std::chrono::nanoseconds> frame_interval() const = 0;
    virtual std::expected<std::vector<std::uint8_t>, SavestateError> save_state() = 0;
    virtual std::expected<void, SavestateError> load_state(std::span<const std::uint8_t> bytes) = 0;
    // Valid until the next changing operation; none when there is nothing worth keeping.
    virtual std::optional<std::span<const std::uint8_t>> save_ram() const = 0;
    virtual bool load_save_ram(std::span<const std::uint8_t> bytes) = 0;
};

// Front ends fall back to this when a core reports no frame interval.
inline constexpr std::chrono::nanoseconds default_frame_interval{16'000'000};

}  // namespace zelvo
