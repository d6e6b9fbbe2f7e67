/*
 * Decodes the two embedded cues and feeds the current one to an audio output in small top-ups.
 * Decoding brings the Ogg Vorbis selection cue and the WAVE launch cue to the same stereo form, so
 * playback treats them alike. play() decides whether a request is accepted, decodes and opens on
 * demand, then hands over to pump(). pump() has to be called repeatedly afterwards, since each
 * call pushes only what refills the queue; current and position carry the progress from one call
 * to the next.
 */
#include "sound/cue_player.hpp"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "sound/cue_math.hpp"
#include "sound/wav.hpp"

namespace zelvo::launcher::sound {

namespace embedded {
extern const std::uint8_t selection_cue[];
extern const std::size_t selection_cue_size;
extern const std::uint8_t launch_cue[];
extern const std::size_t launch_cue_size;
}  // namespace embedded

namespace {

std::string vorbis_error(long code) {
    switch (code) {
        case OV_EREAD: return "Vorbis stream read failed";
        case OV_ENOTVORBIS: return "not a Vorbis stream";
        case OV_EVERSION: return "unsupported Vorbis version";
        case OV_EBADHEADER: return "invalid Vorbis header";
        case OV_EFAULT: return "Vorbis decoder fault";
        case OV_HOLE: return "Vorbis stream has a gap";
        case OV_EBADLINK: return "invalid Vorbis stream section";
        case OV_EINVAL: return "invalid Vorbis stream";
        default: return "Vorbis decoding failed (" + std::to_string(code) + ")";
    }
}

// vorbisfile reads through callbacks; this one serves it the embedded bytes.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;

    // Follows the fread contract: whole items are copied and their number is returned, so 0 means
    // the end. With 10 bytes left, a size of 4 and a count of 5 give 2 items. A size of 0 is
    // caught before the division.
    static std::size_t read(void* out, std::size_t size, std::size_t count, void* self) {
        auto& r = *static_cast<MemoryReader*>(self);
        const std::size_t n = size == 0 ? 0 : std::min(count, (r.bytes.size() - r.offset) / size);
        std::memcpy(out, r.bytes.data() + r.offset, n * size);
        r.offset += n * size;
        return n;
    }
    // A target equal to the size is accepted, because vorbisfile seeks to the end and calls tell()
    // to learn the stream's length. Anything outside the bytes is refused with the offset
    // unchanged, which keeps the subtraction in read() from wrapping.
    static int seek(void* self, ogg_int64_t offset, int whence) {
        auto& r = *static_cast<MemoryReader*>(self);
        ogg_int64_t base = 0;
        if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(r.offset);
        if (whence == SEEK_END) base = static_cast<ogg_int64_t>(r.bytes.size());
        const ogg_int64_t target = base + offset;
        if (target < 0 || target > static_cast<ogg_int64_t>(r.bytes.size())) return -1;
        r.offset = static_cast<std::size_t>(target);
        return 0;
    }
    static long tell(void* self) { return static_cast<long>(static_cast<MemoryReader*>(self)->offset); }
};

// The samples are interleaved and still at the stream's own channel count and rate.
struct VorbisSamples {
    std::vector<std::int16_t> samples;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
};

std::expected<VorbisSamples, Error> decode_vorbis(std::span<const std::uint8_t> bytes) {
    MemoryReader reader{bytes};
    // There is no close callback: the reader lives on the stack and owns nothing, so ov_clear()
    // has only the decoder's own state to free.
    const ov_callbacks callbacks{&MemoryReader::read, &MemoryReader::seek, nullptr, &MemoryReader::tell};
    OggVorbis_File file;
    if (const int rc = ov_open_callbacks(&reader, &file, nullptr, 0, callbacks); rc != 0) {
        return std::unexpected(Error("Cannot decode bundled selection cue", vorbis_error(rc)));
    }
    // Declared after the open has succeeded, so that every later return, including the error ones,
    // releases the decoder.
    struct Closer {
        OggVorbis_File* f;
        ~Closer() { ov_clear(f); }
    } closer{&file};
    const vorbis_info* info = ov_info(&file, -1);
    if (info == nullptr || info->channels <= 0 || info->rate <= 0) {
        return std::unexpected(Error("Cannot decode bundled selection cue", vorbis_error(OV_EBADHEADER)));
    }
    VorbisSamples out{{}, static_cast<std::uint32_t>(info->channels), static_cast<std::uint32_t>(info->rate)};
    char buffer[4096];
    int section = 0;
    for (;;) {
        // Little-endian, 16-bit, signed.
        const long got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (got == 0) break;
        // A gap in the stream (OV_HOLE) also ends the decoding with an error, although vorbisfile
        // could read on after it.
        if (got < 0) return std::unexpected(Error(vorbis_error(got)));
        const auto* p = reinterpret_cast<const std::uint8_t*>(buffer);
        for (long k = 0; k + 1 < got; k += 2) {
            out.samples.push_back(static_cast<std::int16_t>(p[k] | (p[k + 1] << 8)));
        }
    }
    return out;
}

}  // namespace

