// The sections field by field: round trips of every section with non-default values, the lenient
// and clamped fields, the strict flags and enumerations, the event encoding and its order.

#include "zelvo/snes/state/sections.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "state_support.hpp"

namespace {

using namespace zelvo::snes;
using namespace zelvo::snes::state;
using zelvo::snes::state::support::Bytes;
using zelvo::snes::state::support::written;

// Fills every byte of a plain record's fields through a callback with random values.
struct Random {
    // The seed is fixed, and each case builds its own generator, so a failure repeats with the
    // same field values whichever cases run before it.
    std::mt19937 rng{99};
    std::uint8_t byte() { return static_cast<std::uint8_t>(rng()); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(rng()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(rng()); }
    // The generator gives 32 bits a call, so two draws are joined. The cast comes before the shift
    // because the draw itself may be too narrow to shift by 32.
    std::uint64_t u64() { return (static_cast<std::uint64_t>(rng()) << 32) | rng(); }
    bool flag() { return (rng() & 1) != 0; }
};

// Each case writes a section of a randomised unit, reads it into a fresh one and writes that: the
// two byte strings must agree, and differ from the section of a fresh unit.
struct RoundTrip {
    // Becomes the last part of the test's name, so it has to be unique in the suite and hold
    // letters, digits and underscores only.
    const char* name;
    std::function<Bytes(Random&)> randomised;
    std::function<Bytes(const Bytes&)> reread;
    std::function<Bytes()> fresh;  // the section of a unit as it is constructed
};

class SectionRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Reading into a fresh unit means that a field the reader skips keeps its constructed value and
// shows up as a difference in the second string. The inequality guards the first check, which two
// default sections would also pass. It needs one differing byte only, so it does not prove that
// every field was changed.
TEST_P(SectionRoundTrip, RereadSectionWritesTheSameBytes) {
    Random random;
    const Bytes first = GetParam().randomised(random);
    EXPECT_EQ(GetParam().reread(first), first);
    EXPECT_NE(first, GetParam().fresh());
}

// T is built on the heap because some units are large: the PPU alone holds 32768 words of VRAM.
// Being value-initialised, it carries the defaults that the randomised section must differ from.
template <class T, class W>
Bytes fresh_with(W write) {
    const auto fresh = std::make_unique<T>();
    return written([&](Writer& w) { write(w, *fresh); });
}

// The reader must succeed and also use up the whole input. A read that stops early, leaving bytes
// over, is reported here even if the rewritten bytes happen to match. Both checks are non-fatal,
// so the unit is written again after a failed read and the caller compares that too.
template <class T, class W, class R>
Bytes reread_with(const Bytes& bytes, W write, R read) {
    auto fresh = std::make_unique<T>();
    Reader r(bytes);
    read(r, *fresh);
    EXPECT_FALSE(r.failed()) << r.error();
    EXPECT_EQ(r.remaining(), 0u);
    return written([&](Writer& w) { write(w, *fresh); });
}

// Elements of a braced list are evaluated from left to right, so the draws land in the registers
// in a defined order. The run state is a fixed enumerator, since a random number might not name
// one.
Bytes random_registers(Random& g) {
    cpu::Registers r{g.u16(),
                     g.u16(),
                     g.u16(),
                     g.byte(),
                     g.u16(),
                     g.byte(),
                     g.byte(),
                     g.u16(),
                     g.u16(),
                     g.flag(),
                     cpu::RunState::WaitingForInterrupt};
    return written([&](Writer& w) { write_registers(w, r); });
}

// Three sections share this one unit and are written back to back into one byte string. The case's
// read callback must therefore call the three readers in the same order as the writers here.
Bytes random_io(Random& g) {
    mmio::CpuIo io;
    io.nmitimen = g.byte();
    io.rdnmi = g.byte();
    io.nmi_line = g.flag();
    io.nmi_pending = g.flag();
    io.irq_flag = g.flag();
    io.coprocessor_irq = g.flag();
    // The H and V times are kept to nine bits, 0 to 511.
    io.htime = g.u16() & 0x1FF;
    io.vtime = g.u16() & 0x1FF;
    io.multiplicand = g.byte();
    io.multiplier = g.byte();
    io.dividend = g.u16();
    io.divisor = g.byte();
    io.quotient = g.u16();
    io.product = g.u16();
    for (auto& b : io.pad_buttons) b = g.u16();
    for (auto& b : io.auto_read) b = g.u16();
    io.pad_strobe = g.flag();
    for (auto& b : io.pad_shift) b = g.u16();
    return written([&](Writer& w) {
        write_interrupts(w, io);
        write_arithmetic(w, io);
        write_joypads(w, io);
    });
}

Bytes random_dma(Random& g) {
    mmio::dma::Dma d;
    d.hdma_enable = g.byte();
    d.dma_enable = g.byte();
    // The two wide fields of a channel are cut to 24 bits, the width of a bank and address
    // together.
    for (auto& c : d.channels) c = {g.byte(), g.byte(), g.u32() & 0xFFFFFF, g.u32() & 0xFFFFFF, g.u16(), g.byte()};
    d.hdma_active = g.byte();
    d.hdma_done = g.byte();
    d.hdma_transfer = g.byte();
    return written([&](Writer& w) { write_dma(w, d); });
}

// Fields with a restricted range get masked or fixed values, and the rest take whatever the
// generator gives. A value the reader refuses would make the round trip fail for a reason of its
// own.
Bytes random_apu(Random& g) {
    auto a = std::make_unique<apu::Apu>();
    a->test = g.byte();
    a->control = g.byte();
    a->dsp_addr = g.byte();
    for (auto& r : a->dsp.regs) r = g.byte();
    for (auto& v : a->dsp.voices) {
        for (auto& s : v.brr_buffer) s = static_cast<std::int16_t>(g.u16());
        v.buffer_pos = 4;
        v.interp_pos = static_cast<std::int32_t>(g.u16() & 0x7FFF);
        v.brr_addr = g.u16();
        v.brr_offset = 5;
        v.kon_delay = g.byte();
        // Masked to 0 to 3, because the reader rejects mode 4 with bad_value.
        v.env_mode = g.byte() & 3;
        v.env = static_cast<std::int32_t>(g.u16() & 0x7FF);
        // Negative on purpose, from -65535 to 0, so that the signed encoding is exercised along
        // with the positive values above.
        v.hidden_env = -static_cast<std::int32_t>(g.u16());
    }
    a->dsp.noise = static_cast<std::int32_t>(g.u16() & 0x7FFF);
    a->dsp.counter = 30000;
    // Stored as a number but read as a strict flag: 0 loads, while 2 fails with bad_bool.
    a->dsp.every_other_sample = 0;
    a->dsp.kon = g.byte();
    a->dsp.kon_latch = g.byte();
    // One half of each pair is zero or negative and the other zero or positive, so both signs pass
    // through the history.
    for (auto& f : a->dsp.fir_history) f = {-static_cast<std::int32_t>(g.u16()), static_cast<std::int32_t>(g.u16())};
    a->dsp.fir_pos = 6;
    a->dsp.echo_offset = g.u16();
    a->dsp.echo_length = 0x7800;
    for (auto& b : a->ports_in) b = g.byte();
    for (auto& b : a->ports_out) b = g.byte();
    for (auto& b : a->timer_target) b = g.byte();
    for (auto& b : a->timer_out) b = g.byte() & 15;
    for (auto& s : a->timer_stage) s = g.u16();
    for (auto& b : a->ram) b = g.byte();
    a->cpu = {g.u16(), g.byte(), g.byte(), g.byte(), g.byte(), g.byte()};
    return written([&](Writer& w) { write_apu(w, *a); });
}

// The values must be ones the reader keeps as they are. An out-of-range mode, region or size is
// replaced on loading without an error, and the second byte string would then differ from the
// first.
Bytes random_ppu(Random& g) {
    auto p = std::make_unique<ppu::SnesPpu>();
    for (auto& c : p->cgram) c = g.u16() & 0x7FFF;
    p->cgram_address = g.byte();
    p->cgram_latch = g.byte();
    p->cgram_high_next = true;
    for (auto& v : p->vram) v = g.u16();
    p->vram_address = g.u16();
    p->vmain = g.byte();
    p->vram_prefetch = g.u16();
    for (auto& b : p->oam) b = g.byte();
    p->oam_address = g.u16() & 0x1FF;
    p->oam_internal_address = g.u16() & 0x3FF;
    p->oam_latch = g.byte();
    for (auto& l : p->bg) l = {g.u32() & 0x7000, g.u32() & 0x7C00, g.flag(), g.flag(), g.flag(), g.u16(), g.u16()};
    p->bg_mode = 7;
    p->bg3_priority = true;
    p->mosaic_enable = 0x0F;
    p->mosaic_size = 16;
    p->main_screen = g.byte();
    p->fixed_color = g.u16() & 0x7FFF;
    p->math_half = true;
    // Region codes are kept within 0 to 3. A larger one would load as 0 and break the byte
    // comparison.
    p->prevent_math_region = 3;
    p->clip_black_region = 2;
    p->obj_name_base = 0x6000;
    p->obj_name_gap = 0x3000;
    p->obj_size = 7;
    // The matrix and offset values sit at or near the ends of signed ranges, such as -4096 and
    // 4095 for thirteen bits and -8388608, which is -2^23. A sign lost or a width cut in the
    // encoding would show here.
    p->mode7 = {-256, 255, -4096, 4095, -4096, 17, -1, 1, -8388608, g.byte(), g.byte()};
    p->forced_blank = false;
    p->brightness = 15;
    p->extbg = true;
    p->counter_latched = true;
    p->latched_h = 339;
    p->latched_v = 261;
    p->vcounter_high_next = true;
    return written([&](Writer& w) { write_ppu(w, *p); });
}

Bytes random_sa1(Random& g) {
    sa1::Sa1 s;
    s.cpu.regs = {g.u16(),
                  g.u16(),
                  g.u16(),
                  g.byte(),
                  g.u16(),
                  g.byte(),
                  g.byte(),
                  g.u16(),
                  g.u16(),
                  false,
                  cpu::RunState::Stopped};
    s.clock = g.u64() >> 8;
    // Reduced modulo the SA-1 rate, so the remainder stays below the divisor it belongs to.
    s.clock_remainder = g.u32() % sa1::sa1_hz;
    for (auto& b : s.iram) b = g.byte();
    s.siwp = g.byte();
    s.ciwp = g.byte();
    s.ccnt = g.byte();
    s.sie = g.byte();
    s.scnt = g.byte();
    s.cie = g.byte();
    s.nmi_pending = s.timer_irq_in_service = s.irq_in_service = true;
    for (auto& v : s.vectors) v = g.u16();
    s.snv = g.u16();
    s.siv = g.u16();
    for (auto& b : s.map.rom_banks) b = g.byte();
    s.map.bmaps = g.byte();
    s.map.bmap = g.byte();
    s.sbwe = g.byte();
    s.cbwe = g.byte();
    s.bwpa = g.byte();
    s.cdma = g.byte();
    // The product is forty one-bits, the widest value the field is tested with, and the overflow
    // flag is set beside it.
    s.arithmetic = {g.byte(), g.u16(), g.u16(), 0xFFFFFFFFFFull, true};
    s.irq_to_cpu = true;
    return written([&](Writer& w) { write_sa1(w, s); });
}

// Small counters, flags and register numbers are set by hand within their ranges, such as 15 and 9
// for the two register selectors of a sixteen-entry file.
Bytes random_superfx(Random& g) {
    superfx::SuperFx s;
    for (auto& v : s.r) v = g.u16();
    s.sfr = g.u16();
    s.pbr = g.byte();
    s.rombr = g.byte();
    s.rambr = g.byte() & 1;
    // The low four bits are cleared, so the cache base is a multiple of 16.
    s.cbr = g.u16() & 0xFFF0;
    s.scbr = g.byte();
    s.scmr = g.byte();
    s.cfgr = g.byte();
    s.clsr = 1;
    s.bramr = 1;
    s.src_reg = 15;
    s.dst_reg = 9;
    s.pipeline = g.byte();
    s.ram_address = g.u16();
    s.colr = g.byte();
    s.por = g.byte();
    for (auto& b : s.cache) b = g.byte();
    s.cache_valid = g.u32();
    s.rom_buffer = g.byte();
    s.rom_buffer_wait = 3;
    s.ram_write_address = g.u16();
    s.ram_write_data = g.byte();
    s.ram_write_wait = 2;
    s.rom_halt = true;
    // The two pixel caches differ in every part, so reading them in swapped order would change the
    // bytes. Each X is a multiple of 8, as PixelCache requires.
    s.pixel_cache = {{1, 2, 3, 4, 5, 6, 7, 8}, 64, 33, 0xA5};
    s.pixel_cache_2 = {{8, 7, 6, 5, 4, 3, 2, 1}, 8, 127, 0xFF};
    s.slice_scheduled = true;
    s.write_latch = g.byte();
    return written([&](Writer& w) { write_superfx(w, s); });
}

Bytes random_scheduler(Random& g) {
    scheduler::Scheduler s(scheduler::pal);
    s.arm_power_on_events();
    // Thirty random due times are added to the power-on events. The scheduler case expects 41
    // events after reading, so the power-on set accounts for eleven.
    for (int i = 0; i < 30; ++i) s.schedule_once(scheduler::SnesEventKind::HvIrqFire, g.u32());
    s.now = g.u32();
    s.spc_remainder = 1023999;
    return written([&](Writer& w) { write_scheduler(w, s); });
}

// The section writer takes a Scheduler while the reader fills a SchedulerState, so the state is
// moved into a scheduler before it is written again.
Bytes write_scheduler_state(const SchedulerState& st) {
    return written([&](Writer& w) {
        // The count comes from the state that was read, not from the restored scheduler. An event
        // lost by restore_events would leave a count that no longer fits the data after it, and
        // the comparison would fail.
        w.length(st.events.size());
        scheduler::Scheduler s;
        s.restore_events(st.events);
        // Through a scheduler, as a save does.
        s.now = st.now;
        // These fields are assigned after restore_events, so what gets written is the loaded
        // values and not something set while the events were restored.
        s.cycles_per_frame = st.cycles_per_frame;
        s.master_hz = st.master_hz;
        s.spc_remainder = st.spc_remainder;
        s.next_sequence = st.next_sequence;
        Bytes whole;
        Writer inner(whole);
        write_scheduler(inner, s);
        // Dropping one byte removes the inner length only while it fits in one byte, that is for
        // fewer than 128 events. The 41 events used here do; 128 would take two bytes and leave a
        // stray one behind.
        w.bytes(std::span(whole).subspan(1));  // the length was written above
    });
}

INSTANTIATE_TEST_SUITE_P(
    Sections, SectionRoundTrip,
    ::testing::Values(
        RoundTrip{"registers", random_registers,
                  [](const Bytes& b) { return reread_with<cpu::Registers>(b, write_registers, read_registers); },
                  [] { return fresh_with<cpu::Registers>(write_registers); }},
        RoundTrip{"cpu_io", random_io,
                  [](const Bytes& b) {
                      return reread_with<mmio::CpuIo>(
                          b,
                          [](Writer& w, const mmio::CpuIo& io) {
                              write_interrupts(w, io);
                              write_arithmetic(w, io);
                              write_joypads(w, io);
                          },
                          [](Reader& r, mmio::CpuIo& io) {
                              read_interrupts(r, io);
                              read_arithmetic(r, io);
                              read_joypads(r, io);
                          });
                  },
                  [] {
                      return fresh_with<mmio::CpuIo>([](Writer& w, const mmio::CpuIo& io) {
                          write_interrupts(w, io);
                          write_arithmetic(w, io);
                          write_joypads(w, io);
                      });
                  }},
        RoundTrip{"dma", random_dma, [](const Bytes& b) { return reread_with<mmio::dma::Dma>(b, write_dma, read_dma); },
                  [] { return fresh_with<mmio::dma::Dma>(write_dma); }},
        RoundTrip{"apu", random_apu, [](const Bytes& b) { return reread_with<apu::Apu>(b, write_apu, read_apu); },
                  [] { return fresh_with<apu::Apu>(write_apu); }},
        RoundTrip{"ppu", random_ppu, [](const Bytes& b) { return reread_with<ppu::SnesPpu>(b, write_ppu, read_ppu); },
                  [] { return fresh_with<ppu::SnesPpu>(write_ppu); }},
        RoundTrip{"sa1", random_sa1, [](const Bytes& b) { return reread_with<sa1::Sa1>(b, write_sa1, read_sa1); },
                  [] { return fresh_with<sa1::Sa1>(write_sa1); }},
        RoundTrip{"superfx", random_superfx,
                  [](const Bytes& b) { return reread_with<superfx::SuperFx>(b, write_superfx, read_superfx); },
                  [] { return fresh_with<superfx::SuperFx>(write_superfx); }},
        RoundTrip{"scheduler", random_scheduler,
                  [](const Bytes& b) {
                      // This case cannot go through reread_with, because the type it reads into is
                      // not the type the section is written from.
                      SchedulerState st;
                      Reader r(b);
                      read_scheduler(r, st);
                      EXPECT_FALSE(r.failed()) << r.error();
                      EXPECT_EQ(st.events.size(), 41u);
                      return write_scheduler_state(st);
                  },
                  [] { return fresh_with<scheduler::Scheduler>(write_scheduler); }}),
    [](const ::testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.name); });

// Offsets in the section of a power-on PPU, where every multi-byte value is a single byte.
constexpr std::size_t vram_length_at = 256 + 3;
// After the three-byte VRAM length come one byte for each zero word, three one-byte fields, the
// 544 bytes of OAM and three more one-byte fields: 259 + 3 + 32768 + 3 + 544 + 3 = 33580.
constexpr std::size_t bg1_at = vram_length_at + 3 + ppu::vram_words + 3 + 544 + 3;
// Each of the four backgrounds has seven one-byte fields at power-on, so the mode is 28 bytes
// further on, at 33608. A background value of 128 or more in a multi-byte field would shift it.
constexpr std::size_t bg_mode_at = bg1_at + 4 * 7;

// The fixed offsets hold only for this default-valued section. The tests change single bytes in it
// and never lengthen it.
Bytes power_on_ppu_section() {
    auto p = std::make_unique<ppu::SnesPpu>();
    p->forced_blank = false;  // a one-byte flag either way
    return written([&](Writer& w) { write_ppu(w, *p); });
}

struct PpuRead {
    std::unique_ptr<ppu::SnesPpu> ppu = std::make_unique<ppu::SnesPpu>();
    std::string error;
};

// Errors are handed back and not asserted, so the same helper serves the tests that expect a load
// to succeed and those that expect it to fail.
PpuRead read_ppu_bytes(const Bytes& b) {
    PpuRead out;
    Reader r(b);
    read_ppu(r, *out.ppu);
    out.error = std::string(r.error());
    return out;
}

TEST(VideoSection, VramIsASequenceOf32768Words) {
    const Bytes b = power_on_ppu_section();
    // Lengths are written in groups of seven bits, lowest first, with the top bit meaning that
    // more follow. 32768 is 2 * 128 * 128, which gives groups 0, 0 and 2, hence 80 80 02.
    EXPECT_EQ(b[vram_length_at], 0x80);
    EXPECT_EQ(b[vram_length_at + 1], 0x80);
    EXPECT_EQ(b[vram_length_at + 2], 0x02);
    // The computed offsets land where they should.
    auto p = std::make_unique<ppu::SnesPpu>();
    p->forced_blank = false;
    // Mode 5 and a set flag still take one byte each, so marking them leaves the layout alone. The
    // two checks below anchor the offsets that the other video tests rely on.
    p->bg_mode = 5;
    p->bg[0].map_wide = true;
    const Bytes marked = written([&](Writer& w) { write_ppu(w, *p); });
    EXPECT_EQ(marked[bg_mode_at], 5);
    EXPECT_EQ(marked[bg1_at + 2], 1);
}

TEST(VideoSection, LenientAndClampedFieldsLoadWithoutError) {
    Bytes b = power_on_ppu_section();
    b[bg_mode_at] = 9;
    b[bg_mode_at + 1] = 1;   // bg3_priority set
    b[bg1_at + 2] = 2;       // map_wide: 2 is clear
    b[bg_mode_at + 20] = 7;  // math_half: clear
    b[bg_mode_at + 25] = 5;  // prevent_math_region
    b[bg_mode_at + 26] = 4;  // clip_black_region
    b[bg_mode_at + 29] = 8;  // obj_size
    const auto read = read_ppu_bytes(b);
    ASSERT_EQ(read.error, "");
    // There are two kinds of leniency: mode 9 is lowered to the limit 8, while region codes 5 and
    // 4 and size 8 fall back to 0.
    EXPECT_EQ(read.ppu->bg_mode, 8);
    EXPECT_TRUE(read.ppu->bg3_priority);
    EXPECT_FALSE(read.ppu->bg[0].map_wide);
    EXPECT_FALSE(read.ppu->math_half);
    EXPECT_EQ(read.ppu->prevent_math_region, 0);
    EXPECT_EQ(read.ppu->clip_black_region, 0);
    EXPECT_EQ(read.ppu->obj_size, 0);
}

TEST(VideoSection, StrictFlagsAndVramLengthFail) {
    Bytes b = power_on_ppu_section();
    // The same value 2 that a lenient flag such as map_wide takes as clear is an error in this
    // one.
    b[bg_mode_at + 41] = 2;  // forced_blank
    EXPECT_EQ(read_ppu_bytes(b).error, message::bad_bool);

    Bytes shorter = power_on_ppu_section();
    // With a top group of 1 the length reads as 1 * 128 * 128 = 16384. The data behind it is
    // untouched, so the error can only come from the length check.
    shorter[vram_length_at + 2] = 0x01;  // 16384 words
    EXPECT_EQ(read_ppu_bytes(shorter).error, message::vram_length);
}

// A colour takes two writes to $2122, and the save falls between them. If the latch or the pending
// flag were not restored, the $12 written after the load would be taken as a new low byte and
// colour $42 would not become $1234.
TEST(VideoSection, CgramWritePairCompletesAfterALoad) {
    auto p = std::make_unique<ppu::SnesPpu>();
    const ppu::AccessContext at{};
    p->write(0x2121, 0x42, at);
    p->write(0x2122, 0x34, at);  // low byte; the high one is pending
    const Bytes b = written([&](Writer& w) { write_ppu(w, *p); });
    auto q = read_ppu_bytes(b);
    ASSERT_EQ(q.error, "");
    q.ppu->write(0x2122, 0x12, at);
    EXPECT_EQ(q.ppu->cgram[0x42], 0x1234);
}

TEST(AudioSection, EnvelopeModeFourAndSampleToggleTwoFail) {
    auto a = std::make_unique<apu::Apu>();
    a->dsp.voices[0].env_mode = 3;
    a->dsp.voices[0].kon_delay = 0xEE;
    a->dsp.kon = 0xAB;
    const Bytes good = written([&](Writer& w) { write_apu(w, *a); });
    // Voice 0 starts after the three I/O bytes and the 128 registers; its 24 samples are zero.
    constexpr std::size_t voice0 = 3 + 128;
    // The five single bytes are the voice's fields between the samples and the envelope mode, the
    // last being kon_delay. That gives 131 + 24 + 5 = 160.
    constexpr std::size_t env_mode_at = voice0 + 24 + 1 + 1 + 1 + 1 + 1;
    // These fatal checks confirm the offset before a byte is corrupted. If the layout changes, the
    // test stops here and does not damage some other field.
    ASSERT_EQ(good[env_mode_at], 3);
    ASSERT_EQ(good[env_mode_at - 1], 0xEE);
    Bytes bad = good;
    bad[env_mode_at] = 4;
    auto fresh = std::make_unique<apu::Apu>();
    Reader r(bad);
    read_apu(r, *fresh);
    EXPECT_EQ(r.error(), message::bad_value);

    // every_other_sample follows the eight voices, noise and counter.
    Bytes toggled = good;
    const std::size_t voice_bytes = 24 + 8;                          // zero samples and small values: one byte each
    // $4000 needs fifteen bits, one more than two groups of seven can hold. The offset is 131 + 8
    // * 32 + 3 + 1 = 391.
    const std::size_t toggle_at = voice0 + 8 * voice_bytes + 3 + 1;  // noise $4000 takes three bytes
    ASSERT_EQ(good[toggle_at], a->dsp.every_other_sample);
    ASSERT_EQ(good[toggle_at + 1], 0xAB);  // kon accepts any byte
    toggled[toggle_at] = 2;
    Reader t(toggled);
    // The target was already partly filled by the failed read above, which does no harm since only
    // the error is examined.
    read_apu(t, *fresh);
    EXPECT_EQ(t.error(), message::bad_bool);
}

TEST(AudioSection, SignedSamplesAreZigzag) {
    auto a = std::make_unique<apu::Apu>();
    a->dsp.voices[0].brr_buffer[0] = -1;
    a->dsp.voices[0].brr_buffer[1] = -32768;
    const Bytes b = written([&](Writer& w) { write_apu(w, *a); });
    // Zigzag maps n to 2n when it is not negative and to -2n - 1 otherwise. So -1 becomes 1, and
    // -32768 becomes 65535, whose groups of seven bits give FF FF 03. Byte 131 is the first sample
    // of voice 0.
    EXPECT_EQ(b[131], 0x01);
    EXPECT_EQ(b[132], 0xFF);
    EXPECT_EQ(b[133], 0xFF);
    EXPECT_EQ(b[134], 0x03);
}

TEST(CoprocessorSections, HaltFlagIsStrictWhileSa1StateBytesAcceptAnyValue) {
    superfx::SuperFx g;
    const Bytes gsu = written([&](Writer& w) { write_superfx(w, g); });
    // rom_halt follows 16 registers, 16 small fields, the 512-byte cache and 6 small fields.
    const std::size_t rom_halt_at = 16 + 16 + 512 + 6;
    Bytes bad = gsu;
    // Confirms that the offset, 550, holds a clear byte before 2 is put there.
    ASSERT_EQ(bad[rom_halt_at], 0);
    bad[rom_halt_at] = 2;
    superfx::SuperFx out;
    Reader r(bad);
    read_superfx(r, out);
    EXPECT_EQ(r.error(), message::bad_bool);

    sa1::Sa1 s;
    s.power_on();
    Bytes sa1_bytes = written([&](Writer& w) { write_sa1(w, s); });
    // The last three bytes: overflow, cdma_irq_to_cpu, irq_to_cpu.
    const std::size_t n = sa1_bytes.size();
    // Unlike the strict halt flag, these bytes count as set for $80 and 7 alike. The byte between
    // them is left at 0 and must stay clear, which shows that the neighbours are not mixed up.
    sa1_bytes[n - 3] = 0x80;
    sa1_bytes[n - 1] = 7;
    sa1::Sa1 loaded;
    Reader sr(sa1_bytes);
    read_sa1(sr, loaded);
    EXPECT_FALSE(sr.failed());
    EXPECT_TRUE(loaded.arithmetic.overflow);
    EXPECT_TRUE(loaded.irq_to_cpu);
    EXPECT_FALSE(loaded.cdma_irq_to_cpu);
}

TEST(CoprocessorSections, FortyBitProductKeepsEveryBit) {
    sa1::Sa1 s;
    s.arithmetic.mr = 0xFFFFFFFFFFull;
    const Bytes b = written([&](Writer& w) { write_sa1(w, s); });
    // Skips the three flag bytes at the end and takes the six before them. Forty bits fill five
    // groups of seven, each FF, and leave five bits for the last byte, 1F.
    const Bytes tail(b.end() - 9, b.end() - 3);
    EXPECT_EQ(tail, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}));
}

