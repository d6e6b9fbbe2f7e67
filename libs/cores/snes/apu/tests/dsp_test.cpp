// S-DSP behaviours with hand-built BRR blocks and register setups: key-on timing, envelopes, block
// ends, key-on sampling, BRR nibble shifts and filter overflow, echo buffer placement, the FIR
// path, noise, power-on silence and the debugger capture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zelvo/snes/apu/dsp.hpp"

namespace zelvo::snes::apu::dsp {
namespace {

// Renders S-DSP samples from a private 64 KiB RAM and compares output, registers and voice state
// with values worked out by hand. Most tests build a Rig, lay out one BRR block with its directory
// entry, set up voice 0, write KON and then call sample() once per stereo pair. The BRR tests skip
// the Rig and call decode_brr on a bare Voice. The capture and quiet-voice tests give two rigs the
// same writes and require them to stay equal, so a write made to just one of them must be the
// thing under test.
constexpr std::uint16_t sample_dir = 0x0100;  // DIR page 1
// Lies clear of the directory at $0100 and of the echo buffer at $8000, so echo writes cannot
// alter the sample.
constexpr std::uint16_t block_addr = 0x1000;

struct Rig {
    // make_unique zero-fills the array, so echo memory and data bytes that a test leaves alone
    // read as 0.
    std::unique_ptr<std::array<std::uint8_t, 65536>> ram = std::make_unique<std::array<std::uint8_t, 65536>>();
    Dsp dsp;

    Rig() {
        // The register takes a page number: $0100 >> 8 = 1. ESA works the same way, so $80 below
        // puts the echo buffer at $8000.
        dsp.write(reg::dir, sample_dir >> 8);
        dsp.write(reg::esa, 0x80);
    }

    // One 9-byte block at `at`: header, then eight data bytes all `data`.
    void block(std::uint16_t at, std::uint8_t header, std::uint8_t data) {
        (*ram)[at] = header;
        for (int i = 1; i < 9; ++i) (*ram)[at + i] = data;
    }

    // Directory entry 0: start and loop address.
    void directory(std::uint16_t start, std::uint16_t loop) {
        (*ram)[sample_dir + 0] = static_cast<std::uint8_t>(start);
        (*ram)[sample_dir + 1] = static_cast<std::uint8_t>(start >> 8);
        (*ram)[sample_dir + 2] = static_cast<std::uint8_t>(loop);
        (*ram)[sample_dir + 3] = static_cast<std::uint8_t>(loop >> 8);
    }

    // Voice 0 at pitch $1000 with full volumes, GAIN envelope `gain` unless `adsr1` has bit 7;
    // soft reset and mute off, echo writes off.
    void voice0(std::uint8_t adsr1, std::uint8_t adsr2, std::uint8_t gain) {
        dsp.write(reg::flg, 0x20);
        dsp.write(reg::vol_l, 0x7F);
        dsp.write(reg::vol_r, 0x7F);
        dsp.write(reg::pitch_l, 0x00);
        // Pitch $1000 moves exactly one source sample per output sample, so the interpolation
        // phase stays at 0 and levels can be worked out by hand.
        dsp.write(reg::pitch_h, 0x10);
        // Source 0 selects the one directory entry that directory() fills.
        dsp.write(reg::srcn, 0);
        dsp.write(reg::adsr1, adsr1);
        dsp.write(reg::adsr2, adsr2);
        dsp.write(reg::gain, gain);
        dsp.write(reg::mvol_l, 0x7F);
        dsp.write(reg::mvol_r, 0x7F);
    }

