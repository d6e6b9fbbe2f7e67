// The handle over one running core: taking over a new core, the operations that forward to it, the sample buffer that
// hands each sample out once, the save-RAM latch and the per-game paths.

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "zelvo/core-handle/ffi.hpp"
#include "zelvo/storage/storage.hpp"

namespace zelvo::ffi {
namespace {

constexpr std::string_view missing_cartridge = "loaded core did not report cartridge metadata";
// Button ids run from 0 to 11.
constexpr std::uint8_t last_button = 11;
// Slot 0 is the quick slot, so the numbered slots are 1 to 10.
constexpr std::uint8_t last_state_slot = 10;

}  // namespace

// Flattens the optional facts into plain fields, with a mark for each absent one. A ROM inspection
// and a running core both go through here, so they describe a cartridge in the same way.
CartridgeRecord cartridge_record(const CartridgeInfo& info) {
    CartridgeRecord record;
    record.title = info.title;
    record.system = std::string(zelvo::system_slug(info.system));
    record.region = info.region ? info.region->display() : std::string();
    record.crc32 = info.identity.crc32;
    record.sha1 = info.identity.sha1;
    record.rom_size = info.identity.size;
    // 2 stands for no known standard; from_library in the player casts only 0 and 1.
    record.video_standard = info.video_standard ? static_cast<std::uint8_t>(*info.video_standard) : 2;
    if (info.save) {
        record.battery = info.save->battery;
        record.save_size = info.save->size;
        // Codes 1..3 keep their number shifted by one; 0 and codes the player does not know
        // share the first kind.
        const auto code = static_cast<std::uint8_t>(info.save->kind);
        // Core code 3 becomes 4, while 0 and 7 both become 1. The result is never 0, which the
        // player reads as no save kind.
        record.save_kind = code >= 1 && code <= 3 ? static_cast<std::uint8_t>(code + 1) : 1;
    }
    return record;
}

ZelvoCore::ZelvoCore(CartridgeInfo cartridge, std::vector<zelvo::ControllerInfo> controllers,
                     std::unique_ptr<Core> core)
    : cartridge_(std::move(cartridge)), controllers_(std::move(controllers)), core_(std::move(core)) {}

ZelvoCore::~ZelvoCore() = default;

namespace detail {

// The core must not be null. On failure it is destroyed here with the parameter, and the caller
// gets only the message.
Result<std::unique_ptr<ZelvoCore>> adopt_core(std::unique_ptr<Core> core) {
    std::optional<CartridgeInfo> cartridge = core->cartridge_info();
    if (!cartridge) return std::unexpected(std::string(missing_cartridge));
    std::vector<zelvo::ControllerInfo> controllers = core->controllers();
    // The facts were read before the core is moved, and the handle keeps them, so later calls need
    // not ask the core again.
    return std::unique_ptr<ZelvoCore>(new ZelvoCore(std::move(*cartridge), std::move(controllers), std::move(core)));
}

}  // namespace detail

void ZelvoCore::reset() {
    core_->reset();
    samples_.clear();
    // The count must fall to 0 together with the buffer; otherwise the next drain_audio would
    // erase past the end of an empty vector.
    handed_out_ = 0;
}

void ZelvoCore::run_frame() { core_->run_frame(); }

AudioSpec ZelvoCore::audio_spec() const {
    const std::optional<zelvo::AudioSpec> spec = core_->audio_spec();
    if (!spec || spec->channels == 0) return {};
    // The limit comes before the cast: 256 channels cut to a byte would become 0, which reads as
    // no audio, and 300 would become 44.
    return {spec->sample_rate, static_cast<std::uint8_t>(std::min<std::uint16_t>(spec->channels, 255))};
}

std::span<const std::int16_t> ZelvoCore::drain_audio() {
    // Normally the caller took everything, so this empties the buffer and keeps its storage.
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(handed_out_));
    core_->drain_audio(samples_);
    // All samples in the buffer now count as given. After a call that returns 1470 samples the
    // count is 1470, and the next call erases those first. The span views samples_, so it holds
    // only until the next drain, a reset or a successful load_state.
    handed_out_ = samples_.size();
    return samples_;
}

