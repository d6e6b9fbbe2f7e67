// The table panels and the voice scopes: the SuperFX code cache as 64 half-lines, the eight S-DSP
// voices with their pitch, volume, envelope and flags, and each voice's recent output. Reading a
// voice view keeps the DSP's debugger capture running for one more second of sound.

#include <bit>
#include <string>

#include <fmt/format.h>

#include "zelvo/snes/debug/core.hpp"

namespace zelvo::snes::debug {

namespace {

using models::debugger::ColumnWidth;
using models::debugger::Flag;
using models::debugger::TableCell;
using models::debugger::TableColumn;
using models::debugger::TableRow;
namespace cell = models::debugger::cell;
namespace dsp_reg = apu::dsp::reg;

// One second of 32 kHz samples after the last look at a voice view.
constexpr std::int32_t capture_samples = 32000;

TableColumn column(std::string_view title, ColumnWidth width) { return {std::move(width), SharedString(title)}; }
TableCell text(std::string value) { return cell::Text{SharedString(std::move(value))}; }

TableData gsu_cache(const superfx::SuperFx& fx) {
    TableData table;
    table.columns = {column("LINE", ColumnWidth::fixed(30)), column("GSU", ColumnWidth::fixed(40)),
                     column("BYTES", ColumnWidth::fill())};
    // Each 16-byte cache line shows as two rows of eight bytes.
    for (unsigned r = 0; r < 64; ++r) {
        const unsigned line = r / 2;
        std::string bytes;
        for (unsigned i = 0; i < 8; ++i) {
            if (i) bytes.push_back(' ');
            bytes += fmt::format("{:02X}", fx.cache[8 * r + i]);
        }
        TableRow row;
        // The line number stands on the first half only, so a blank cell marks a row that
        // continues the line above.
        row.cells.push_back(text(r % 2 == 0 ? fmt::format("{:02}", line) : std::string()));
        // The address wraps at 16 bits: with CBR at FFF0, row 2 shows 0000.
        row.cells.push_back(text(fmt::format("{:04X}", (fx.cbr + 8 * r) & 0xFFFF)));
        row.cells.push_back(text(std::move(bytes)));
        // There is one valid bit per 16-byte line, so both halves light up together: rows 10 and
        // 11 both follow bit 5.
        row.active = ((fx.cache_valid >> line) & 1) != 0;
        table.rows.push_back(std::move(row));
    }
    // The count is of lines, not rows; 64 active rows read as 32/32.
    table.summary = SharedString(fmt::format("CBR {:04X}  {}/32 valid", fx.cbr, std::popcount(fx.cache_valid)));
    return table;
}

// The pitch register counts in 1/4096ths of 32 kHz; from 10 kHz up it shows in tenths of kHz.
std::string pitch_text(std::uint16_t pitch) {
    // Only the low 14 bits count. Multiplying before dividing keeps the precision, and the largest
    // product, 16383 × 32000, still fits in 32 bits. A pitch of 0x1000 gives 32000 Hz.
    const std::uint32_t hz = (pitch & 0x3FFFu) * 32000u / 4096u;
    if (hz < 10000) return fmt::format("{}", hz);
    // Adding 50 rounds to the nearest tenth: 12350 Hz becomes 124 and prints as 12.4k.
    const std::uint32_t tenths = (hz + 50) / 100;
    return fmt::format("{}.{}k", tenths / 10, tenths % 10);
}

// Combines two sources for each voice: the register file for what was programmed, and the DSP's
// running voice state for the envelope level and phase. It only reads; table() renews the capture
// before calling it.
TableData dsp_voices(const apu::dsp::Dsp& dsp) {
    static constexpr std::string_view phase_names[] = {"rel", "atk", "dec", "sus"};
    TableData table;
    table.columns = {column("CH", ColumnWidth::fixed(18)),    column("SRC", ColumnWidth::fixed(24)),
                     column("PITCH", ColumnWidth::fixed(44)), column("VOL", ColumnWidth::fixed(66)),
                     column("ENV", ColumnWidth::fill()),      column("FLAGS", ColumnWidth::fixed(56))};
    const auto& regs = dsp.regs;
    unsigned active = 0;
    for (unsigned v = 0; v < 8; ++v) {
        // Each voice owns a block of 16 registers, so voice 3 starts at 0x30.
        const auto reg = [&](std::uint8_t offset) { return regs[16 * v + offset]; };
        const auto& voice = dsp.voices[v];
        const std::uint16_t pitch = static_cast<std::uint16_t>(reg(dsp_reg::pitch_h) << 8 | reg(dsp_reg::pitch_l));
        // ADSR1 bit 7 clear: the envelope follows GAIN, not the ADSR phases.
        const bool adsr = (reg(dsp_reg::adsr1) & 0x80) != 0;
        // The mask keeps the index within the four names. Under GAIN the phase is not looked at,
        // so a voice being released also reads "gain".
        const std::string_view caption = adsr ? phase_names[voice.env_mode & 3] : std::string_view("gain");
        // Active means the envelope is above zero, so a released voice still counts until it has
        // faded out.
        const bool on = voice.env > 0;
        // The noise, echo and pitch modulation registers are shared by all eight voices, one bit
        // each; voice 3 is 0x08.
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << v);

        TableRow row;
        row.cells.push_back(text(fmt::format("V{}", v)));
        row.cells.push_back(text(fmt::format("{:02X}", reg(dsp_reg::srcn))));
        row.cells.push_back(text(pitch_text(pitch)));
        // The volumes are signed, so a register value of 0xFF shows as -1.
        row.cells.push_back(text(fmt::format("{}/{}", static_cast<std::int8_t>(reg(dsp_reg::vol_l)),
                                             static_cast<std::int8_t>(reg(dsp_reg::vol_r)))));
        // The shift fits the envelope to the meter's range: 2047 fills it at 127. Levels 1 to 15
        // draw an empty meter although the row is active.
        row.cells.push_back(cell::Meter{static_cast<std::uint32_t>(voice.env) >> 4, 127, SharedString(caption)});
        row.cells.push_back(cell::Flags{{Flag{SharedString("N"), (regs[dsp_reg::non] & bit) != 0},
                                         Flag{SharedString("E"), (regs[dsp_reg::eon] & bit) != 0},
                                         Flag{SharedString("P"), (regs[dsp_reg::pmon] & bit) != 0}}});
        row.active = on;
        active += on ? 1 : 0;
        table.rows.push_back(std::move(row));
    }
    table.summary = SharedString(fmt::format("{}/8 active", active));
    return table;
}

}  // namespace