std::expected<DecodedCues, Error> decode_bundled_cues() {
    auto selection = decode_vorbis({embedded::selection_cue, embedded::selection_cue_size});
    if (!selection) return std::unexpected(std::move(selection.error()));

    auto wav = open_wav({embedded::launch_cue, embedded::launch_cue_size});
    if (!wav) return std::unexpected(Error("Cannot decode bundled launch cue", std::move(wav.error())));
    if (wav->format.format != 1 || wav->format.bits_per_sample != 16) {
        return std::unexpected(Error("Unsupported bundled launch-cue encoding"));
    }
    auto samples = read_i16_samples(*wav);
    if (!samples) return std::unexpected(Error(std::move(samples.error())));

    DecodedCues cues;
    cues.launch = resample_stereo_44100(*samples, wav->format.channels, wav->format.sample_rate);
    // Done after the resampling, so the peak measured is that of the samples that get played.
    normalise_to_half_scale(cues.launch);
    cues.selection = resample_stereo_44100(selection->samples, selection->channels, selection->rate);
    return cues;
}

void CuePlayer::stop() {
    output.reset();
    current = no_cue;
    position = 0;
}

void CuePlayer::pump(float volume) {
    // Written as a negation so that a NaN volume stops the player as well.
    if (!(volume > 0)) {
        stop();
        return;
    }
    if (!output || !cues || current == no_cue) return;
    const auto& samples = current == launch_cue ? cues->launch : cues->selection;
    const std::uint64_t length = samples.size();
    const std::uint64_t remaining = position < length ? length - position : 0;
    const auto queued = output->queued_duration();
    // A negative duration becomes 0 here; cast directly it would turn into a huge unsigned value
    // and look like a full queue.
    const auto queued_ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, queued.count()));
    const std::uint64_t count = samples_to_push(queued_ns, remaining);
    if (count > 0) {
        scale_into(std::span(samples).subspan(position, count), volume, scratch);
        output->push_samples(scratch);
        position += count;
    }
    // Having pushed everything is not enough: the cue stays current until the queue has run dry.
    // The output is kept open for the next cue.
    if (position >= length && output->queued_duration().count() == 0) {
        current = no_cue;
        position = 0;
    }
}

void CuePlayer::play(std::uint8_t id, float volume, std::chrono::steady_clock::time_point now) {
    if (!(volume > 0)) {
        stop();
        return;
    }
    // Comes before the guard, so a playing launch cue falls silent even if the new request is then
    // dropped.
    if (current == launch_cue) stop();
    if (disabled) return;
    // The launch cue skips the guard but still sets last_cue_time, so a selection cue right after
    // it can be dropped.
    if (id != launch_cue && last_cue_time) {
        const auto guard = id <= 1 ? std::chrono::milliseconds(100) : std::chrono::milliseconds(50);
        // A clock reading earlier than the last cue counts as no time passed.
        const auto since = std::max(now - *last_cue_time, std::chrono::steady_clock::duration::zero());
        if (since < guard) return;
    }
    // Dropped requests do not get here, so a rapid series of them cannot keep pushing the guard
    // forward.
    last_cue_time = now;
    if (!cues) {
        auto decoded = decode_bundled_cues();
        if (!decoded) {
            disabled = true;
            return;
        }
        cues = std::move(*decoded);
    }
    if (!output) {
        auto opened =
            backend != nullptr ? audio::AudioOutput::open(*backend, 44100, 2) : audio::AudioOutput::open(44100, 2);
        if (!opened) {
            disabled = true;
            return;
        }
        output.emplace(std::move(*opened));
    }
    // An output that is already open keeps its queue, so the new cue follows the rest of a
    // selection cue rather than cutting it off.
    current = id;
    position = 0;
    pump(volume);
}

}  // namespace zelvo::launcher::sound
