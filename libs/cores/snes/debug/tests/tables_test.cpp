/*
 * Checks the text, layout and side effects of the debugger tables and channel scopes that the SNES
 * core builds from emulated state. Each test makes its own core, writes cache or DSP state
 * straight into the machine, then asks for a table or scope set by its string id and compares the
 * result. Results held in a local are from the moment of the request, so a test that changes state
 * afterwards asks again. Requests are not purely reads: asking for the voice table or the scopes
 * also sets the DSP's capture countdown, which several checks rely on.
 */
#include <gtest/gtest.h>

#include <variant>

#include "image.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace {

using namespace zelvo;
using models::debugger::Flag;
using snes::cartridge::SnesCartridge;
using snes::debug::SnesDebugCore;
using snes::debug::test::make_core;
namespace cell = models::debugger::cell;

// Returns a marker for a cell of another kind, so a wrong cell type shows up as a failed
// comparison instead of an exception. It also keeps an empty text cell distinct from a cell that
// holds no text.
std::string text_of(const models::debugger::TableCell& c) {
    const auto* t = std::get_if<cell::Text>(&c);
    return t ? t->text.str() : std::string("<not text>");
}

TEST(SnesTables, UnknownIdsGiveNothing) {
    auto core = make_core();
    // Ids must match exactly, including case: a truncated name, a different case and the empty
    // string all give an empty table. A scope id is not a table id either, and the loop below
    // checks the reverse.
    for (std::string_view id : {"gsu_cach", "dsp_voice", "GSU_CACHE", "Dsp_voices", "", "channel_scopes"})
        EXPECT_TRUE(core->table(id).empty()) << id;
    for (std::string_view id : {"channel_scope", "CHANNEL_SCOPES", "dsp_voices", ""})
        EXPECT_TRUE(core->channel_scopes(id).empty()) << id;
}

TEST(SnesTables, GsuCacheRowsAndSummary) {
    auto core = make_core();
    auto& fx = core->machine().superfx;
    // The cast keeps the low byte, so the pattern repeats after 256 bytes: row 62 starts at index
    // 496 (0x1F0) and shows F0.
    for (unsigned i = 0; i < 512; ++i) fx.cache[i] = static_cast<std::uint8_t>(i);
    fx.cbr = 0x3F80;
    fx.cache_valid = 0x0000001F;  // lines 0-4

    const auto table = core->table("gsu_cache");
    // Fatal check, because the lines below index the columns and would read out of bounds if any
    // were absent.
    ASSERT_EQ(table.columns.size(), 3u);
    EXPECT_EQ(table.columns[0].title, "LINE");
    EXPECT_EQ(table.columns[0].width, models::debugger::ColumnWidth::fixed(30));
    EXPECT_EQ(table.columns[1].title, "GSU");
    EXPECT_EQ(table.columns[1].width, models::debugger::ColumnWidth::fixed(40));
    EXPECT_EQ(table.columns[2].title, "BYTES");
    EXPECT_TRUE(table.columns[2].width.is_fill());
    ASSERT_EQ(table.rows.size(), 64u);
    EXPECT_EQ(table.summary, SharedString("CBR 3F80  5/32 valid"));

    struct Case {
        // Rows 9 and 10 straddle the edge of the valid lines: 9 / 2 = 4 is valid, 10 / 2 = 5 is
        // not. Only the even row of a pair carries the line number, which is decimal, so row 62
        // reads 31. Its address is 3F80 + 8 * 62 = 4170.
        unsigned row;
        std::string_view line, gsu, bytes;
        bool active;
    };
    // Row r holds cache bytes 8r..8r+7 of line r/2, caching CBR + 8r.
    for (const Case& c :
         {Case{0, "00", "3F80", "00 01 02 03 04 05 06 07", true}, Case{1, "", "3F88", "08 09 0A 0B 0C 0D 0E 0F", true},
          Case{9, "", "3FC8", "48 49 4A 4B 4C 4D 4E 4F", true},
          Case{10, "05", "3FD0", "50 51 52 53 54 55 56 57", false},
          Case{62, "31", "4170", "F0 F1 F2 F3 F4 F5 F6 F7", false},
          Case{63, "", "4178", "F8 F9 FA FB FC FD FE FF", false}}) {
        const auto& row = table.rows[c.row];
        ASSERT_EQ(row.cells.size(), 3u);
        EXPECT_EQ(text_of(row.cells[0]), c.line) << c.row;
        EXPECT_EQ(text_of(row.cells[1]), c.gsu) << c.row;
        EXPECT_EQ(text_of(row.cells[2]), c.bytes) << c.row;
        EXPECT_EQ(row.active, c.active) << c.row;
    }

    fx.cbr = 0xFFF8;  // the cached address wraps at 64 KiB
    // Row 1 adds 8 to the base, and FFF8 + 8 = 10000 keeps only its low 16 bits.
    EXPECT_EQ(text_of(core->table("gsu_cache").rows[1].cells[1]), "0000");
    fx.cbr = 0;
    fx.cache_valid = 0;
    EXPECT_EQ(core->table("gsu_cache").summary, SharedString("CBR 0000  0/32 valid"));
    EXPECT_EQ(core->machine().apu.dsp.capture_countdown, 0);  // the cache table starts no capture
}

