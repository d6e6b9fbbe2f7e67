#pragma once
// The game that runs in the launcher window: its core, sound, save RAM backups, quick savestate and
// the pacing of its frames (at most three per tick; a larger backlog is dropped).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/motion.hpp"
#include "worker/core_load.hpp"
#include "zelvo/core-api/core.hpp"
#include "zelvo/storage/storage.hpp"

namespace zelvo::launcher::session {

inline constexpr std::chrono::seconds BACKUP_INTERVAL{60};
inline constexpr int MAX_FRAMES_PER_TICK = 3;

// Where a game's samples go; the launcher's is the shared audio output.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void push_samples(std::span<const std::int16_t> samples) = 0;
};
using AudioOpener =
    std::function<std::expected<std::unique_ptr<AudioSink>, std::string>(std::uint32_t rate, std::uint16_t channels)>;
// The default output device through the shared audio output.
AudioOpener device_audio_opener();

// The frames due at `now`: the deadline (now when there is none) advanced by the interval up to
// three times while due, then reset to now + interval when still behind. Stores the new deadline.
int frames_due(std::optional<Instant>& deadline, Instant now, std::chrono::nanoseconds interval);

// round(sample × volume), half away from zero, within the 16-bit range; unchanged at volume 1 or
// more, or not a number.
void scale_samples(std::span<std::int16_t> samples, float volume);

enum class Backup : std::uint8_t { Written, NothingToWrite };

struct Session {
    std::unique_ptr<AudioSink> audio;
    std::filesystem::path data_dir;
    GameKey game;
    storage::SaveRamPersistence save_ram_persistence = storage::SaveRamPersistence::create();
    std::vector<ControllerInfo> controllers;
    std::vector<std::int16_t> samples;
    std::vector<std::string> messages;
    Instant backup_at{};
    std::optional<Instant> next_frame_at;
    std::chrono::nanoseconds frame_interval{};
    std::unique_ptr<Core> core;
    std::uint64_t frame_counter = 1;
    float volume = 1;
    System system = System::Snes;
    bool paused = false;
    AudioOpener open_audio;

    static Session start(worker::LoadedGame loaded, float volume, Instant now, AudioOpener opener);

    void start_audio();
    void set_paused(bool pause);
    void release_all_buttons();
    std::expected<Backup, std::string> backup_save_ram() const;
    // One tick: frames due, their audio, the periodic backup; the number of frames run.
    int step(Instant now);
    // The quick savestate: an error text for the status line.
    std::expected<void, std::string> quick_save();
    enum class LoadOutcome : std::uint8_t { Loaded, NoState };
    std::expected<LoadOutcome, std::string> quick_load();
    // Display aspect of the picture: 1.5 for the GBA, 4/3 for the SNES.
    float display_aspect() const { return system == System::Gba ? 1.5F : 4.0F / 3.0F; }
};

}  // namespace zelvo::launcher::session