    // The span is writable because the echo unit stores into this RAM while it renders.
    StereoSample sample() { return dsp.render_sample(std::span<std::uint8_t, 65536>(*ram)); }
    // ENVX shows the upper seven bits of the 11-bit envelope, so $400 reads as $40.
    std::uint8_t envx() const { return dsp.regs[reg::envx]; }
};

// A looping block of nibbles 7 at shift 12, filter 0: every decoded value is (7 << 12) >> 1 =
// 14336, stored doubled as 28672.
void looping_tone(Rig& rig) {
    // In $C3 the high nibble is shift 12, bits 2 and 3 are filter 0, and the low two bits mark a
    // block that ends and loops.
    rig.block(block_addr, 0xC3, 0x77);
    // Start and loop are the same block, so the tone repeats without end and never changes level.
    rig.directory(block_addr, block_addr);
}

TEST(DspRates, FireWhenTheCounterPlusOffsetIsAMultipleOfThePeriod) {
    int mismatches = 0;
    int rate0_fires = 0;
    for (std::uint32_t rate = 0; rate < 32; ++rate) {
        for (std::int32_t counter = 0; counter <= 30719; ++counter) {
            // Works the rule out by division as the reference for rate_fires, over one full turn
            // of the counter, 0 to 30719.
            const bool want = (static_cast<std::uint32_t>(counter) + rate_offset[rate]) % rate_period[rate] == 0;
            if (rate_fires(rate, counter) != want) ++mismatches;
            // Rate 0 must never fire. The comparison alone would not show that, since both sides
            // could agree on firing.
            if (rate == 0 && want) ++rate0_fires;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(rate0_fires, 0);
    EXPECT_TRUE(rate_fires(31, 12345));
}

TEST(DspKeyOn, VoiceIsHeardFromTheSeventhSampleWithTheHandComputedLevel) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0x7F);  // GAIN direct $7F: envelope $7F0
    rig.dsp.write(reg::flg, 0x20);
    rig.dsp.write(reg::kon, 0x01);
    std::vector<StereoSample> out;
    // Twelve samples take in the silent start and five of the steady tone.
    for (int i = 0; i < 12; ++i) out.push_back(rig.sample());
    // Sample 1 sees the key-on (every other sample, starting with the second), samples 2-6 are
    // the key-on sequence; the last of them takes the first envelope step.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)].left, 0) << i;
    // Phase 0 weights g[255], g[511], g[256], g[0] = 370, 1305, 374, 0 on 28672:
    // 5180 + 18270 + 5236 = 28686; x $7F0 >> 11 = 28460; x $7F >> 7 = 28237; x $7F >> 7 = 28016.
    EXPECT_EQ(out[7].left, 28016);
    EXPECT_EQ(out[7].right, 28016);
    // Constant data, a fixed phase and a direct gain leave nothing to change the level between
    // samples 7 and 11.
    EXPECT_EQ(out[11].left, 28016);
    // OUTX is the top byte of the voice output before its volume: 11 bits of shift for the
    // envelope and 8 more for the byte, which gives 111.
    EXPECT_EQ(rig.dsp.regs[reg::outx], static_cast<std::uint8_t>((28686 * 0x7F0) >> 19));
}

TEST(DspEnvelope, AttackRate15ReachesTheTopInTwoStepsThenDecays) {
    Rig rig;
    looping_tone(rig);
    // $8F turns ADSR on with attack rate 15, and $E0 sets the highest sustain level.
    rig.voice0(0x8F, 0xE0, 0x00);
    rig.dsp.write(reg::kon, 0x01);
    for (int i = 0; i < 8; ++i) rig.sample();
    // ENVX shows the envelope that sample used: $400 after the first step.
    EXPECT_EQ(rig.envx(), 0x40);
    // The stored envelope is already one step ahead of ENVX: $400 + $400 = $800 is cut to $7FF,
    // and reaching the top switches to decay.
    EXPECT_EQ(rig.dsp.voices[0].env, 0x7FF);
    EXPECT_EQ(rig.dsp.voices[0].env_mode, voice::decay);
    rig.sample();
    EXPECT_EQ(rig.envx(), 0x7F);
}

TEST(DspEnvelope, GainDirectSetsTheLevelEverySample) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0x40);
    rig.dsp.write(reg::kon, 0x01);
    for (int i = 0; i < 8; ++i) rig.sample();
    // A direct gain is multiplied by 16, so $40 gives $400 and $21 below gives $210. The new level
    // applies within one sample, with no ramp.
    EXPECT_EQ(rig.dsp.voices[0].env, 0x400);
    rig.dsp.write(reg::gain, 0x21);
    rig.sample();
    EXPECT_EQ(rig.dsp.voices[0].env, 0x210);
}