TEST(SnesTables, DspVoiceRows) {
    auto core = make_core();
    auto& dsp = core->machine().apu.dsp;
    // Pitches $0000, $04FF (9992 Hz), $0500 (10000 Hz), $3FFF (127992 Hz) and $1000 (32000 Hz);
    // the top two bits of P(H) are not part of the pitch.
    const std::uint16_t pitches[] = {0x0000, 0x04FF, 0x0500, 0x3FFF, 0xD000};
    // Hz is pitch * 32000 / 4096. 0x04FF is 1279, giving 9992 in plain digits; 0x0500 is 1280,
    // giving exactly 10000, where the text switches to thousands with one decimal. 0xD000 loses
    // its top two bits and becomes 0x1000.
    const std::string_view pitch_texts[] = {"0", "9992", "10.0k", "128.0k", "32.0k"};
    for (unsigned v = 0; v < 5; ++v) {
        dsp.regs[16 * v + 2] = static_cast<std::uint8_t>(pitches[v]);
        dsp.regs[16 * v + 3] = static_cast<std::uint8_t>(pitches[v] >> 8);
    }
    dsp.regs[0x00] = 0x7F;  // V0 VOL(L) 127
    dsp.regs[0x01] = 0x80;  // V0 VOL(R) -128
    dsp.regs[0x04] = 0x2A;  // V0 SRCN
    dsp.regs[0x05] = 0x00;  // V0 follows GAIN
    // Set to attack on purpose: with bit 7 of register 0x05 clear, the label must be "gain"
    // whatever the envelope mode says.
    dsp.voices[0].env_mode = 1;
    dsp.voices[0].env = 2047;
    dsp.regs[0x15] = 0x8F;  // V1 ADSR
    dsp.voices[1].env_mode = 2;
    // The meter drops the low four bits of the envelope: 0x10 becomes 1, and 2047 becomes 127, the
    // full scale.
    dsp.voices[1].env = 0x10;
    dsp.regs[0x75] = 0x80;  // V7 ADSR, released and silent
    dsp.voices[7].env_mode = 0;
    // The smallest nonzero envelope. It is too low to move the meter, yet the voice must count as
    // active, so activity has to come from the raw value.
    dsp.voices[6].env = 1;
    dsp.regs[0x3D] = 0x01;  // NON: voice 0
    dsp.regs[0x4D] = 0x02;  // EON: voice 1
    dsp.regs[0x2D] = 0x84;  // PMON: voices 2 and 7

    const auto table = core->table("dsp_voices");
    ASSERT_EQ(table.columns.size(), 6u);
    const std::string_view titles[] = {"CH", "SRC", "PITCH", "VOL", "ENV", "FLAGS"};
    // The 0 for ENV is a placeholder that is never compared, since that column fills the remaining
    // width.
    const float widths[] = {18, 24, 44, 66, 0, 56};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(table.columns[i].title, titles[i]);
        if (i == 4)
            EXPECT_TRUE(table.columns[i].width.is_fill());
        else
            EXPECT_EQ(table.columns[i].width, models::debugger::ColumnWidth::fixed(widths[i]));
    }
    ASSERT_EQ(table.rows.size(), 8u);
    for (unsigned v = 0; v < 5; ++v) EXPECT_EQ(text_of(table.rows[v].cells[2]), pitch_texts[v]) << v;

    const auto& v0 = table.rows[0].cells;
    EXPECT_EQ(text_of(v0[0]), "V0");
    EXPECT_EQ(text_of(v0[1]), "2A");
    EXPECT_EQ(text_of(v0[3]), "127/-128");
    // std::get throws if the cell is of another kind, which also fails the test.
    EXPECT_EQ(std::get<cell::Meter>(v0[4]), (cell::Meter{127, 127, SharedString("gain")}));  // attack, but GAIN
    EXPECT_EQ(std::get<cell::Flags>(v0[5]).flags,
              (std::vector<Flag>{{SharedString("N"), true}, {SharedString("E"), false}, {SharedString("P"), false}}));
    EXPECT_EQ(std::get<cell::Meter>(table.rows[1].cells[4]), (cell::Meter{1, 127, SharedString("dec")}));
    EXPECT_EQ(std::get<cell::Flags>(table.rows[1].cells[5]).flags[1].on, true);
    EXPECT_EQ(std::get<cell::Meter>(table.rows[7].cells[4]), (cell::Meter{0, 127, SharedString("rel")}));
    EXPECT_EQ(std::get<cell::Flags>(table.rows[7].cells[5]).flags[2].on, true);
    EXPECT_EQ(text_of(table.rows[7].cells[0]), "V7");

    // Voices 0, 1 and 6 are the ones given a nonzero envelope. Voice 7 has ADSR and pitch
    // modulation set but stays inactive, so register settings alone do not count.
    const bool active[] = {true, true, false, false, false, false, true, false};
    for (unsigned v = 0; v < 8; ++v) EXPECT_EQ(table.rows[v].active, active[v]) << v;
    EXPECT_EQ(table.summary, SharedString("3/8 active"));
}