// Picks the panel by name; an unknown name gives an empty table. Although const, the call writes
// to the machine for the voice panel, because the capture countdown lives in the DSP.
TableData SnesDebugCore::table(std::string_view panel) const {
    SnesMachine& m = core_->machine();
    if (panel == "gsu_cache") return gsu_cache(m.superfx);
    if (panel == "dsp_voices") {
        // The countdown is set, not added to, so repeated refreshes never build up more than one
        // second.
        m.apu.dsp.capture_countdown = capture_samples;
        return dsp_voices(m.apu.dsp);
    }
    return {};
}

// Returns eight scopes in voice order for its one panel and an empty list for another name. It
// renews the same countdown as the voice table, so either view alone keeps the capture going.
std::vector<ChannelScope> SnesDebugCore::channel_scopes(std::string_view panel) const {
    if (panel != "channel_scopes") return {};
    auto& dsp = core_->machine().apu.dsp;
    dsp.capture_countdown = capture_samples;
    std::vector<ChannelScope> scopes;
    scopes.reserve(8);
    for (std::size_t v = 0; v < 8; ++v) {
        ChannelScope scope;
        scope.label = SharedString(fmt::format("V{}", v));
        scope.active = dsp.voices[v].env > 0;
        if (scope.active) {
            // The samples are copied into a vector of their own, so a scope already handed out
            // does not change as the DSP goes on.
            const auto wave = dsp.voice_waveform(v);
            scope.samples = std::make_shared<const std::vector<float>>(wave->begin(), wave->end());
        } else {
            // A silent voice gets an empty vector rather than a null pointer, so a reader can use
            // the samples without a null test.
            scope.samples = std::make_shared<const std::vector<float>>();
        }
        scopes.push_back(std::move(scope));
    }
    return scopes;
}

}  // namespace zelvo::snes::debug
