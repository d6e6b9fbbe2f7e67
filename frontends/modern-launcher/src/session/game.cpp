/*
 * Runs a loaded game in ticks and looks after its sound, pauses, save RAM backups and quick
 * savestate. A session takes over the loaded core, then each step asks the pacing function how
 * many frames are due, runs them and passes their samples, scaled by the volume, to the open sink.
 * Pausing and loading a state both drop the frame deadline, the sink and the waiting samples, so
 * play resumes without a backlog. Sound and backup failures become messages and the game goes on.
 */
#include "session/game.hpp"

#include <fmt/format.h>

#include <cmath>

#include "zelvo/audio/audio.hpp"

namespace zelvo::launcher::session {

namespace {

// Owns the opened output, so destroying the sink, as a pause does, also destroys the output.
class DeviceSink final : public AudioSink {
public:
    explicit DeviceSink(audio::AudioOutput output) : output_(std::move(output)) {}
    void push_samples(std::span<const std::int16_t> samples) override { output_.push_samples(samples); }

private:
    audio::AudioOutput output_;
};

}  // namespace

AudioOpener device_audio_opener() {
    return [](std::uint32_t rate, std::uint16_t channels) -> std::expected<std::unique_ptr<AudioSink>, std::string> {
        auto output = audio::AudioOutput::open(rate, static_cast<std::uint8_t>(channels));
        if (!output) {
            return std::unexpected(output.error());
        }
        return std::make_unique<DeviceSink>(std::move(*output));
    };
}

int frames_due(std::optional<Instant>& deadline, Instant now, std::chrono::nanoseconds interval) {
    // With a 16 ms interval, a deadline of 100 and now at 140, frames fall due at 100, 116 and
    // 132, and 148 is stored. Without a deadline one frame is due at once.
    auto due = deadline.value_or(now);
    int frames = 0;
    while (now >= due && frames < MAX_FRAMES_PER_TICK) {
        due += interval;
        ++frames;
    }
    // In the same example with now at 150, the third frame leaves 148 already past, so the next
    // deadline becomes 166.
    if (frames == MAX_FRAMES_PER_TICK && now >= due) {
        due = now + interval;  // drop the backlog instead of catching up
    }
    deadline = due;
    return frames;
}

void scale_samples(std::span<std::int16_t> samples, float volume) {
    // Written as a negation so that NaN, which fails any comparison, also leaves the samples
    // alone.
    if (!(volume < 1.0F)) {
        return;
    }
    for (auto& s : samples) {
        const float scaled = std::round(static_cast<float>(s) * volume);
        // Clamping must come before the cast, as a float outside the 16-bit range has no defined
        // conversion. A volume of -1 would turn -32768 into 32768, which is held at 32767.
        s = static_cast<std::int16_t>(std::clamp(scaled, -32768.0F, 32767.0F));
    }
}

Session Session::start(worker::LoadedGame loaded, float volume, Instant now, AudioOpener opener) {
    Session s;
    s.messages = std::move(loaded.notes);
    // std::clamp would let NaN through, so a volume that is not finite becomes full volume first.
    s.volume = std::isfinite(volume) ? std::clamp(volume, 0.0F, 1.0F) : 1.0F;
    // Read through loaded.core, so this has to stay above the move of the core further down.
    s.controllers = loaded.core->controllers();
    s.backup_at = now + BACKUP_INTERVAL;
    s.data_dir = std::move(loaded.data_dir);
    s.game = std::move(loaded.game);
    s.save_ram_persistence = loaded.save_ram_persistence;
    s.frame_interval = loaded.frame_interval;
    s.core = std::move(loaded.core);
    s.system = loaded.system;
    s.open_audio = std::move(opener);
    // Comes last because it reads the volume, the core and the opener set above.
    s.start_audio();
    return s;
}

void Session::start_audio() {
    // At volume 0 no device is opened; frames still run and their samples are dropped.
    if (volume == 0 || paused || !open_audio) {
        return;
    }
    const auto spec = core->audio_spec();
    if (!spec) {
        return;
    }
    auto opened = open_audio(spec->sample_rate, spec->channels);
    // A failed opening leaves any earlier sink in place.
    if (!opened) {
        messages.push_back(fmt::format("Audio unavailable: {}", opened.error()));
        return;
    }
    audio.reset();
    audio = std::move(*opened);
}

void Session::release_all_buttons() {
    for (const auto& controller : controllers) {
        for (const auto button : controller.buttons) {
            core->set_button(controller.port, button, false);
        }
    }
}

void Session::set_paused(bool pause) {
    // Repeating the current state does nothing, so a second pause request writes no second backup.
    if (paused == pause) {
        return;
    }
    paused = pause;
    // Without this, the time spent paused would count as overdue frames on resume.
    next_frame_at.reset();
    release_all_buttons();
    audio.reset();
    samples.clear();
    if (pause) {
        if (auto backup = backup_save_ram(); !backup) {
            messages.push_back(fmt::format("Backup on pause failed: {}", backup.error()));
        }
    } else {
        start_audio();
    }
}

std::expected<Backup, std::string> Session::backup_save_ram() const {
    // Disabled persistence comes back as an error, unlike a core without save RAM, which is a
    // normal outcome.
    if (!save_ram_persistence.is_enabled()) {
        return std::unexpected(storage::SaveRamError::disabled().message());
    }
    const auto ram = core->save_ram();
    if (!ram) {
        return Backup::NothingToWrite;
    }
    if (auto written = storage::write_file(data_dir, game, storage::GameFile::save_ram(), *ram); !written) {
        return std::unexpected(storage::SaveRamError::from(written.error()).message());
    }
    return Backup::Written;
}

int Session::step(Instant now) {
    int frames = 0;
    if (paused) {
        next_frame_at.reset();
    } else {
        frames = frames_due(next_frame_at, now, frame_interval);
    }
    for (int i = 0; i < frames; ++i) {
        core->run_frame();
        ++frame_counter;
        // Cleared for each frame, as scaling changes the buffer in place and must not touch the
        // same samples twice.
        samples.clear();
        core->drain_audio(samples);
        if (audio) {
            scale_samples(samples, volume);
            audio->push_samples(samples);
        }
    }
    if (!paused && now >= backup_at) {
        // Moved on before the attempt, so a failing backup is tried again after a full interval
        // and not on the next tick.
        backup_at = now + BACKUP_INTERVAL;
        if (auto backup = backup_save_ram(); !backup) {
            messages.push_back(fmt::format("Periodic backup failed: {}", backup.error()));
        }
    }
    return frames;
}

std::expected<void, std::string> Session::quick_save() {
    auto state = core->save_state();
    if (!state) {
        return std::unexpected(fmt::format("Save failed: {}", state.error().message()));
    }
    if (auto written =
            storage::write_file(data_dir, game, storage::GameFile::state(storage::SaveSlot::quick()), *state);
        !written) {
        return std::unexpected(fmt::format("Save failed: {}", written.error().message()));
    }
    return {};
}

std::expected<Session::LoadOutcome, std::string> Session::quick_load() {
    auto stored = storage::read_file(data_dir, game, storage::GameFile::state(storage::SaveSlot::quick()));
    if (!stored) {
        return std::unexpected(fmt::format("Load failed: {}", stored.error().message()));
    }
    // The outer result tells whether reading worked, the inner one whether a quick savestate
    // exists.
    if (!*stored) {
        return LoadOutcome::NoState;
    }
    // A rejected state returns here, before the buttons, pacing or sound of the session are
    // touched.
    if (auto loaded = core->load_state(**stored); !loaded) {
        return std::unexpected(fmt::format("Load failed: {}", loaded.error().message()));
    }
    release_all_buttons();
    next_frame_at.reset();
    // Changes the counter although no frame ran, so a load while paused can be noticed through it.
    ++frame_counter;
    audio.reset();
    samples.clear();
    // Opens nothing while paused; resuming then does it.
    start_audio();
    return LoadOutcome::Loaded;
}

}  // namespace zelvo::launcher::session