TEST(DspEnvelope, BentIncreaseSlowsToEightFrom0x600) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0xFF);  // bent increase, rate 31
    rig.dsp.write(reg::kon, 0x01);
    // Seven samples take up the key-on sequence and the first envelope step, which is why
    // levels[0] is $20 and not 0.
    for (int i = 0; i < 7; ++i) rig.sample();
    std::vector<std::int32_t> levels;
    for (int i = 0; i < 60; ++i) {
        // Stored before the sample is rendered, so levels[i] is the envelope after 7 + i samples.
        levels.push_back(rig.dsp.voices[0].env);
        rig.sample();
    }
    EXPECT_EQ(levels[0], 0x20);
    // Rate 31 steps on each sample: 48 steps of $20 reach $600 at index 47, and from there a step
    // is only 8.
    EXPECT_EQ(levels[47], 0x600);
    EXPECT_EQ(levels[48], 0x608);
    EXPECT_EQ(levels[49], 0x610);
}

// name becomes part of the gtest name, so it may hold only letters, digits and underscores.
struct EndCase {
    const char* name;
    std::uint8_t header;
    bool audible;
};

class DspBlockEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(DspBlockEnd, SetsEndxAndSilencesOnlyWithoutLoop) {
    const EndCase& c = GetParam();
    Rig rig;
    rig.block(block_addr, c.header, 0x77);
    rig.directory(block_addr, block_addr);
    rig.voice0(0x00, 0x00, 0x7F);
    rig.dsp.write(reg::flg, 0x20);
    rig.dsp.write(reg::kon, 0x01);
    bool heard = false;
    // Forty samples cover the silent start and two passes through the 16-sample block, so the end
    // is reached in both cases.
    for (int i = 0; i < 40; ++i) heard |= rig.sample().left != 0;
    EXPECT_EQ(heard, c.audible);
    // The end flag is set with and without the loop bit; only the audibility differs.
    EXPECT_EQ(rig.dsp.regs[reg::endx] & 1, 1);
    // A write to ENDX clears it.
    rig.dsp.write(reg::endx, 0xFF);
    // The value written does not matter: even $FF leaves the register at 0.
    EXPECT_EQ(rig.dsp.regs[reg::endx], 0);
}

// The headers differ only in the loop bit, so nothing else can explain a difference in the result.
INSTANTIATE_TEST_SUITE_P(Cases, DspBlockEnd,
                         ::testing::Values(EndCase{"end_without_loop", 0xC1, false},
                                           EndCase{"end_with_loop", 0xC3, true}),
                         [](const ::testing::TestParamInfo<EndCase>& param_info) { return param_info.param.name; });

TEST(DspKeyOnSampling, KonWrittenAgainWithinThePairIsIgnored) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0x7F);
    rig.dsp.write(reg::kon, 0x01);
    // Both writes come before KON is next looked at, so they count as one key-on.
    rig.dsp.write(reg::kon, 0x01);
    rig.sample();
    rig.sample();  // key-on seen here
    // A key-on loads a delay of five samples, which then counts down by one per sample.
    EXPECT_EQ(rig.dsp.voices[0].kon_delay, 5);
    rig.dsp.write(reg::kon, 0x01);
    rig.sample();
    rig.sample();
    // Two samples took the delay from 5 to 3. A restart by the second write would have left it at
    // 5.
    EXPECT_EQ(rig.dsp.voices[0].kon_delay, 3);
}

TEST(DspKeyOnSampling, KeyOnWinsOverKeyOffInTheSamePair) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0x7F);
    rig.dsp.write(reg::kon, 0x01);
    rig.dsp.write(reg::kof, 0x01);
    rig.sample();
    rig.sample();
    // Had the key-off won, the voice would be in release; the full delay and the attack mode show
    // a started voice.
    EXPECT_EQ(rig.dsp.voices[0].kon_delay, 5);
    EXPECT_EQ(rig.dsp.voices[0].env_mode, voice::attack);
}