void ZelvoCore::set_button(std::uint32_t controller, ButtonValue button, bool pressed) {
    // Tested before the cast, so an id of 12 or more never becomes a Button.
    if (button > last_button) return;
    const auto id = static_cast<Button>(button);
    for (const zelvo::ControllerInfo& port : controllers_) {
        // The press reaches the core only when the port exists and has that button; otherwise the
        // loop ends and nothing happens.
        if (port.port == controller && port.has_button(id)) {
            core_->set_button(port.port, id, pressed);
            return;
        }
    }
}

std::vector<ControllerInfo> ZelvoCore::controllers() const {
    std::vector<ControllerInfo> list;
    list.reserve(controllers_.size());
    for (const zelvo::ControllerInfo& port : controllers_) {
        ControllerInfo info;
        info.id = static_cast<std::uint32_t>(port.port);
        // The caller gets its own string, which the player then moves out.
        info.name = std::string(port.name.view());
        info.buttons.reserve(port.buttons.size());
        for (const Button b : port.buttons) info.buttons.push_back(static_cast<ButtonValue>(b));
        list.push_back(std::move(info));
    }
    return list;
}

CartridgeRecord ZelvoCore::cartridge_info() const { return cartridge_record(cartridge_); }

namespace {

bool frame_is_valid(const FrameView& frame) noexcept {
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and match an
    // empty pixel buffer. The zero tests refuse an empty frame, whose product would match too.
    return frame.width != 0 && frame.height != 0 &&
           std::uint64_t{frame.width} * std::uint64_t{frame.height} == frame.pixels.size();
}

}  // namespace

FrameInfo ZelvoCore::frame_info() const {
    const FrameView frame = core_->frame();
    if (!frame_is_valid(frame)) return {};
    return {frame.width, frame.height};
}

std::span<const std::uint8_t> ZelvoCore::frame_rgba() const {
    const FrameView frame = core_->frame();
    // The same test as in frame_info, so the two calls agree on whether there is a frame.
    if (!frame_is_valid(frame)) return {};
    return frame.bytes();
}

std::uint64_t ZelvoCore::frame_interval_ns() const {
    const auto interval = core_->frame_interval();
    // The core's interval is a signed count of nanoseconds, so it always fits; a negative one is
    // no interval.
    if (!interval || interval->count() < 0) return 0;
    return static_cast<std::uint64_t>(interval->count());
}

Result<std::vector<std::uint8_t>> ZelvoCore::save_state() {
    auto bytes = core_->save_state();
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::move(*bytes);
}

Result<void> ZelvoCore::load_state(std::span<const std::uint8_t> bytes) {
    // Returns before the buffer is touched, so after a refused state the samples can still be
    // drained.
    if (auto loaded = core_->load_state(bytes); !loaded) return std::unexpected(loaded.error().message());
    // Samples from before the load do not belong to the restored state. Buffer and count are
    // emptied together, as in reset.
    samples_.clear();
    handed_out_ = 0;
    return {};
}

std::span<const std::uint8_t> ZelvoCore::persistable_save_ram() const {
    if (!persist_save_ram_) return {};
    // A core without save RAM gives the same empty span as a handle whose persistence is off.
    return core_->save_ram().value_or(std::span<const std::uint8_t>{});
}

// One way: no method here turns persistence on again, so it stays off for the life of the handle.
void ZelvoCore::inhibit_save_ram_persistence() { persist_save_ram_ = false; }

bool ZelvoCore::load_save_ram(std::span<const std::uint8_t> bytes) {
    const bool loaded = core_->load_save_ram(bytes);
    // A save file that did not fit must never be overwritten from this handle.
    if (!loaded) persist_save_ram_ = false;
    return loaded;
}

std::string ZelvoCore::save_ram_path() const {
    // The path is relative and built from the cartridge's game key, so the caller has to supply
    // the base directory.
    return storage::GameFile::relative_path(cartridge_.game_key(), storage::GameFile::save_ram());
}

Result<std::string> ZelvoCore::state_path(std::uint8_t slot) const {
    // Slot 10 passes and 11 is refused, before any path is built.
    if (slot > last_state_slot) return std::unexpected(fmt::format("invalid state slot index {}", slot));
    // The quick slot has its own kind of file, so 0 must not be passed on as a numbered state.
    const storage::GameFile file = slot == 0 ? storage::GameFile::state(storage::SaveSlot::quick())
                                             : storage::GameFile{storage::GameFile::Kind::StateNumbered, slot};
    return storage::GameFile::relative_path(cartridge_.game_key(), file);
}

}  // namespace zelvo::ffi
