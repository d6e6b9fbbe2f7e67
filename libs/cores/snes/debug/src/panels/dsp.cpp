// The S-DSP panels: the global registers as last written, and one voice as the DSP's debug
// capture last saw it (the capture runs only while someone asks for voice data).

#include <algorithm>

#include <fmt/format.h>

#include "entries.hpp"
#include "panels.hpp"

namespace zelvo::snes::debug::panels {

namespace {

namespace reg = apu::dsp::reg;
namespace entry = models::debugger::entry;
using models::debugger::format_hex;

// The magnitude of the most negative 16-bit sample, used as the common scale of the four signal
// meters.
constexpr std::int32_t meter_full_scale = 32768;

// Reads a register byte as two's complement: $7F is +127, $80 is -128 and $FF is -1.
std::int32_t s8(std::uint8_t value) { return static_cast<std::int8_t>(value); }

StructuredEntry meter(std::string_view label, std::int32_t value, bool active) {
    return {entry::Meter{SharedString(label), value, meter_full_scale, active}};
}

// ESA holds the page of the buffer's start, so $C0 reads as $C000; the largest page, $FF, still
// fits 16 bits.
std::string echo_buffer(const std::array<std::uint8_t, 128>& regs) { return format_hex(regs[reg::esa] * 256u, 16); }
// Only the low four bits of EDL count, in steps of 16 ms: 5 gives 80 ms, and the longest delay is
// 240 ms.
unsigned echo_delay_ms(const std::array<std::uint8_t, 128>& regs) { return (regs[reg::edl] & 0x0Fu) * 16; }

// A pitch word as a playback rate: $1000 plays the source at the 32 kHz output rate.
std::uint64_t rate_hz(std::uint64_t pitch) { return std::min<std::uint64_t>(pitch * 32000 / 4096, 0xFFFF'FFFFull); }

// Indexed by the low two bits of the captured envelope mode, so the order of the names matters.
constexpr std::string_view phase_names[4] = {"rel", "atk", "dec", "sus"};

}  // namespace

StructuredContent dsp_registers(const SnesMachine& machine) {
    const auto& r = machine.apu.dsp.regs;
    const std::uint8_t flg = r[reg::flg];

    // The ECHO lamp is inverted because bit 5 of FLG disables echo writes: FLG $20 leaves it dark.
    // The low five bits are the noise clock's index, not a frequency.
    auto status = StructuredSection::make(
        "Status", {lamps({lamp("RST", flg & 0x80), lamp("MUTE", flg & 0x40), lamp("ECHO", !(flg & 0x20))},
                         fmt::format("NOISE {:02}", flg & 0x1F), 0)});
    status.tight = true;

    auto mix = StructuredSection::make(
        "Mix",
        {StructuredEntry::field("Master L/R", fmt::format("{:+}/{:+}", s8(r[reg::mvol_l]), s8(r[reg::mvol_r]))),
         StructuredEntry::field("Echo vol L/R", fmt::format("{:+}/{:+}", s8(r[reg::evol_l]), s8(r[reg::evol_r]))),
         StructuredEntry::field("Echo feedback", fmt::format("{:+}", s8(r[reg::efb])))});

    auto echo =
        StructuredSection::make("Echo", {StructuredEntry::field("Buffer", echo_buffer(r)),
                                         StructuredEntry::field("Delay", fmt::format("{} ms", echo_delay_ms(r))),
                                         StructuredEntry::field("Sample table", format_hex(r[reg::dir] * 256u, 16))});

    entry::Values taps;
    // The taps lie $10 apart, one in each voice's register block, so tap 3 is at fir0 + $30.
    for (unsigned k = 0; k < 8; ++k) taps.texts.emplace_back(fmt::format("{:+}", s8(r[k * 0x10 + reg::fir0])));
    auto fir = StructuredSection::make("FIR taps", {StructuredEntry{std::move(taps)}});

    // In each of these registers bit n belongs to voice n, which lets one ruler serve all six
    // rows.
    auto voices = StructuredSection::make(
        "Voices", {bit_header(), bits("KON", r[reg::kon]), bits("KOFF", r[reg::kof]), bits("ENDX", r[reg::endx]),
                   bits("Noise", r[reg::non]), bits("Echo", r[reg::eon]), bits("Pitch mod", r[reg::pmon])});

    StructuredContent content;
    content.sections = {std::move(status), std::move(mix), std::move(echo), std::move(fir), std::move(voices)};
    return content;
}

// The machine is not const because asking rearms the capture. The DSP does not run in here, so the
// values shown are those captured before the call.
StructuredContent audio_inspector(SnesMachine& machine, unsigned voice) {
    auto& dsp = machine.apu.dsp;
    // Every reader of voice data keeps the capture running for one more second of output.
    dsp.capture_countdown = 32000;
    const auto& r = dsp.regs;
    const auto& v = dsp.voices[voice & 7];
    // Each voice owns a block of 16 registers: voice 3 starts at $30, and the per-voice names
    // below are offsets into that block.
    const std::uint8_t* vr = &r[(voice & 7) * 0x10];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (voice & 7));

    // Eight signed bytes sum to between -1024 and +1016, so the cast to 16 bits below loses
    // nothing.
    std::int32_t fir_sum = 0;
    for (unsigned k = 0; k < 8; ++k) fir_sum += s8(r[k * 0x10 + reg::fir0]);

    // While the key-on delay is nonzero the caption counts it and takes tone 2; otherwise it says
    // "ready" in tone 1.
    const bool keying_on = v.last_kon_delay != 0;
    auto head = StructuredSection::untitled(
        {lamps({lamp("NOISE", r[reg::non] & bit), lamp("ECHO", r[reg::eon] & bit), lamp("PMON", r[reg::pmon] & bit)},
               keying_on ? fmt::format("KON +{}", v.last_kon_delay) : std::string("ready"), keying_on ? 2 : 1),
         StructuredEntry::field("Echo path", fmt::format("{}  {} ms  FIR {:+}", echo_buffer(r), echo_delay_ms(r),
                                                         static_cast<std::int16_t>(fir_sum)))});
    head.tight = true;

    // With the envelope at zero all four meters are marked inactive, though they still carry their
    // last values.
    const bool sounding = v.last_env > 0;
    auto signal = StructuredSection::make(
        "Signal", {meter("Source", v.last_sample, sounding), meter("Envelope", v.last_output, sounding),
                   meter("Mix L", v.last_left, sounding), meter("Mix R", v.last_right, sounding)});
    signal.split = 0.42f;
    signal.row_group = 1;

    // Bit 7 of ADSR1 selects the ADSR envelope. With it clear the row says "gain", whatever phase
    // was captured.
    const std::string_view mode = (vr[reg::adsr1] & 0x80) ? phase_names[v.last_env_mode & 3] : "gain";
    // The pitch is 14 bits wide, so the top two bits of the high byte are dropped: $10 and $00
    // make $1000, shown as 32000 Hz.
    const unsigned pitch = (vr[reg::pitch_h] & 0x3Fu) * 256 + vr[reg::pitch_l];
    // The captured pitch is signed. A negative one is shown as 0, since converting it to unsigned
    // would turn it into a huge rate.
    const std::uint64_t effective = v.last_pitch < 0 ? 0 : static_cast<std::uint64_t>(v.last_pitch);
    // A BRR header holds the range in bits 7-4, the filter in 3-2, loop in bit 1 and end in bit 0:
    // $B3 reads "R11/F0  E1 L1".
    const std::uint8_t header = v.last_header;
    auto state = StructuredSection::make(
        "Voice state",
        {StructuredEntry::field(
             "Envelope", fmt::format("{} {:03X}/7FF  H {:03X}", mode, v.last_env & 0x7FF, v.last_hidden_env & 0x7FF)),
         StructuredEntry::field("Pitch", fmt::format("{} \u2192 {} Hz", rate_hz(pitch), rate_hz(effective))),
         StructuredEntry::field(
             "BRR cursor", fmt::format("${:04X}+{}  R{}/F{}  E{} L{}", v.last_brr_addr, v.last_brr_offset, header >> 4,
                                       (header >> 2) & 3, header & 1, (header >> 1) & 1)),
         StructuredEntry::field("Gaussian", fmt::format("phase {:04X}", v.last_interp_pos & 0x3FFF))});
    state.row_group = 1;

    StructuredContent content;
    content.sections = {std::move(head), std::move(signal), std::move(state)};
    content.summary = SharedString(fmt::format("V{} / SRC {:02X}", voice, vr[reg::srcn]));
    return content;
}

}  // namespace zelvo::snes::debug::panels