struct NibbleCase {
    const char* name;
    std::uint8_t header;
    std::uint8_t data;
    // The two previous samples as the ring stores them, already doubled: p1 is the latest and p2
    // the one before.
    std::int32_t p1;
    std::int32_t p2;
    std::int32_t first;  // stored (doubled) value of the first nibble
};

class BrrNibbles : public ::testing::TestWithParam<NibbleCase> {};

TEST_P(BrrNibbles, DecodeToTheStoredValue) {
    const NibbleCase& c = GetParam();
    auto ram = std::make_unique<std::array<std::uint8_t, 65536>>();
    (*ram)[0x2000] = c.header;
    (*ram)[0x2001] = c.data;
    voice::Voice v;
    v.brr_addr = 0x2000;
    // Offset 0 is the header, so decoding starts at the first data byte.
    v.brr_offset = 1;
    v.buffer_pos = 0;
    // With buffer_pos 0 the decoder looks for its history at +11 and +10. Both halves of the
    // doubled ring are filled, as the decoder itself keeps them.
    v.brr_buffer[11] = v.brr_buffer[23] = c.p1;
    v.brr_buffer[10] = v.brr_buffer[22] = c.p2;
    // Offset 1 moves on to 3, short of the 9 that ends a block, so the loop address is not used.
    EXPECT_FALSE(voice::decode_brr(v, std::span<const std::uint8_t, 65536>(*ram), 0));
    EXPECT_EQ(v.brr_buffer[0], c.first);
    // The copy 12 entries further on lets the interpolator read across the end of the ring without
    // wrapping its index.
    EXPECT_EQ(v.brr_buffer[12], c.first);
    EXPECT_EQ(v.buffer_pos, 4u);
    EXPECT_EQ(v.brr_offset, 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrrNibbles,
                         ::testing::Values(NibbleCase{"shift12_positive", 0xC0, 0x70, 0, 0, 28672},
                                           NibbleCase{"shift0_minus_one", 0x00, 0xF0, 0, 0, -2},
                                           NibbleCase{"shift13_negative_is_minus_2048", 0xD0, 0x80, 0, 0, -4096},
                                           NibbleCase{"shift15_positive_is_zero", 0xF0, 0x70, 0, 0, 0},
                                           NibbleCase{"shift14_minus_one", 0xE0, 0xF0, 0, 0, -4096},
                                           // 14336 + 16383 - 1024 = 29695.
                                           NibbleCase{"filter1", 0xC4, 0x70, 32766, 0, 59390 - 65536},
                                           // 14336 + 32766 - 1536 = 45566, clamped to 32767, doubled and cut to -2.
                                           NibbleCase{"filter2_overflow_clamps_then_wraps", 0xC8, 0x70, 32766, 0, -2},
                                           // 1000 - 1000 + 62 - 47 = 15.
                                           NibbleCase{"filter2", 0x08, 0x00, 1000, 2000, 30},
                                           // 1000 - 1000 - 102 + 187 = 85.
                                           NibbleCase{"filter3", 0x0C, 0x00, 1000, 2000, 170}),
                         [](const ::testing::TestParamInfo<NibbleCase>& param_info) { return param_info.param.name; });

TEST(DspBrr, BlockEndJumpsToTheLoopAddressAfterFourSteps) {
    auto ram = std::make_unique<std::array<std::uint8_t, 65536>>();
    (*ram)[0x3000] = 0x03;
    voice::Voice v;
    // brr_offset keeps its initial value, which has to be 1: four calls then read bytes 1 to 8 and
    // the offset goes 3, 5, 7, 9.
    v.brr_addr = 0x3000;
    const std::span<const std::uint8_t, 65536> view(*ram);
    EXPECT_FALSE(voice::decode_brr(v, view, 0x4000));
    EXPECT_FALSE(voice::decode_brr(v, view, 0x4000));
    EXPECT_FALSE(voice::decode_brr(v, view, 0x4000));
    EXPECT_TRUE(voice::decode_brr(v, view, 0x4000));
    // The end bit in the header selects the loop address; without it the next block would be at
    // $3009.
    EXPECT_EQ(v.brr_addr, 0x4000);
    EXPECT_EQ(v.brr_offset, 1);
}

TEST(DspPowerOn, FlgE0KeepsTheOutputSilent) {
    Rig rig;
    looping_tone(rig);
    // Checked before voice0() runs, because that writes FLG and would hide the power-on value.
    EXPECT_EQ(rig.dsp.regs[reg::flg], 0xE0);
    rig.voice0(0x00, 0x00, 0x7F);
    // Puts back the value voice0() replaced: soft reset, mute and echo writes off, all three set.
    rig.dsp.regs[reg::flg] = 0xE0;
    rig.dsp.write(reg::kon, 0x01);
    for (int i = 0; i < 20; ++i) {
        const StereoSample s = rig.sample();
        EXPECT_EQ(s.left, 0);
        EXPECT_EQ(s.right, 0);
    }
    // Soft reset held the voice in release; keying on after clearing FLG makes it sound.
    rig.dsp.write(reg::flg, 0x20);
    // The first key-on was spent under the soft reset, so clearing FLG alone would not start the
    // voice.
    rig.dsp.write(reg::kon, 0x01);
    bool heard = false;
    for (int i = 0; i < 20; ++i) heard |= rig.sample().left != 0;
    EXPECT_TRUE(heard);
}

TEST(DspEcho, EdlZeroUsesOneFourByteFrameAndFlgBit5StopsWrites) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0x7F);
    // Replaces the $20 from voice0(), so that echo writes are on.
    rig.dsp.write(reg::flg, 0x00);
    rig.dsp.write(reg::eon, 0x01);
    rig.dsp.write(reg::edl, 0x00);
    rig.dsp.write(reg::kon, 0x01);
    for (int i = 0; i < 20; ++i) rig.sample();
    auto& ram = *rig.ram;
    // A buffer of one frame wraps after each sample, so the offset is back at 0 each time.
    EXPECT_EQ(rig.dsp.echo_offset, 0u);
    // The voice's contribution 28237 ($6E4D), bit 0 of the low byte cleared.
    EXPECT_EQ(ram[0x8000], 0x4C);
    EXPECT_EQ(ram[0x8001], 0x6E);
    EXPECT_EQ(ram[0x8002], 0x4C);
    EXPECT_EQ(ram[0x8003], 0x6E);
    // The first byte after the frame stays 0, which shows that nothing was written past four
    // bytes.
    EXPECT_EQ(ram[0x8004], 0x00);

    rig.dsp.write(reg::flg, 0x20);
    // Marker values that the next echo write would replace if writes were still on.
    ram[0x8000] = ram[0x8001] = 0x11;
    for (int i = 0; i < 4; ++i) rig.sample();
    EXPECT_EQ(ram[0x8000], 0x11);
}

