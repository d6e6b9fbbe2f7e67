#pragma once
// The core-handle library's boundary: an owned handle over one running core and free functions over
// systems, the shared settings file and wheel artwork. Only plain values cross it: integers,
// booleans, owned text and byte lists, plain records, the owned handle, and views into memory the
// handle owns (valid until the next call that changes the handle). A failure is one message text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/core-api/core.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::ffi {

// The message text of a failed call.
template <typename T>
using Result = std::expected<T, std::string>;

// The library's own exception, for callers that turn a failed Result into one; what() is the text.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// A system value: 0 SNES, 1 GBA; any other value is refused with "unknown core system {}".
using SystemValue = std::uint8_t;
// A button value: the pad's Button ids 0..11; a larger one is ignored.
using ButtonValue = std::uint8_t;

struct FrameInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameInfo&, const FrameInfo&) = default;
};

// A core without audio reports 0 Hz and 0 channels.
struct AudioSpec {
    std::uint32_t sample_rate = 0;
    std::uint8_t channels = 0;
    friend bool operator==(const AudioSpec&, const AudioSpec&) = default;
};

struct ControllerInfo {
    std::uint32_t id = 0;  // the port index
    std::string name;
    std::vector<ButtonValue> buttons;
    friend bool operator==(const ControllerInfo&, const ControllerInfo&) = default;
};

struct CartridgeRecord {
    std::string title;
    std::string system;  // slug
    std::string region;  // empty without a region code
    std::uint32_t crc32 = 0;
    bool battery = false;
    std::uint64_t save_size = 0;
    std::string sha1;
    std::uint64_t rom_size = 0;
    std::uint8_t video_standard = 2;  // 0 NTSC, 1 PAL, 2 none
    std::uint8_t save_kind = 0;       // 0 no save memory, else the core's save-kind code plus one (1..4)
    friend bool operator==(const CartridgeRecord&, const CartridgeRecord&) = default;
};

// The record a cartridge's facts give at the boundary.
CartridgeRecord cartridge_record(const CartridgeInfo& info);

class ZelvoCore;
namespace detail {
// Steps after the factory built the core: its cartridge facts (or "loaded core did not report
// cartridge metadata") and controller list, then the handle that owns it.
Result<std::unique_ptr<ZelvoCore>> adopt_core(std::unique_ptr<Core> core);
// The wheel artwork steps after the cartridge inspection.
Result<std::vector<std::uint8_t>> fetch_wheel_for(const CartridgeInfo& info);
}  // namespace detail

// One running core with what it reported when it was made. Used from one thread at a time.
class ZelvoCore {
public:
    ZelvoCore(const ZelvoCore&) = delete;
    ZelvoCore& operator=(const ZelvoCore&) = delete;
    ~ZelvoCore();

    void reset();
    void run_frame();
    AudioSpec audio_spec() const;
    // Every sample queued since the last drain, each handed out exactly once.
    std::span<const std::int16_t> drain_audio();
    void set_button(std::uint32_t controller, ButtonValue button, bool pressed);
    std::vector<ControllerInfo> controllers() const;
    CartridgeRecord cartridge_info() const;
    FrameInfo frame_info() const;
    std::span<const std::uint8_t> frame_rgba() const;
    // Saturates instead of wrapping; 0 when the core reports no interval.
    std::uint64_t frame_interval_ns() const;
    Result<std::vector<std::uint8_t>> save_state();
    Result<void> load_state(std::span<const std::uint8_t> bytes);
    // Empty once persistence is inhibited, or when the cartridge has no save RAM.
    std::span<const std::uint8_t> persistable_save_ram() const;
    void inhibit_save_ram_persistence();
    // False for bytes the core refuses; from then on save RAM is never given out for writing.
    bool load_save_ram(std::span<const std::uint8_t> bytes);
    // Relative to the data directory, "/" separated.
    std::string save_ram_path() const;
    // Slot 0 the quick slot, 1..10 the numbered slots; above 10 "invalid state slot index {}".
    Result<std::string> state_path(std::uint8_t slot) const;

private:
    friend Result<std::unique_ptr<ZelvoCore>> detail::adopt_core(std::unique_ptr<Core> core);
    ZelvoCore(CartridgeInfo cartridge, std::vector<zelvo::ControllerInfo> controllers, std::unique_ptr<Core> core);

    std::vector<std::int16_t> samples_;
    CartridgeInfo cartridge_;
    std::vector<zelvo::ControllerInfo> controllers_;
    std::unique_ptr<Core> core_;
    std::size_t handed_out_ = 0;
    bool persist_save_ram_ = true;
};

// Cartridges.
Result<std::unique_ptr<ZelvoCore>> create_core(SystemValue system, std::span<const std::uint8_t> rom);
Result<CartridgeRecord> inspect_cartridge(SystemValue system, std::span<const std::uint8_t> rom);

// Systems: index 0 SNES, 1 GBA.
std::size_t system_count() noexcept;
Result<SystemValue> system_at(std::size_t index);
Result<std::string> system_slug(SystemValue system);
Result<std::string> system_name(SystemValue system);
Result<std::vector<std::string>> system_extensions(SystemValue system);

// The shared settings file: the artwork key and a program's `frontends.<name>` table as JSON.
Result<std::string> api_key();
Result<void> set_api_key(std::string_view key);
// The key as set_api_key would store it (trimmed), or why it could never be stored.
Result<std::string> normalize_api_key(std::string_view key);
// Compact JSON, object keys in ascending byte order; "{}" for a table never saved.
Result<std::string> frontend_json(std::string_view name);
// Writes what changed since this process last loaded or saved the table; keys the new object
// lacks keep their value in the file.
Result<void> save_frontend_json(std::string_view name, std::string_view json);
// Why a write with a bounded wait did not reach the file; `lock_busy` when it gave up waiting for another
// program's lock, so the same write can be tried again.
struct WriteFailure {
    std::string text;
    bool lock_busy = false;
};
// As set_api_key and save_frontend_json, waiting at most `wait` for another program's lock.
std::expected<void, WriteFailure> set_api_key_within(std::string_view key, std::chrono::milliseconds wait);
std::expected<void, WriteFailure> save_frontend_json_within(std::string_view name, std::string_view json,
                                                            std::chrono::milliseconds wait);

// The wheel logo of a ROM: from the artwork cache, else from the artwork service (then cached);
// empty when the service has no wheel image for the game.
Result<std::vector<std::uint8_t>> fetch_wheel_artwork(SystemValue system, std::span<const std::uint8_t> rom);

// The region codes tried for a cartridge's region code (255: none) and its cache file's name.
std::vector<std::string_view> wheel_region_codes(std::uint8_t region_code);
std::string wheel_cache_name(std::uint8_t region_code);

}  // namespace zelvo::ffi