TEST(SnesTables, SilentVoicesAndScopes) {
    auto core = make_core();
    auto& dsp = core->machine().apu.dsp;
    // Must come before any table request, since the first one changes the countdown; it proves
    // that the 32000 seen below was set by that request.
    EXPECT_EQ(dsp.capture_countdown, 0);
    const auto table = core->table("dsp_voices");
    EXPECT_EQ(table.summary, SharedString("0/8 active"));
    for (const auto& row : table.rows) EXPECT_FALSE(row.active);
    EXPECT_EQ(dsp.capture_countdown, 32000);

    // Moves the countdown off 32000, so the check after the scope request can tell a fresh restart
    // from the value the table left behind.
    dsp.capture_countdown = 5;
    const auto scopes = core->channel_scopes("channel_scopes");
    EXPECT_EQ(dsp.capture_countdown, 32000);
    ASSERT_EQ(scopes.size(), 8u);
    for (unsigned v = 0; v < 8; ++v) {
        EXPECT_EQ(scopes[v].label, SharedString("V" + std::to_string(v)));
        EXPECT_FALSE(scopes[v].active);
        // A silent voice still gets a sample buffer, just an empty one, so the pointer can be
        // followed without a null check.
        ASSERT_NE(scopes[v].samples, nullptr);
        EXPECT_TRUE(scopes[v].samples->empty());
    }
}

TEST(SnesTables, ActiveScopeCarriesEveryFourthSampleOldestFirst) {
    auto core = make_core();
    auto& dsp = core->machine().apu.dsp;
    dsp.voices[3].env = 100;
    dsp.history_pos = 10;  // the oldest entry of the ring
    // Writes only the entries that should be picked, every fourth from the oldest. The mask wraps
    // the 256-entry ring: k = 61 lands on 254 and k = 62 on 258 & 0xFF = 2. The largest value, 63
    // * 512 = 32256, still fits in 16 bits.
    for (unsigned k = 0; k < 64; ++k) (*dsp.voice_history)[3][(10 + 4 * k) & 0xFF] = static_cast<std::int16_t>(k * 512);
    const auto scopes = core->channel_scopes("channel_scopes");
    ASSERT_EQ(scopes.size(), 8u);
    EXPECT_TRUE(scopes[3].active);
    ASSERT_EQ(scopes[3].samples->size(), 64u);
    // The rising ramp shows order as well as scale: starting at the wrong entry or failing to wrap
    // would put a sample out of place.
    for (unsigned k = 0; k < 64; ++k) EXPECT_FLOAT_EQ((*scopes[3].samples)[k], k / 64.0f) << k;  // k*512/32768
    EXPECT_TRUE(scopes[2].samples->empty());
}

}  // namespace