TEST(DspEcho, FirOutputGoesThroughEchoVolume) {
    Rig rig;
    auto& ram = *rig.ram;
    // Echo frame: left $1000, right -$1000. Only C7 = 64 (x1 after >> 6).
    ram[0x8000] = 0x00;
    ram[0x8001] = 0x10;
    ram[0x8002] = 0x00;
    ram[0x8003] = 0xF0;
    // C7 weighs the newest history entry, so a single sample is enough to bring the frame to the
    // output. No voice is keyed, so the output is echo alone.
    rig.dsp.write(0x7F, 64);
    rig.dsp.write(reg::evol_l, 0x7F);
    rig.dsp.write(reg::evol_r, 0x7F);
    // Besides lifting reset and mute, this keeps echo writes off so that the frame in RAM is left
    // as set.
    rig.dsp.write(reg::flg, 0x20);
    const StereoSample s = rig.sample();
    // Halved to $800, x 64 >> 6 = $800, x $7F >> 7 = 2032.
    EXPECT_EQ(s.left, 2032);
    EXPECT_EQ(s.right, -2032);
}

TEST(DspEcho, FirSumOfTheFirstSevenTapsIsCutTo16Bits) {
    Rig rig;
    auto& ram = *rig.ram;
    // Echo frame $7FFE on both sides: every history entry becomes $3FFF after eight samples.
    ram[0x8000] = ram[0x8002] = 0xFE;
    ram[0x8001] = ram[0x8003] = 0x7F;
    // Sets C0 to C6 at $0F to $6F and leaves C7 at 0, so the last tap adds nothing after the cut.
    for (std::uint8_t k = 0; k < 7; ++k) rig.dsp.write(static_cast<std::uint8_t>(k * 0x10 + reg::fir0), 127);
    rig.dsp.write(reg::evol_l, 0x7F);
    rig.dsp.write(reg::flg, 0x20);
    StereoSample s{};
    // The one-frame buffer is read again for each sample, so eight samples fill all eight history
    // entries with the same value.
    for (int i = 0; i < 8; ++i) s = rig.sample();
    // Each tap (16383 x 127) >> 6 = 32510; seven of them 227570, cut to 16 bits 30962;
    // x $7F >> 7 = 30720 (a saturating sum would have given 32510).
    EXPECT_EQ(s.left, 30720);
    // The right side has the same history, but its echo volume was never set.
    EXPECT_EQ(s.right, 0);
}

