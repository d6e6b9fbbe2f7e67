// The DSP register panel and the voice inspector against hand-written dumps, and the voice
// capture that the inspector keeps running.

#include <gtest/gtest.h>

#include "panel_dump.hpp"

namespace {

using namespace zelvo;
using snes::debug::test::dump;
using snes::debug::test::make_core;

// Globals of both dumps below: echo buffer $6000, 240 ms, and eight taps summing to +1.
void set_globals(std::array<std::uint8_t, 128>& r) {
    r[0x0C] = 0x80;  // MVOLL
    r[0x1C] = 0x7F;  // MVOLR
    r[0x2C] = 0x01;  // EVOLL
    r[0x3C] = 0xFF;  // EVOLR
    r[0x4C] = 0x01;  // KON
    r[0x5C] = 0x02;  // KOFF
    r[0x6C] = 0xE0;  // FLG
    r[0x7C] = 0x80;  // ENDX
    r[0x0D] = 0x00;  // EFB
    r[0x2D] = 0x14;  // PMON
    r[0x3D] = 0x04;  // NON
    r[0x4D] = 0x08;  // EON
    r[0x5D] = 0x12;  // DIR
    r[0x6D] = 0x60;  // ESA
    r[0x7D] = 0x0F;  // EDL
    const std::uint8_t taps[8] = {0x7F, 0x00, 0xFF, 0x80, 0x01, 0x02, 0xF0, 0x10};
    for (unsigned k = 0; k < 8; ++k) r[k * 0x10 + 0x0F] = taps[k];
}

TEST(DspRegistersPanel, GlobalRegisters) {
    auto core = make_core();
    ASSERT_NE(core, nullptr);
    set_globals(core->machine().apu.dsp.regs);
    const std::string expected = R"dump(section "Status" tight
  flags "NOISE 00" tone=0: RST=1 MUTE=1 ECHO=0
section "Mix"
  field "Master L/R" "-128/+127"
  field "Echo vol L/R" "+1/-1"
  field "Echo feedback" "+0"
section "Echo"
  field "Buffer" "$6000"
  field "Delay" "240 ms"
  field "Sample table" "$1200"
section "FIR taps"
  cells "+127" "+0" "-1" "-128" "+1" "+2" "-16" "+16"
section "Voices"
  bitheader 8
  bits "KON" $01 width=8
  bits "KOFF" $02 width=8
  bits "ENDX" $80 width=8
  bits "Noise" $04 width=8
  bits "Echo" $08 width=8
  bits "Pitch mod" $14 width=8
)dump";
    EXPECT_EQ(dump(core->structured_panel("dsp_registers", std::nullopt)), expected);
}

TEST(DspRegistersPanel, NoiseRateEchoLampAndDelayBits) {
    auto core = make_core();
    auto& r = core->machine().apu.dsp.regs;
    r[0x6C] = 0x1F;  // FLG: echo writes on, noise rate 31
    r[0x7D] = 0xF3;  // EDL: only bits 0-3 count
    const auto content = core->structured_panel("dsp_registers", std::nullopt);
    const std::string text = dump(content);
    EXPECT_NE(text.find("flags \"NOISE 31\" tone=0: RST=0 MUTE=0 ECHO=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("field \"Delay\" \"48 ms\"\n"), std::string::npos) << text;
    EXPECT_FALSE(content.summary);
}

TEST(AudioInspectorPanel, CapturedVoiceState) {
    auto core = make_core();
    auto& dsp = core->machine().apu.dsp;
    set_globals(dsp.regs);
    std::uint8_t* v2 = &dsp.regs[0x20];
    v2[2] = 0x00;  // P(L)
    v2[3] = 0xD0;  // P(H): the top two bits are not part of the pitch, so $1000
    v2[4] = 0x1A;  // SRCN
    v2[5] = 0x8F;  // ADSR1: envelope by ADSR
    auto& v = dsp.voices[2];
    v.last_sample = -1200;
    v.last_output = -600;
    v.last_left = 300;
    v.last_right = -300;
    v.last_pitch = 0x2000;
    v.last_header = 0xB7;  // range 11, filter 1, loop and end
    v.last_interp_pos = 0x7ABC;
    v.last_env = 0x3A5;
    v.last_hidden_env = 0x3A4;
    v.last_brr_addr = 0x1234;
    v.last_brr_offset = 5;
    v.last_kon_delay = 3;
    v.last_env_mode = 2;  // decay

    const std::string expected = R"dump(summary "V2 / SRC 1A"
section tight
  flags "KON +3" tone=2: NOISE=1 ECHO=0 PMON=1
  field "Echo path" "$6000  240 ms  FIR +1"
section "Signal" split=0.42 row_group=1
  meter "Source" -1200/32768 active
  meter "Envelope" -600/32768 active
  meter "Mix L" 300/32768 active
  meter "Mix R" -300/32768 active
section "Voice state" row_group=1
  field "Envelope" "dec 3A5/7FF  H 3A4"
  field "Pitch" "32000 → 64000 Hz"
  field "BRR cursor" "$1234+5  R11/F1  E1 L1"
  field "Gaussian" "phase 3ABC"
)dump";
    EXPECT_EQ(dump(core->structured_panel("audio_inspector", 2)), expected);
    EXPECT_EQ(dsp.capture_countdown, 32000);  // asking keeps the capture running
}

