#pragma once
// The desktop player's view of the core-handle library: CoreHandle owns one running core, and free
// functions cover the systems, the shared settings and wheel artwork. Values come back as standard
// strings, vectors, optionals and records; failures come back as zelvo::Error, except for the four
// settings functions, which let the library's own exception (derived from std::exception) through.
//
// Views returned by drain_audio, frame and persistable_save_ram point into memory of the handle and
// stay valid until the next call that changes it (reset, run_frame, drain_audio, set_button,
// load_state, load_save_ram) or until the handle goes away.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

namespace ffi {
class ZelvoCore;
}

// The player's exception: one message text.
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

namespace player {

// The index of a system, 0 to system_count() - 1; calls that take one refuse any other index
// with "unknown core system index {}".
enum class System : std::size_t { Snes = 0, Gba = 1 };

// The pad buttons in the cores' order. A value outside 0..11 is ignored by set_button.
enum class Button : std::uint8_t { Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select };

enum class VideoStandard : std::uint8_t { Ntsc = 0, Pal = 1 };

struct AudioSpec {
    std::uint32_t sample_rate = 0;
    std::uint8_t channels = 0;
    friend bool operator==(const AudioSpec&, const AudioSpec&) = default;
};

// The current picture: width × height pixels of 4 bytes (R, G, B, A), row-major from the top left.
struct FrameView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct ControllerInfo {
    std::uint32_t id = 0;  // the port index
    std::string name;      // "Controller 1", ...
    std::vector<Button> buttons;
    friend bool operator==(const ControllerInfo&, const ControllerInfo&) = default;
};

struct CartridgeRecord {
    std::string title;
    std::string system;  // slug: "snes", "gba"
    std::string region;  // display name; empty without a region code
    std::uint32_t crc32 = 0;
    bool battery = false;
    std::uint64_t save_size = 0;
    std::string sha1;
    std::uint64_t rom_size = 0;
    std::optional<VideoStandard> video_standard;  // absent for the GBA
    std::optional<std::uint8_t> save_kind;        // 1..4; absent without save memory
    friend bool operator==(const CartridgeRecord&, const CartridgeRecord&) = default;
};

// Owns one running core. Movable, not copyable; a moved-from handle is empty and releases nothing.
class CoreHandle {
public:
    // Throws zelvo::Error with the library's text (unknown system, ROM refused, no cartridge facts).
    CoreHandle(System system, std::span<const std::uint8_t> rom);
    // Takes over a library handle made elsewhere (a null one gives an empty handle).
    explicit CoreHandle(std::unique_ptr<ffi::ZelvoCore> core) noexcept;
    CoreHandle(CoreHandle&& other) noexcept;
    CoreHandle& operator=(CoreHandle&& other) noexcept;
    CoreHandle(const CoreHandle&) = delete;
    CoreHandle& operator=(const CoreHandle&) = delete;
    ~CoreHandle();

    // False after a move from this handle; every other call needs a non-empty handle.
    explicit operator bool() const noexcept { return core_ != nullptr; }

    void reset();
    void run_frame();
    // Absent for a core without audio.
    std::optional<AudioSpec> audio_spec() const;
    // Interleaved signed 16-bit samples queued since the last drain.
    std::span<const std::int16_t> drain_audio();
    void set_button(std::uint32_t controller, Button button, bool pressed);
    std::vector<ControllerInfo> controllers() const;
    CartridgeRecord cartridge_info() const;
    // 0 × 0 with an empty view when the core's frame is not consistent.
    FrameView frame() const;
    // 0 when the core reports no interval.
    std::uint64_t frame_interval_ns() const;
    std::vector<std::uint8_t> save_state();                // throws zelvo::Error
    void load_state(std::span<const std::uint8_t> bytes);  // throws zelvo::Error
    // Empty when nothing is to be written back.
    std::span<const std::uint8_t> persistable_save_ram() const;
    void inhibit_save_ram_persistence();
    bool load_save_ram(std::span<const std::uint8_t> bytes);
    // Paths relative to the data directory, "/" separated: <slug>/saves/<sha1>/sram.bin,
    // <slug>/states/<sha1>/quick.sav (slot 0) and slot-<n>.sav (slots 1..10).
    std::string save_ram_path() const;
    std::string state_path(unsigned slot) const;  // throws zelvo::Error above slot 10

private:
    std::unique_ptr<ffi::ZelvoCore> core_;
};

std::size_t system_count() noexcept;                        // 2
std::vector<System> systems();                              // Snes, Gba
System system_from_index(std::size_t index);                // throws zelvo::Error
std::string system_name(System system);                     // "SNES", "GBA"; throws zelvo::Error
std::string system_slug(System system);                     // "snes", "gba"; throws zelvo::Error
std::vector<std::string> system_extensions(System system);  // lower case, no dot; throws zelvo::Error
CartridgeRecord inspect_cartridge(System system, std::span<const std::uint8_t> rom);  // throws zelvo::Error
// The wheel logo image file (PNG, JPEG, ...) or empty when there is none; throws zelvo::Error.
std::vector<std::uint8_t> fetch_wheel_artwork(System system, std::span<const std::uint8_t> rom);

// Settings: text arguments must be valid UTF-8 (else std::invalid_argument); failures throw the
// library's exception with the settings' own text.
std::string api_key();
void set_api_key(std::string_view key);
std::string frontend_json(std::string_view name);
void save_frontend_json(std::string_view name, std::string_view json);

// A program's own table saved off its UI thread: the latest JSON given is written on a worker thread,
// tried again while another program holds the settings file's lock, so no save waits on the caller.
// `wake` runs on the worker when reports wait for take_reports. What is still unwritten at the end is
// finish's to write.
class SettingsSaver {
public:
    struct Report {
        bool saved = false;    // else why not in `text`
        bool waiting = false;  // another program holds the lock: tried again shortly
        std::string text;
    };

    SettingsSaver(std::string name, std::function<void()> wake);
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;
    ~SettingsSaver();

    // The table to write in place of one not yet written; throws std::invalid_argument for text that
    // is not UTF-8.
    void save(std::string json);
    std::vector<Report> take_reports();
    // Ends the worker and writes what is held, waiting at most `bound`; none when nothing is left
    // unwritten, else why.
    std::optional<std::string> finish(std::chrono::milliseconds bound);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The artwork key stored off the UI thread as SettingsSaver stores a table: the latest key given is written on
// a worker thread, tried again while another program holds the settings file's lock.
class ApiKeySaver {
public:
    using Report = SettingsSaver::Report;

    explicit ApiKeySaver(std::function<void()> wake);
    ApiKeySaver(const ApiKeySaver&) = delete;
    ApiKeySaver& operator=(const ApiKeySaver&) = delete;
    ~ApiKeySaver();

    // The key to store in place of one not yet stored; gives it as it will be stored (trimmed). A key that could
    // never be stored is refused here: std::invalid_argument for text that is not UTF-8, else the library's
    // exception with the settings' own text.
    std::string save(std::string_view key);
    std::vector<Report> take_reports();
    // Ends the worker and stores what is held, waiting at most `bound`; none when nothing is left unstored,
    // else why.
    std::optional<std::string> finish(std::chrono::milliseconds bound);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace player
}  // namespace zelvo