TEST(DspEcho, EchoOffsetWalksTheBufferAndWraps) {
    Rig rig;
    rig.dsp.write(reg::edl, 0x01);  // 2048 bytes: 512 frames
    rig.dsp.write(reg::flg, 0x20);
    // 511 frames of 4 bytes reach offset 2044, the last frame; one more sample wraps to 0.
    for (int i = 0; i < 511; ++i) rig.sample();
    EXPECT_EQ(rig.dsp.echo_offset, 2044u);
    rig.sample();
    EXPECT_EQ(rig.dsp.echo_offset, 0u);
}

TEST(DspNoise, NoiseSamplesAreNeverNegative) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0x7F);
    rig.dsp.write(reg::non, 0x01);
    rig.dsp.write(reg::flg, 0x3F);  // echo off, noise at rate 31
    rig.dsp.write(reg::kon, 0x01);
    // Asking for a waveform starts a capture, which puts the voices on the full sample path for
    // the state read below.
    rig.dsp.voice_waveform(0);
    bool any_positive = false;
    for (int i = 0; i < 200; ++i) {
        rig.sample();
        EXPECT_GE(rig.dsp.voices[0].last_sample, 0);
        EXPECT_LE(rig.dsp.voices[0].last_sample, 65534);
        // Guards against a voice that stays at 0 throughout, which would pass the range checks.
        any_positive |= rig.dsp.voices[0].last_sample > 0;
    }
    EXPECT_TRUE(any_positive);
}

TEST(DspPitchModulation, BitZeroIsIgnored) {
    Rig a;
    Rig b;
    for (Rig* rig : {&a, &b}) {
        looping_tone(*rig);
        rig->voice0(0x00, 0x00, 0x7F);
        rig->dsp.write(reg::flg, 0x20);
        rig->dsp.write(reg::kon, 0x01);
    }
    // The only difference between the rigs. Voice 0 has no voice before it to be modulated by, so
    // the bit must change nothing.
    b.dsp.write(reg::pmon, 0x01);
    for (int i = 0; i < 50; ++i) {
        const StereoSample sa = a.sample();
        const StereoSample sb = b.sample();
        ASSERT_EQ(sa.left, sb.left) << i;
    }
}

TEST(DspPitchModulation, PreviousVoiceOutputScalesThePitch) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0x7F);
    // Copies the pitch high byte, source and gain of voice 0 to voice 1, whose registers lie $10
    // higher. Its volumes stay 0, as only its pitch is read.
    for (std::uint8_t r : {reg::pitch_h, reg::srcn, reg::gain})
        rig.dsp.write(static_cast<std::uint8_t>(0x10 + r), rig.dsp.regs[r]);
    rig.dsp.write(reg::pmon, 0x02);
    // Both voices start from one write, so their key-on delays run together.
    rig.dsp.write(reg::kon, 0x03);
    rig.dsp.voice_waveform(1);
    for (int i = 0; i < 20; ++i) rig.sample();
    // Voice 0 outputs 28460: $1000 + (((28460 >> 5) x $1000) >> 10) = 4096 + 3556.
    EXPECT_EQ(rig.dsp.voices[0].last_output, 28460);
    // 28460 >> 5 is 889, and 889 x $1000 >> 10 is the 3556 added to the base pitch.
    EXPECT_EQ(rig.dsp.voices[1].last_pitch, 7652);
    EXPECT_EQ(rig.dsp.voices[0].last_pitch, 0x1000);
}

