/*
 * Adapts the SNES machine to the interface the front ends use. create() parses the ROM into a
 * cartridge, and the constructor takes its tags before handing the cartridge to the machine. From
 * then on the calls mostly forward to the machine or its parts, and the core itself keeps just the
 * tags and names. Frames and save memory are returned as views into the machine, while button
 * input and save loading are checked here before they change it.
 */
#include "zelvo/snes/core/core.hpp"

#include <fmt/format.h>

#include "zelvo/snes/state/state.hpp"

namespace zelvo::snes {

// The nibble table repeats the one in map_mode_from_byte and the names of map_mode_name, so a new
// mode has to be added in all three.
std::string_view map_mode_tag(std::uint8_t map_mode_byte) noexcept {
    switch (map_mode_byte & 0x0F) {
        case 1: return "HiROM";
        case 2: return "S-DD1";
        case 3: return "SA-1";
        case 5: return "ExHiROM";
        case 10: return "SPC7110";
        default: return "LoROM";
    }
}

std::vector<SharedString> system_tags(const cartridge::SnesCartridge& cartridge) {
    return {SharedString(map_mode_tag(cartridge.map_mode_byte())),
            SharedString(video_standard_name(cartridge.video_standard())),
            SharedString(format_size(cartridge.rom.size()))};
}

std::expected<std::unique_ptr<SnesCore>, LoadError> SnesCore::create(std::vector<std::uint8_t> rom,
                                                                     std::string display_name) {
    auto cartridge = cartridge::SnesCartridge::load(std::move(rom));
    if (!cartridge) return std::unexpected(LoadError::snes(cartridge.error()));
    return std::make_unique<SnesCore>(std::move(*cartridge), std::move(display_name));
}

SnesCore::SnesCore(cartridge::SnesCartridge cartridge, std::string display_name)
    : tags_(system_tags(cartridge)), rom_name_(std::move(display_name)) {
    // The machine is created in the body because machine_ is declared before tags_. In the
    // initialiser list it would be built first, and system_tags would then read a cartridge
    // already moved from.
    machine_ = SnesMachine::create(std::move(cartridge));
}

void SnesCore::reset() { machine_->power_on(); }
void SnesCore::step_instruction() { machine_->step_instruction(); }
void SnesCore::run_frame() { machine_->run_frame(); }

std::optional<AudioSpec> SnesCore::audio_spec() const { return AudioSpec{32000, 2}; }

void SnesCore::drain_audio(std::vector<std::int16_t>& out) { machine_->apu.drain_audio(out); }

void SnesCore::set_button(unsigned port, Button button, bool pressed) {
    const auto id = static_cast<std::size_t>(button);
    // The id is checked before it indexes the 12 masks, and ports other than 0 and 1 are dropped
    // silently.
    if (port > 1 || id >= button_masks.size()) return;
    machine_->set_pad_bits(port, button_masks[id], pressed);
}

std::vector<ControllerInfo> SnesCore::controllers() const {
    std::vector<ControllerInfo> out;
    for (unsigned port = 0; port < 2; ++port) {
        ControllerInfo info;
        for (std::size_t id = 0; id < button_count; ++id) info.buttons.push_back(static_cast<Button>(id));
        info.name = SharedString(fmt::format("Controller {}", port + 1));
        info.port = port;
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<CartridgeInfo> SnesCore::cartridge_info() const { return machine_->bus.cartridge.cartridge_info(); }

SystemInfo SnesCore::system_info() const { return {tags_, name_, rom_name_}; }

FrameView SnesCore::frame() const {
    // The view points into the PPU's own framebuffer, so a caller that wants to keep a picture
    // while the machine runs on must copy it.
    const auto& fb = machine_->ppu->framebuffer;
    return {std::span<const std::uint32_t>(fb.data(), fb.size()), ppu::frame_width, ppu::frame_height};
}

std::optional<std::chrono::nanoseconds> SnesCore::frame_interval() const { return machine_->frame_interval(); }

std::expected<std::vector<std::uint8_t>, SavestateError> SnesCore::save_state() {
    return state::write_state(*machine_);
}

// A failed load leaves the machine as it was; a good one starts the trackers empty.
std::expected<void, SavestateError> SnesCore::load_state(std::span<const std::uint8_t> bytes) {
    return state::read_state(*machine_, bytes);
}

// This is the same condition under which cartridge_info reports a save, so the two must change
// together.
bool SnesCore::keeps_save_ram() const noexcept {
    const auto& cart = machine_->bus.cartridge;
    return cart.battery_backed() && !cart.sram.empty();
}

std::optional<std::span<const std::uint8_t>> SnesCore::save_ram() const {
    if (!keeps_save_ram()) return std::nullopt;
    return std::span<const std::uint8_t>(machine_->bus.cartridge.sram);
}

bool SnesCore::load_save_ram(std::span<const std::uint8_t> bytes) {
    auto& sram = machine_->bus.cartridge.sram;
    // A wrong length is refused before the copy, so a failed load leaves the save memory
    // untouched.
    if (!keeps_save_ram() || bytes.size() != sram.size()) return false;
    std::copy(bytes.begin(), bytes.end(), sram.begin());
    return true;
}

}  // namespace zelvo::snes
