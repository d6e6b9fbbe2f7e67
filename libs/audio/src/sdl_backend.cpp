// The default output device through SDL2. Its configuration comes from SDL_GetDefaultAudioInfo
// where the driver answers; otherwise the device is opened for 48000 Hz stereo F32 with any change
// allowed, and what SDL obtains is the configuration (that device then becomes the stream).
// SDL2 has no stream error callback: a device that stops on its own is reported as lost.

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "zelvo/audio/audio.hpp"

namespace zelvo::audio {
namespace {

SampleFormat from_sdl(SDL_AudioFormat format) {
    switch (format) {
        case AUDIO_S16SYS: return SampleFormat::I16;
        case AUDIO_U16SYS: return SampleFormat::U16;
        case AUDIO_F32SYS: return SampleFormat::F32;
        default: return SampleFormat::Other;
    }
}

SDL_AudioFormat to_sdl(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return AUDIO_S16SYS;
        case SampleFormat::U16: return AUDIO_U16SYS;
        case SampleFormat::F32:
        case SampleFormat::Other: break;
    }
    return AUDIO_F32SYS;
}

std::string format_name(SDL_AudioFormat format) {
    const char* kind = SDL_AUDIO_ISFLOAT(format) ? "F" : (SDL_AUDIO_ISSIGNED(format) ? "S" : "U");
    const char* order = SDL_AUDIO_BITSIZE(format) <= 8 ? "" : (SDL_AUDIO_ISBIGENDIAN(format) ? "BE" : "LE");
    return fmt::format("{}{}{}", kind, SDL_AUDIO_BITSIZE(format), order);
}

StreamConfig config_of(const SDL_AudioSpec& spec) {
    return {static_cast<std::uint32_t>(spec.freq > 0 ? spec.freq : 0), spec.channels, from_sdl(spec.format),
            format_name(spec.format)};
}

// The callback's target, at a fixed address for the device's lifetime. The device stays paused
// until the callbacks are set, so SDL never calls in before then.
struct Slot {
    StreamCallbacks callbacks;
};

void SDLCALL trampoline(void* user, Uint8* stream, int len) {
    auto* slot = static_cast<Slot*>(user);
    if (slot->callbacks.data == nullptr) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    slot->callbacks.data(slot->callbacks.user,
                         std::span(reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(len)));
}

struct OpenDevice {
    SDL_AudioDeviceID id = 0;
    std::unique_ptr<Slot> slot;
    StreamConfig config;
};

class SdlStream final : public OutputStream {
public:
    explicit SdlStream(OpenDevice device) : device_(std::move(device)) {}
    ~SdlStream() override { SDL_CloseAudioDevice(device_.id); }

    std::expected<void, std::string> play() override {
        SDL_PauseAudioDevice(device_.id, 0);
        if (SDL_GetAudioDeviceStatus(device_.id) != SDL_AUDIO_PLAYING)
            return std::unexpected(std::string(SDL_GetError()));
        playing_ = true;
        return {};
    }

    void poll() override {
        if (!playing_ || lost_ || SDL_GetAudioDeviceStatus(device_.id) == SDL_AUDIO_PLAYING) return;
        lost_ = true;
        if (device_.slot->callbacks.error)
            device_.slot->callbacks.error(device_.slot->callbacks.user, "audio device lost");
    }

private:
    OpenDevice device_;
    bool playing_ = false;
    bool lost_ = false;
};

class SdlBackend final : public AudioBackend {
public:
    SdlBackend() : initialised_(start()) {}
    ~SdlBackend() override {
        if (probe_) SDL_CloseAudioDevice(probe_->id);
        probe_.reset();
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool has_default_device() override { return initialised_ && SDL_GetCurrentAudioDriver() != nullptr; }

    std::expected<StreamConfig, std::string> default_output_config() override {
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
            SDL_free(name);
            if (spec.freq > 0 && spec.channels > 0) return config_of(spec);
        }
        // The driver does not tell its default: open the device and take what it obtains.
        SDL_AudioSpec want{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 0;
        auto device = open_device(want, SDL_AUDIO_ALLOW_ANY_CHANGE);
        if (!device) return std::unexpected(std::move(device.error()));
        const StreamConfig config = device->config;
        if (probe_) SDL_CloseAudioDevice(probe_->id);
        probe_ = std::move(*device);
        return config;
    }

    std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                                  StreamCallbacks callbacks) override {
        if (config.format == SampleFormat::Other)
            return std::unexpected("unsupported sample format: " + config.format_name);
        std::optional<OpenDevice> device;
        if (probe_ && probe_->config.sample_rate == config.sample_rate && probe_->config.channels == config.channels &&
            probe_->config.format == config.format) {
            device = std::move(*probe_);
            probe_.reset();
        } else {
            SDL_AudioSpec want{};
            want.freq = static_cast<int>(config.sample_rate);
            want.format = to_sdl(config.format);
            want.channels = static_cast<Uint8>(config.channels);
            want.samples = 0;
            auto opened = open_device(want, 0);  // SDL converts to the device's own format if it must
            if (!opened) return std::unexpected(std::move(opened.error()));
            device = std::move(*opened);
        }
        SDL_LockAudioDevice(device->id);
        device->slot->callbacks = callbacks;
        SDL_UnlockAudioDevice(device->id);
        return std::make_unique<SdlStream>(std::move(*device));
    }

private:
    static bool start() {
        // Audio starts SDL's event subsystem, whose own SIGINT and SIGTERM handlers would only queue a quit event
        // that nobody reads: the program's handlers stay the ones in force.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }

    std::expected<OpenDevice, std::string> open_device(SDL_AudioSpec want, int allowed) {
        if (!initialised_) return std::unexpected(std::string(SDL_GetError()));
        auto slot = std::make_unique<Slot>();
        want.callback = &trampoline;
        want.userdata = slot.get();
        if (want.samples == 0) want.samples = 1024;
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
        if (id == 0) return std::unexpected(std::string(SDL_GetError()));
        return OpenDevice{id, std::move(slot), config_of(have)};
    }

    bool initialised_;
    std::optional<OpenDevice> probe_;
};

}  // namespace

std::unique_ptr<AudioBackend> make_sdl_backend() { return std::make_unique<SdlBackend>(); }

}  // namespace zelvo::audio