TEST(SchedulerSection, EventsAreWrittenByDueTimeThenSequence) {
    for (const int extra : {3, 40}) {  // both sort paths
        scheduler::Scheduler s;
        for (int i = 0; i < extra; ++i) {
            // Due times fall as sequence numbers rise: three events get 3, 2, 1. Forty events
            // share the times 0 to 4, eight to each, so ties occur and the sequence has to settle
            // them.
            s.schedule_once(scheduler::SnesEventKind::HvIrqFire, static_cast<std::uint64_t>((extra - i) % 5));
        }
        const auto sorted = sorted_events(s.events());
        ASSERT_EQ(sorted.size(), static_cast<std::size_t>(extra));
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const auto& a = sorted[i - 1];
            const auto& b = sorted[i];
            EXPECT_TRUE(a.due < b.due || (a.due == b.due && a.sequence < b.sequence));
        }
    }
}

TEST(SchedulerSection, RepeatKindsAndTheirEncoding) {
    scheduler::Scheduler s;
    s.schedule_once(scheduler::SnesEventKind::Spc700, 20);
    s.schedule_periodic(scheduler::SnesEventKind::RenderLine, 1364, 1364);
    s.schedule_apu_units(scheduler::SnesEventKind::DspSample, 32);
    s.now = 0;
    s.next_sequence = 3;
    const Bytes b = written([&](Writer& w) { write_scheduler(w, s); });
    // 3 events: Spc700 at 20 (seq 0, once), DspSample at 671 (seq 2), RenderLine at 1364 (seq 1).
    const Bytes events_part(b.begin(), b.begin() + 1 + 4 + 10 + 8);
    // Each event is due time, sequence, repeat flag, then for repeating ones a variant and its
    // data, and last the kind. For the second, 9F 05 is 31 + 5 * 128 = 671, the flag and variant
    // are both 1, 32 is the units, C0 A5 0A is the remainder 168640, and 11 the kind.
    EXPECT_EQ(events_part, (Bytes{3,    20,   0, 0, 0,                              // once
                                  0x9F, 0x05, 2, 1, 1, 32,   0xC0, 0xA5, 0x0A, 11,  // ApuUnits 32, remainder
                                  0xD4, 0x0A, 1, 1, 0, 0xD4, 0x0A, 3}));            // Master 1364
    Bytes bad = b;
    // Index 9: past the count, the four bytes of the first event, and the second event's two due
    // bytes, sequence and repeat flag. Variants 0 and 1 appear in the bytes above; 2 must be
    // refused.
    bad[1 + 4 + 4] = 2;  // repeat variant 2 of the second event
    SchedulerState st;
    Reader r(bad);
    read_scheduler(r, st);
    EXPECT_EQ(r.error(), message::bad_value);
}

}  // namespace
