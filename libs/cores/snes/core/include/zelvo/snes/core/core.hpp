#pragma once
// The SNES behind the core contract: the machine plus what the front ends read once (the system
// tags and names). This is the core object the player and the launcher hold; the debugger's
// build adds its operations around the same machine.

#include <array>
#include <memory>
#include <string>

#include "zelvo/core-api/core.hpp"
#include "zelvo/core-api/cores.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes {

// Pad word bits, in the order the SNES shifts them out (bit 15 first), by Button id.
inline constexpr std::array<std::uint16_t, button_count> button_masks = {
    0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x8000, 0x0040, 0x4000, 0x0020, 0x0010, 0x1000, 0x2000};

// "HiROM", "S-DD1", "SA-1", "ExHiROM", "SPC7110" for map-mode nibbles 1, 2, 3, 5, 10, else "LoROM".
std::string_view map_mode_tag(std::uint8_t map_mode_byte) noexcept;

// The system tags of a cartridge: map-mode name, video standard name, ROM size text.
std::vector<SharedString> system_tags(const cartridge::SnesCartridge& cartridge);

class SnesCore final : public Core {
public:
    static std::expected<std::unique_ptr<SnesCore>, LoadError> create(std::vector<std::uint8_t> rom,
                                                                      std::string display_name);
    SnesCore(cartridge::SnesCartridge cartridge, std::string display_name);

    void reset() override;
    void step_instruction() override;
    void run_frame() override;
    std::optional<AudioSpec> audio_spec() const override;
    void drain_audio(std::vector<std::int16_t>& out) override;
    void set_button(unsigned port, Button button, bool pressed) override;
    std::vector<ControllerInfo> controllers() const override;
    std::optional<CartridgeInfo> cartridge_info() const override;
    SystemInfo system_info() const override;
    FrameView frame() const override;
    std::optional<std::chrono::nanoseconds> frame_interval() const override;
    std::expected<std::vector<std::uint8_t>, SavestateError> save_state() override;
    std::expected<void, SavestateError> load_state(std::span<const std::uint8_t> bytes) override;
    std::optional<std::span<const std::uint8_t>> save_ram() const override;
    bool load_save_ram(std::span<const std::uint8_t> bytes) override;

    SnesMachine& machine() noexcept { return *machine_; }
    const SnesMachine& machine() const noexcept { return *machine_; }

private:
    bool keeps_save_ram() const noexcept;

    std::unique_ptr<SnesMachine> machine_;
    std::vector<SharedString> tags_;
    SharedString name_{"SNES"};
    SharedString rom_name_;
};

}  // namespace zelvo::snes