TEST(AudioInspectorPanel, SilentVoiceGainModeAndNegativePitch) {
    auto core = make_core();
    auto& dsp = core->machine().apu.dsp;
    dsp.regs[0x72] = 0xFF;  // voice 7 P(L)
    dsp.regs[0x73] = 0x3F;  // P(H): $3FFF, 16383 × 32000 / 4096 = 127992 Hz with the fraction dropped
    dsp.regs[0x7F] = 0x80;  // C7: -128, the only tap
    dsp.voices[7].last_pitch = -5;
    dsp.voices[7].last_sample = 4000;
    const std::string expected = R"dump(summary "V7 / SRC 00"
section tight
  flags "ready" tone=1: NOISE=0 ECHO=0 PMON=0
  field "Echo path" "$0000  0 ms  FIR -128"
section "Signal" split=0.42 row_group=1
  meter "Source" 4000/32768
  meter "Envelope" 0/32768
  meter "Mix L" 0/32768
  meter "Mix R" 0/32768
section "Voice state" row_group=1
  field "Envelope" "gain 000/7FF  H 000"
  field "Pitch" "127992 → 0 Hz"
  field "BRR cursor" "$0000+0  R0/F0  E0 L0"
  field "Gaussian" "phase 0000"
)dump";
    EXPECT_EQ(dump(core->structured_panel("audio_inspector", 7)), expected);
}

TEST(AudioInspectorPanel, ServedOnlyForVoicesZeroToSeven) {
    auto core = make_core();
    EXPECT_TRUE(core->structured_panel("audio_inspector", std::nullopt).empty());
    EXPECT_TRUE(core->structured_panel("audio_inspector", 8).empty());
    EXPECT_TRUE(core->structured_panel("audio_inspector", ~std::uint64_t{0}).empty());
    EXPECT_EQ(core->machine().apu.dsp.capture_countdown, 0);  // refused requests start no capture
    for (std::uint64_t voice = 0; voice < 8; ++voice)
        EXPECT_EQ(core->structured_panel("audio_inspector", voice).sections.size(), 3u) << voice;
}

// A voice playing a looped block: after the capture lapses the panel shows the last captured
// moment as a whole, and the values move again once the capture runs.
TEST(AudioInspectorPanel, LapsedCaptureShowsTheLastCapturedMoment) {
    auto core = make_core();
    auto& m = core->machine();
    auto& ram = m.apu.ram;
    ram[0x0300] = 0x00;  // directory entry 0: start and loop at $0400
    ram[0x0301] = 0x04;
    ram[0x0302] = 0x00;
    ram[0x0303] = 0x04;
    ram[0x0400] = 0xC3;  // range 12, end and loop
    const std::uint8_t data[8] = {0x17, 0x7F, 0x80, 0x35, 0xE2, 0x49, 0x0C, 0xB6};
    for (unsigned k = 0; k < 8; ++k) ram[0x0401 + k] = data[k];
    auto& dsp = m.apu.dsp;
    dsp.write(0x6C, 0x20);  // FLG: no echo writes
    dsp.write(0x5D, 0x03);  // DIR
    dsp.write(0x00, 0x7F);
    dsp.write(0x01, 0x7F);
    dsp.write(0x02, 0x37);  // pitch $0F37
    dsp.write(0x03, 0x0F);
    dsp.write(0x05, 0x8F);
    dsp.write(0x06, 0xE0);
    dsp.write(0x4C, 0x01);  // KON voice 0

    core->structured_panel("audio_inspector", 0);
    core->run_frame();
    const auto captured = core->structured_panel("audio_inspector", 0);
    const auto& meters = captured.sections.at(1).entries;
    ASSERT_TRUE(std::get<models::debugger::entry::Meter>(meters.at(0).value).active) << dump(captured);

    dsp.capture_countdown = 0;  // a second without requests
    core->run_frame();
    EXPECT_EQ(dump(core->structured_panel("audio_inspector", 0)), dump(captured));
    core->run_frame();
    EXPECT_NE(dump(core->structured_panel("audio_inspector", 0)), dump(captured));
}

}  // namespace
