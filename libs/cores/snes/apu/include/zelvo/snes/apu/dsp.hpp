#pragma once
// The S-DSP: eight BRR voices with ADSR/GAIN envelopes, Gaussian interpolation, pitch modulation
// and noise, mixed to stereo with an 8-tap FIR echo. Modelled per 32 kHz output sample rather than
// per DSP clock, with every truncation of the chip's arithmetic in its order.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace zelvo::snes::apu::dsp {

// Register offsets of the globals and of a voice (voice v at v * 0x10 + offset).
namespace reg {
inline constexpr std::uint8_t vol_l = 0x0;
inline constexpr std::uint8_t vol_r = 0x1;
inline constexpr std::uint8_t pitch_l = 0x2;
inline constexpr std::uint8_t pitch_h = 0x3;
inline constexpr std::uint8_t srcn = 0x4;
inline constexpr std::uint8_t adsr1 = 0x5;
inline constexpr std::uint8_t adsr2 = 0x6;
inline constexpr std::uint8_t gain = 0x7;
inline constexpr std::uint8_t envx = 0x8;
inline constexpr std::uint8_t outx = 0x9;
inline constexpr std::uint8_t mvol_l = 0x0C;
inline constexpr std::uint8_t mvol_r = 0x1C;
inline constexpr std::uint8_t evol_l = 0x2C;
inline constexpr std::uint8_t evol_r = 0x3C;
inline constexpr std::uint8_t kon = 0x4C;
inline constexpr std::uint8_t kof = 0x5C;
inline constexpr std::uint8_t flg = 0x6C;
inline constexpr std::uint8_t endx = 0x7C;
inline constexpr std::uint8_t efb = 0x0D;
inline constexpr std::uint8_t pmon = 0x2D;
inline constexpr std::uint8_t non = 0x3D;
inline constexpr std::uint8_t eon = 0x4D;
inline constexpr std::uint8_t dir = 0x5D;
inline constexpr std::uint8_t esa = 0x6D;
inline constexpr std::uint8_t edl = 0x7D;
inline constexpr std::uint8_t fir0 = 0x0F;  // Ck at k * 0x10 + 0x0F
}  // namespace reg

// The chip's Gaussian interpolation table.
extern const std::array<std::int16_t, 512> gauss_table;

// Counter-rate tables: rate r fires when (counter + offset[r]) % period[r] == 0.
inline constexpr std::array<std::uint16_t, 32> rate_period = {
    30721, 2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,    48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};
inline constexpr std::array<std::uint16_t, 32> rate_offset = {
    1, 0,    1040, 536, 0,    1040, 536, 0,    1040, 536, 0,    1040, 536, 0,    1040, 536,
    0, 1040, 536,  0,   1040, 536,  0,   1040, 536,  0,   1040, 536,  0,   1040, 0,    0,
};

// Whether an event of `rate` (0-31) happens on a sample whose global counter (after its
// decrement) is `counter` (0-30719).
bool rate_fires(std::uint32_t rate, std::int32_t counter) noexcept;

namespace voice {

enum EnvMode : std::uint8_t { release = 0, attack = 1, decay = 2, sustain = 3 };

// One voice. The first nine fields are saved state, in savestate order; the `last_*` fields are
// a debugger snapshot written only while a capture is active.
struct Voice {
    std::array<std::int32_t, 24> brr_buffer{};  // ring of 12, each value twice so 4 never wrap
    std::uint64_t buffer_pos = 0;
    std::int32_t interp_pos = 0;
    std::uint16_t brr_addr = 0;
    std::uint16_t brr_offset = 1;
    std::uint8_t kon_delay = 0;
    std::uint8_t env_mode = release;
    std::int32_t env = 0;
    std::int32_t hidden_env = 0;

    std::int32_t last_left = 0;
    std::int32_t last_right = 0;
    std::int32_t last_pitch = 0;
    std::int32_t last_sample = 0;
    std::int32_t last_output = 0;
    std::uint8_t last_header = 0;
    // The voice's own state as the same captured sample left it, so a paused capture shows one
    // consistent moment.
    std::int32_t last_interp_pos = 0;
    std::int32_t last_env = 0;
    std::int32_t last_hidden_env = 0;
    std::uint16_t last_brr_addr = 0;
    std::uint16_t last_brr_offset = 0;
    std::uint8_t last_kon_delay = 0;
    std::uint8_t last_env_mode = release;
};

// Decodes the next four samples of the voice's current block into its ring and advances it.
// `loop_address` is where a block with the end flag continues. True when the block finished.
bool decode_brr(Voice& v, std::span<const std::uint8_t, 65536> ram, std::uint16_t loop_address) noexcept;

// Gaussian interpolation at the voice's current position, bit 0 cleared.
std::int32_t interpolate(const Voice& v) noexcept;

}  // namespace voice

struct StereoSample {
    std::int16_t left = 0;
    std::int16_t right = 0;
};

struct FirEntry {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

class Dsp {
public:
    Dsp();

    // Register access from the SPC700's DSPADDR/DSPDATA (index taken & 0x7F).
    std::uint8_t read(std::uint8_t index) const noexcept { return regs[index & 0x7F]; }
    void write(std::uint8_t index, std::uint8_t value) noexcept;

    // One 32 kHz step: voices 0-7, then the echo unit, then the final mix.
    StereoSample render_sample(std::span<std::uint8_t, 65536> ram) noexcept;

    // The debugger's scope of one voice (0-7): the last 256 outputs, every fourth one, oldest
    // first, scaled by 1/32768. Keeps the capture running for one more second of samples.
    std::shared_ptr<const std::array<float, 64>> voice_waveform(std::size_t voice);

    // Saved state, in savestate order.
    std::array<std::uint8_t, 128> regs{};
    std::array<voice::Voice, 8> voices{};
    std::int32_t noise = 0x4000;
    std::int32_t counter = 0;
    std::uint8_t every_other_sample = 1;
    std::uint8_t kon = 0;
    std::uint8_t kon_latch = 0;
    std::array<FirEntry, 8> fir_history{};
    std::uint64_t fir_pos = 0;
    std::uint32_t echo_offset = 0;
    std::uint32_t echo_length = 0;

    // Debugger-only capture state.
    std::unique_ptr<std::array<std::array<std::int16_t, 256>, 8>> voice_history;
    std::uint64_t history_pos = 0;
    std::int32_t capture_countdown = 0;
};

}  // namespace zelvo::snes::apu::dsp