TEST(DspCapture, CapturingDoesNotChangeTheSound) {
    Rig plain;
    Rig captured;
    for (Rig* rig : {&plain, &captured}) {
        looping_tone(*rig);
        rig->voice0(0x8A, 0x6C, 0x00);
        rig->dsp.write(reg::eon, 0x01);
        // Echo feedback and a FIR tap carry each sample into later ones, so even a brief
        // difference would persist and also show in RAM.
        rig->dsp.write(reg::efb, 0x50);
        rig->dsp.write(reg::edl, 0x01);
        rig->dsp.write(reg::evol_l, 0x40);
        rig->dsp.write(0x0F, 0x40);
        rig->dsp.write(reg::flg, 0x00);
        rig->dsp.write(reg::kon, 0x01);
    }
    // Made on one rig only: the request is the single difference between the two.
    captured.dsp.voice_waveform(0);
    for (int i = 0; i < 3000; ++i) {
        const StereoSample a = plain.sample();
        const StereoSample b = captured.sample();
        ASSERT_EQ(a.left, b.left) << i;
        ASSERT_EQ(a.right, b.right) << i;
    }
    EXPECT_EQ(*plain.ram, *captured.ram);
}

// A capture makes every voice take the full sample path, so a rig that captures throughout is the
// reference for the short path released, silent voices take without one.
struct QuietCase {
    const char* name;
    std::uint8_t pmon;
    std::uint8_t non;
    std::uint8_t flg;
    // Pitch of voices 1 to 7; voice 0 keeps $1000.
    std::uint16_t pitch;
    int key_off_at;  // -1: never
    // Sample number at which KOF is cleared and voices 1 and 2 are keyed. As with the key-off, -1
    // matches no sample.
    int key_on_again_at;
};

class DspQuietVoices : public ::testing::TestWithParam<QuietCase> {};

