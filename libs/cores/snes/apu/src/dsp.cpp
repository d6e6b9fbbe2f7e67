// The S-DSP's global per-sample work: key-on/key-off sampling, the rate counter and noise, the
// eight voices' envelopes and volumes, the echo unit with its FIR filter and the final mix.
#include "zelvo/snes/apu/dsp.hpp"

#include <algorithm>

namespace zelvo::snes::apu::dsp {
namespace {

constexpr std::int32_t clamp16(std::int32_t v) { return std::clamp(v, -32768, 32767); }
// Wraps where clamp16 saturates: 40000 becomes -25536 here but 32767 there. The two are not
// interchangeable in the mixing below.
constexpr std::int32_t trunc16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
constexpr std::int32_t s8(std::uint8_t v) { return static_cast<std::int8_t>(v); }

std::uint16_t read16(std::span<const std::uint8_t, 65536> ram, unsigned address) {
    return static_cast<std::uint16_t>(ram[address & 0xFFFF] | ram[(address + 1) & 0xFFFF] << 8);
}

}  // namespace

namespace {

// Divisibility by the rate's period with one multiplication: a is a multiple of d exactly when
// a * (2^64 / d rounded up) wraps to below that factor (exact for 32-bit a; period 1 gives 0).
constexpr std::array<std::uint64_t, 32> build_rate_factors() {
    std::array<std::uint64_t, 32> f{};
    // For period 3 the factor is 0x5555555555555556: a = 3 wraps to 2, below the factor, while a =
    // 1 gives the factor itself and fails.
    for (std::size_t r = 0; r < 32; ++r) f[r] = UINT64_MAX / rate_period[r] + 1;
    return f;
}

}  // namespace

bool rate_fires(std::uint32_t rate, std::int32_t counter) noexcept {
    static constexpr std::array<std::uint64_t, 32> factors = build_rate_factors();
    const std::uint64_t a = static_cast<std::uint32_t>(counter) + rate_offset[rate];
    // For rate 31 the factor is 0, so factor - 1 wraps to the maximum and the test always passes.
    // Rate 0 never fires, because counter + 1 stays within 1-30720, short of its period 30721.
    return a * factors[rate] <= factors[rate] - 1;
}

Dsp::Dsp() : voice_history(std::make_unique<std::array<std::array<std::int16_t, 256>, 8>>()) {
    // Starts with voices held in release (bit 7), output muted (bit 6), echo writes off (bit 5)
    // and noise stopped (rate 0).
    regs[reg::flg] = 0xE0;
    for (auto& row : *voice_history) row.fill(0);
}

void Dsp::write(std::uint8_t index, std::uint8_t value) noexcept {
    index &= 0x7F;
    // A write to ENDX clears all eight flags, whatever the value.
    if (index == reg::endx) {
        regs[index] = 0;
        return;
    }
    regs[index] = value;
    if (index == reg::kon) kon_latch = value;
}

StereoSample Dsp::render_sample(std::span<std::uint8_t, 65536> ram) noexcept {
    const bool capturing = capture_countdown != 0;
    if (capturing) --capture_countdown;

    const std::uint8_t flg = regs[reg::flg];
    // Voice 0 has no preceding voice to modulate it, so its bit is dropped.
    const std::uint8_t pmon = regs[reg::pmon] & 0xFE;
    const std::uint8_t non = regs[reg::non];
    const std::uint8_t eon = regs[reg::eon];
    const std::uint8_t dir = regs[reg::dir];
    const std::uint8_t kof = regs[reg::kof];

    // Key-on and key-off are sampled every other sample.
    const std::uint8_t t = every_other_sample;
    every_other_sample ^= 1;
    if (t == 0) {
        // One write triggers a voice once: with latch 1 and kon 0 the first sampling gives kon 1,
        // the next computes 1 & ~1 = 0 and empties the latch too.
        kon = static_cast<std::uint8_t>(kon_latch & ~kon);
        kon_latch = kon;
    }

    // 30720 is a multiple of every period from rate 1 to 31, so the wrap does not disturb their
    // spacing.
    if (--counter < 0) counter = 30719;
    // A 15-bit shift register: bit 0 XOR bit 1 enters at bit 14, so 0x0001 becomes 0x4000 and
    // 0x0003 becomes 0x0001.
    if (rate_fires(flg & 0x1Fu, counter)) noise = (noise >> 1) ^ (((noise << 13) ^ (noise << 14)) & 0x4000);

    std::int32_t main_l = 0;
    std::int32_t main_r = 0;
    std::int32_t echo_l = 0;
    std::int32_t echo_r = 0;
    std::int32_t previous_output = 0;
    const std::span<const std::uint8_t, 65536> ram_view(ram);

    for (std::size_t n = 0; n < 8; ++n) {
        voice::Voice& v = voices[n];
        const std::uint8_t* r = &regs[n * 0x10];
        const std::uint8_t m = static_cast<std::uint8_t>(1u << n);

        // A released, silent voice with no key-on due and no block to decode changes nothing but
        // its position: its output, envelope and mix contributions are all zero.
        if (v.kon_delay == 0 && v.env == 0 && v.env_mode == voice::release && !capturing &&
            static_cast<std::uint32_t>(v.interp_pos) < 0x4000 && (t != 0 || (kon & m) == 0)) {
            std::int32_t quiet_step = static_cast<std::int32_t>((r[reg::pitch_l] | r[reg::pitch_h] << 8) & 0x3FFF);
            if (pmon & m) quiet_step += ((previous_output >> 5) * quiet_step) >> 10;
            v.interp_pos = std::min(v.interp_pos + quiet_step, 0x7FFF);
            previous_output = 0;
            regs[n * 0x10 + reg::outx] = 0;
            regs[n * 0x10 + reg::envx] = 0;
            continue;
        }

        const unsigned entry = (dir * 256u + r[reg::srcn] * 4u) & 0xFFFC;
        // Each directory entry holds the start address, then the loop address. The start is needed
        // only during key-on; afterwards decode_brr gets the loop address.
        const std::uint16_t directory_address = read16(ram_view, v.kon_delay != 0 ? entry : entry + 2);
        std::uint8_t h = ram[v.brr_addr];

        bool key_on_started = false;
        std::int32_t step = 0;
        if (v.kon_delay != 0) {
            if (v.kon_delay == 5) {
                v.brr_addr = directory_address;
                v.brr_offset = 1;
                v.buffer_pos = 0;
                h = 0;
                key_on_started = true;
            }
            v.env = 0;
            v.hidden_env = 0;
            --v.kon_delay;
            // The delay left after the decrement runs 4, 3, 2, 1, 0. At 3, 2 and 1 the position is
            // forced to 0x4000, which makes decode_brr run three times and fill the ring's 12
            // samples before the voice sounds.
            v.interp_pos = (v.kon_delay & 3) != 0 ? 0x4000 : 0;
        } else {
            step = static_cast<std::int32_t>((r[reg::pitch_l] | r[reg::pitch_h] << 8) & 0x3FFF);
            // The previous voice's output bends the pitch: an output of 16384 gives 512 * step >>
            // 10, so a step of 0x1000 grows by half to 0x1800.
            if (pmon & m) step += ((previous_output >> 5) * step) >> 10;
        }

        const std::int32_t env_used = v.env;
        // A silent voice's sample only reaches the capture; the output is zero either way.
        const std::int32_t sample = (non & m) ? 2 * noise : (env_used != 0 || capturing ? voice::interpolate(v) : 0);
        const std::int32_t product = sample * env_used;
        const std::int32_t output = (product >> 11) & ~1;
        previous_output = output;

        if (capturing) {
            v.last_left = 0;
            v.last_right = 0;
            v.last_pitch = step;
            v.last_sample = sample;
            v.last_output = output;
            v.last_header = h;
            (*voice_history)[n][history_pos] = static_cast<std::int16_t>(output);
        }

        // Header bits 0 and 1 are end and loop. A block with end but no loop silences the voice as
        // soon as it becomes current, without a release ramp.
        if ((flg & 0x80) || (h & 3) == 1) {
            v.env_mode = voice::release;
            v.env = 0;
        }
        if (t == 0) {
            // Key-off comes first, so a voice with both bits set is keyed on.
            if (kof & m) v.env_mode = voice::release;
            if (kon & m) {
                v.kon_delay = 5;
                v.env_mode = voice::attack;
            }
        }

        if (v.kon_delay == 0) {
            if (v.env_mode == voice::release) {
                // Release ignores the rate tables and falls 8 per sample, so a full envelope of
                // 0x7FF takes 256 samples, or 8 ms.
                v.env = std::max(v.env - 8, 0);
            } else {
                std::int32_t e = 0;
                std::uint32_t rate = 0;
                std::uint8_t sustain_reg = 0;
                const std::uint8_t adsr1 = r[reg::adsr1];
                if (adsr1 & 0x80) {
                    sustain_reg = r[reg::adsr2];
                    if (v.env_mode == voice::attack) {
                        rate = (adsr1 & 0x0Fu) * 2 + 1;
                        e = v.env + (rate == 31 ? 0x400 : 0x20);
                    } else {
                        // An exponential fall: 0x7FF loses 8, 0x100 loses 1, and 0 stays 0 because
                        // -1 >> 8 is -1.
                        e = v.env - 1 - ((v.env - 1) >> 8);
                        rate = v.env_mode == voice::sustain ? (sustain_reg & 0x1Fu) : ((adsr1 >> 3) & 0x0Eu) + 0x10;
                    }
                } else {
                    const std::uint8_t gain = r[reg::gain];
                    sustain_reg = gain;
                    if (!(gain & 0x80)) {
                        e = gain * 16;
                        rate = 31;
                    } else {
                        rate = gain & 0x1Fu;
                        switch (gain >> 5) {
                            case 4: e = v.env - 0x20; break;
                            case 5: e = v.env - 1 - ((v.env - 1) >> 8); break;
                            case 6: e = v.env + 0x20; break;
                            // The bent line slows from 0x20 to 8 at 0x600, judged by the value
                            // computed last sample even if the rate did not let it reach env.
                            default: e = v.env + (v.hidden_env < 0x600 ? 0x20 : 8); break;
                        }
                    }
                }
                // The mode changes here and below depend on the computed e, so they can happen on
                // samples where the rate does not fire.
                if (v.env_mode == voice::decay && (e >> 8) == (sustain_reg >> 5)) v.env_mode = voice::sustain;
                v.hidden_env = e;
                // The unsigned cast catches negative values as well as those above 0x7FF.
                if (static_cast<std::uint32_t>(e) > 0x7FF) {
                    e = e < 0 ? 0 : 0x7FF;
                    if (v.env_mode == voice::attack) v.env_mode = voice::decay;
                }
                if (rate_fires(rate, counter)) v.env = e;
            }
        }

        bool block_ended = false;
        if (v.interp_pos >= 0x4000) block_ended = voice::decode_brr(v, ram_view, directory_address);
        // Keeps the header only when the block's last samples were decoded, so ENDX is set at that
        // moment.
        if (!block_ended) h = 0;

        // Four samples span 0x4000, so the cap at 0x7FFF means one decode per output sample is
        // always enough.
        v.interp_pos = std::min((v.interp_pos & 0x3FFF) + step, 0x7FFF);

        const std::int32_t left = (s8(r[reg::vol_l]) * output) >> 7;
        const std::int32_t right = (s8(r[reg::vol_r]) * output) >> 7;
        // Saturating after each voice makes their order audible: 30000 + 10000 - 10000 ends at
        // 22767.
        main_l = clamp16(main_l + left);
        main_r = clamp16(main_r + right);
        if (eon & m) {
            echo_l = clamp16(echo_l + left);
            echo_r = clamp16(echo_r + right);
        }
        if (capturing) {
            v.last_left = left;
            v.last_right = right;
            v.last_interp_pos = v.interp_pos;
            v.last_env = v.env;
            v.last_hidden_env = v.hidden_env;
            v.last_brr_addr = v.brr_addr;
            v.last_brr_offset = v.brr_offset;
            v.last_kon_delay = v.kon_delay;
            v.last_env_mode = v.env_mode;
        }

        if (h & 1) regs[reg::endx] |= m;
        if (key_on_started) regs[reg::endx] &= static_cast<std::uint8_t>(~m);

        regs[n * 0x10 + reg::outx] = static_cast<std::uint8_t>(product >> 19);
        regs[n * 0x10 + reg::envx] = static_cast<std::uint8_t>(env_used >> 4);
    }

    if (capturing) history_pos = (history_pos + 1) & 0xFF;

    // Echo: read the oldest frame of the delay ring, filter it, write the new frame back.
    fir_pos = (fir_pos + 1) & 7;
    const unsigned a = (regs[reg::esa] * 256u + echo_offset) & 0xFFFF;
    const std::int32_t in_l = static_cast<std::int16_t>(read16(ram_view, a));
    const std::int32_t in_r = static_cast<std::int16_t>(read16(ram_view, a + 2));
    fir_history[fir_pos] = {in_l >> 1, in_r >> 1};

    std::int32_t sum_l = 0;
    std::int32_t sum_r = 0;
    // Slot fir_pos + 1 is the oldest entry, so C0 weighs the oldest and C7 the newest. The first
    // seven products wrap to 16 bits as a sum; only adding the last one saturates.
    for (std::size_t k = 0; k < 7; ++k) {
        const FirEntry& x = fir_history[(fir_pos + 1 + k) & 7];
        const std::int32_t c = s8(regs[k * 0x10 + reg::fir0]);
        sum_l += (x.left * c) >> 6;
        sum_r += (x.right * c) >> 6;
    }
    const std::int32_t c7 = s8(regs[0x70 + reg::fir0]);
    const FirEntry& newest = fir_history[fir_pos];
    const std::int32_t fir_l = clamp16(trunc16(sum_l) + trunc16((newest.left * c7) >> 6)) & ~1;
    const std::int32_t fir_r = clamp16(trunc16(sum_r) + trunc16((newest.right * c7) >> 6)) & ~1;

    if (!(flg & 0x20)) {
        const std::int32_t efb = s8(regs[reg::efb]);
        // The new frame replaces the one just read, so it is heard again after one full trip round
        // the ring, with EFB setting how much filtered echo recirculates.
        const std::int32_t w_l = clamp16(echo_l + trunc16((fir_l * efb) >> 7));
        const std::int32_t w_r = clamp16(echo_r + trunc16((fir_r * efb) >> 7));
        ram[a] = static_cast<std::uint8_t>(w_l & 0xFE);
        ram[(a + 1) & 0xFFFF] = static_cast<std::uint8_t>(w_l >> 8);
        ram[(a + 2) & 0xFFFF] = static_cast<std::uint8_t>(w_r & 0xFE);
        ram[(a + 3) & 0xFFFF] = static_cast<std::uint8_t>(w_r >> 8);
    }

    // A new EDL takes effect only when the ring restarts. Each unit is 2048 bytes, 512 frames or
    // 16 ms; with 0 the offset returns to 0 each time and a single frame is reused.
    if (echo_offset == 0) echo_length = (regs[reg::edl] & 0x0Fu) * 2048;
    echo_offset += 4;
    if (echo_offset >= echo_length) echo_offset = 0;

    // Muting comes last, so voices, echo and registers keep advancing in silence.
    if (flg & 0x40) return {};
    const std::int32_t out_l =
        clamp16(trunc16((main_l * s8(regs[reg::mvol_l])) >> 7) + trunc16((fir_l * s8(regs[reg::evol_l])) >> 7));
    const std::int32_t out_r =
        clamp16(trunc16((main_r * s8(regs[reg::mvol_r])) >> 7) + trunc16((fir_r * s8(regs[reg::evol_r])) >> 7));
    return {static_cast<std::int16_t>(out_l), static_cast<std::int16_t>(out_r)};
}

std::shared_ptr<const std::array<float, 64>> Dsp::voice_waveform(std::size_t voice) {
    capture_countdown = 32000;
    auto out = std::make_shared<std::array<float, 64>>();
    const auto& history = (*voice_history)[voice & 7];
    // history_pos is the next slot to be overwritten, hence the oldest output.
    for (std::size_t k = 0; k < 64; ++k)
        (*out)[k] = static_cast<float>(history[(history_pos + 4 * k) & 0xFF]) / 32768.0f;
    return out;
}

}  // namespace zelvo::snes::apu::dsp