TEST_P(DspQuietVoices, AdvanceAsTheFullPathDoes) {
    const QuietCase& c = GetParam();
    Rig plain;
    Rig captured;
    for (Rig* rig : {&plain, &captured}) {
        looping_tone(*rig);
        rig->voice0(0x00, 0x00, 0x7F);
        for (std::uint8_t n = 1; n < 8; ++n) {
            const auto base = static_cast<std::uint8_t>(n * 0x10);
            rig->dsp.write(static_cast<std::uint8_t>(base + reg::pitch_l), static_cast<std::uint8_t>(c.pitch));
            rig->dsp.write(static_cast<std::uint8_t>(base + reg::pitch_h), static_cast<std::uint8_t>(c.pitch >> 8));
            rig->dsp.write(static_cast<std::uint8_t>(base + reg::gain), 0x7F);
            rig->dsp.write(static_cast<std::uint8_t>(base + reg::vol_l), 0x40);
        }
        rig->dsp.write(reg::pmon, c.pmon);
        rig->dsp.write(reg::non, c.non);
        rig->dsp.write(reg::flg, c.flg);
        // Only voice 0 is keyed, so voices 1 to 7 stay silent and can take the short path in the
        // plain rig.
        rig->dsp.write(reg::kon, 0x01);
    }
    for (int i = 0; i < 2000; ++i) {
        // Asked for before the first sample and renewed halfway, so the captured rig stays on the
        // full path throughout.
        if (i % 1000 == 0) captured.dsp.voice_waveform(0);
        for (Rig* rig : {&plain, &captured}) {
            // Releases all eight voices, including the one that plays.
            if (i == c.key_off_at) rig->dsp.write(reg::kof, 0xFF);
            if (i == c.key_on_again_at) {
                // KOF holds its value until it is written again, so it is cleared first; otherwise
                // the voices would be released again after the key-on.
                rig->dsp.write(reg::kof, 0x00);
                rig->dsp.write(reg::kon, 0x06);
            }
        }
        const StereoSample a = plain.sample();
        const StereoSample b = captured.sample();
        ASSERT_EQ(a.left, b.left) << i;
        ASSERT_EQ(a.right, b.right) << i;
        ASSERT_EQ(plain.dsp.regs, captured.dsp.regs) << i;
        // A silent voice can drift without being heard until it is keyed on, so its internal state
        // is compared after each sample, not just the sound.
        for (std::size_t n = 0; n < 8; ++n) {
            const voice::Voice& p = plain.dsp.voices[n];
            const voice::Voice& q = captured.dsp.voices[n];
            ASSERT_EQ(p.interp_pos, q.interp_pos) << i << " voice " << n;
            ASSERT_EQ(p.env, q.env) << i << " voice " << n;
            ASSERT_EQ(p.hidden_env, q.hidden_env) << i << " voice " << n;
            ASSERT_EQ(p.env_mode, q.env_mode) << i << " voice " << n;
            ASSERT_EQ(p.kon_delay, q.kon_delay) << i << " voice " << n;
            ASSERT_EQ(p.brr_addr, q.brr_addr) << i << " voice " << n;
            ASSERT_EQ(p.brr_offset, q.brr_offset) << i << " voice " << n;
            ASSERT_EQ(p.buffer_pos, q.buffer_pos) << i << " voice " << n;
            ASSERT_EQ(p.brr_buffer, q.brr_buffer) << i << " voice " << n;
        }
    }
    EXPECT_EQ(*plain.ram, *captured.ram);
}

// Silent voices behind a playing one, with and without its pitch modulation and noise, at a pitch
// that reaches the decode point, pitch zero, keyed on late from silence and after a key-off's
// release reaches zero, and under a soft reset.
INSTANTIATE_TEST_SUITE_P(Cases, DspQuietVoices,
                         ::testing::Values(QuietCase{"silent", 0x00, 0x00, 0x20, 0x1000, -1, -1},
                                           QuietCase{"modulated", 0xFE, 0x00, 0x20, 0x0800, -1, -1},
                                           QuietCase{"noise", 0x00, 0xFE, 0x20, 0x1000, -1, -1},
                                           QuietCase{"pitch_zero", 0x02, 0x00, 0x20, 0x0000, -1, -1},
                                           QuietCase{"keyed_late", 0x02, 0x00, 0x20, 0x0C00, -1, 701},
                                           QuietCase{"released", 0x02, 0x00, 0x20, 0x1000, 300, 1501},
                                           QuietCase{"soft_reset", 0x00, 0x00, 0xA0, 0x1000, -1, 900}),
                         [](const ::testing::TestParamInfo<QuietCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(DspCapture, WaveformShowsLiveOutputOnlyAfterARequest) {
    Rig rig;
    looping_tone(rig);
    rig.voice0(0x00, 0x00, 0x7F);
    rig.dsp.write(reg::flg, 0x20);
    rig.dsp.write(reg::kon, 0x01);
    for (int i = 0; i < 300; ++i) rig.sample();
    // The first request finds nothing recorded, since capturing was off for those 300 samples. It
    // returns zeros and starts the capture.
    auto first = rig.dsp.voice_waveform(0);
    for (float v : *first) EXPECT_EQ(v, 0.0f);
    for (int i = 0; i < 300; ++i) rig.sample();
    auto live = rig.dsp.voice_waveform(0);
    // The steady output 28460 is scaled by 32768 to about 0.8685.
    EXPECT_FLOAT_EQ((*live)[63], 28460.0f / 32768.0f);
    // The second request sets the countdown back to its full length although 300 samples had
    // passed since the first. At 32 kHz that is one second of capture.
    EXPECT_EQ(rig.dsp.capture_countdown, 32000);
}

}  // namespace
}  // namespace zelvo::snes::apu::dsp
