// States saved by the machine at chosen points of our programs, kept as test data: each loads and
// saves again to the same bytes, so a change to the state code that moves a byte shows here.

#include <gtest/gtest.h>

#include <string>

#include "state_support.hpp"
#include "zelvo/snes/state/state.hpp"
#include "zelvo/test-support/golden_states.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes;
using snes::state::support::Bytes;
using snes::state::support::machine_for;

using test_support::read_file;

// Every field the payload carries, read from the machine after the load.
#define F(expr) d(#expr, expr)
// Builds the text that is compared with the stored dump. F passes the source text of its
// expression as the label, so the local names here (r, io, sr, m7) are part of the output:
// renaming one changes its labels.
std::string fields_of(const SnesMachine& m) {
    test_support::FieldDump d;
    const auto& r = m.cpu.regs;
    F(r.a), F(r.x), F(r.y), F(r.db), F(r.dp), F(r.pb), F(r.p), F(r.pc), F(r.s), F(r.emulation), F(r.run_state);
    const auto& cart = m.bus.cartridge;
    F(cart.sram), F(cart.header_offset), F(cart.map_mode), F(cart.coprocessor.kind), F(cart.coprocessor.other_nibble);
    F(m.bus.wram), F(m.bus.fast_rom), F(m.bus.wrio), F(m.bus.wram_port), F(m.bus.cpu_clock);
    const auto& io = m.io;
    F(io.nmitimen), F(io.rdnmi), F(io.nmi_line), F(io.nmi_pending), F(io.irq_flag), F(io.coprocessor_irq);
    F(io.htime), F(io.vtime), F(io.multiplicand), F(io.multiplier), F(io.dividend), F(io.divisor), F(io.quotient);
    F(io.product), F(io.pad_buttons), F(io.auto_read), F(io.pad_strobe), F(io.pad_shift);
    const auto& dma = m.dma;
    F(dma.hdma_enable), F(dma.dma_enable), F(dma.hdma_active), F(dma.hdma_done), F(dma.hdma_transfer);
    // The labels in this loop carry no index, so c.control reads the same for each channel and
    // only its position in the dump tells which channel it belongs to. The voice, background and
    // event loops work the same way.
    for (const auto& c : dma.channels) {
        F(c.control), F(c.b_address), F(c.a_address), F(c.indirect_address), F(c.table_address), F(c.line_counter);
    }
    const auto& apu = m.apu;
    const auto& dsp = apu.dsp;
    F(apu.test), F(apu.control), F(apu.dsp_addr), F(dsp.regs);
    for (const auto& v : dsp.voices) {
        F(v.brr_buffer), F(v.buffer_pos), F(v.interp_pos), F(v.brr_addr), F(v.brr_offset), F(v.kon_delay);
        F(v.env_mode), F(v.env), F(v.hidden_env);
    }
    F(dsp.noise), F(dsp.counter), F(dsp.every_other_sample), F(dsp.kon), F(dsp.kon_latch);
    // The comma keeps both calls in one statement, so both belong to the loop without braces.
    for (const auto& f : dsp.fir_history) F(f.left), F(f.right);
    F(dsp.fir_pos), F(dsp.echo_offset), F(dsp.echo_length), F(apu.ports_in), F(apu.ports_out), F(apu.timer_target);
    F(apu.timer_out), F(apu.timer_stage), F(apu.ram), F(apu.cpu.a), F(apu.cpu.x), F(apu.cpu.y), F(apu.cpu.sp);
    F(apu.cpu.pc), F(apu.cpu.psw);
    const auto& p = *m.ppu;
    F(p.cgram), F(p.cgram_address), F(p.cgram_latch), F(p.cgram_high_next), F(p.vram), F(p.vram_address), F(p.vmain);
    F(p.vram_prefetch), F(p.oam), F(p.oam_address), F(p.oam_internal_address), F(p.oam_latch);
    for (const auto& l : p.bg)
        F(l.char_base), F(l.map_base), F(l.map_wide), F(l.map_tall), F(l.large_tiles), F(l.hofs), F(l.vofs);
    F(p.bg_mode), F(p.bg3_priority), F(p.mosaic_enable), F(p.mosaic_size), F(p.scroll_latch), F(p.hscroll_latch);
    F(p.main_screen), F(p.sub_screen), F(p.main_window_mask), F(p.sub_window_mask), F(p.window_select);
    F(p.window_positions), F(p.wbglog), F(p.wobjlog), F(p.math_layers), F(p.math_half), F(p.math_subtract);
    F(p.fixed_color), F(p.direct_color), F(p.add_subscreen), F(p.prevent_math_region), F(p.clip_black_region);
    F(p.obj_name_base), F(p.obj_name_gap), F(p.obj_size);
    const auto& m7 = p.mode7;
    F(m7.m7a), F(m7.m7b), F(m7.m7c), F(m7.m7d), F(m7.m7x), F(m7.m7y), F(m7.m7_hofs), F(m7.m7_vofs), F(m7.mpy_result);
    F(m7.m7sel), F(m7.m7_latch);
    F(p.forced_blank), F(p.brightness), F(p.pseudo_hires), F(p.extbg), F(p.counter_latched), F(p.latched_h);
    F(p.latched_v), F(p.hcounter_high_next), F(p.vcounter_high_next);
    const auto& sch = m.scheduler;
    F(sch.now), F(sch.cycles_per_frame), F(sch.master_hz), F(sch.spc_remainder), F(sch.next_sequence);
    // The events are dumped in the order sorted_events gives, not in the order the scheduler
    // happens to hold them.
    for (const auto& e : state::sorted_events(sch.events())) {
        F(e.due), F(e.sequence), F(e.repeat), F(e.period), F(e.remainder), F(e.kind);
    }
    // The SA-1 and SuperFX fields are dumped for the plain demo too, since they are members of the
    // machine whatever the cartridge. The second CPU's registers go by sr, which keeps their
    // labels apart from the main CPU's r.
    const auto& s = m.sa1;
    const auto& sr = s.cpu.regs;
    F(sr.a), F(sr.x), F(sr.y), F(sr.db), F(sr.dp), F(sr.pb), F(sr.p), F(sr.pc), F(sr.s), F(sr.emulation);
    F(sr.run_state), F(s.clock), F(s.clock_remainder), F(s.iram), F(s.siwp), F(s.ciwp), F(s.ccnt), F(s.sie);
    F(s.scnt), F(s.cie), F(s.nmi_pending), F(s.dma_irq_pending), F(s.timer_irq_pending), F(s.irq_pending);
    F(s.nmi_in_service), F(s.dma_irq_in_service), F(s.timer_irq_in_service), F(s.irq_in_service), F(s.vectors);
    F(s.snv), F(s.siv), F(s.map.rom_banks), F(s.map.bmaps), F(s.map.bmap), F(s.sbwe), F(s.cbwe), F(s.bwpa), F(s.cdma);
    F(s.arithmetic.mcnt), F(s.arithmetic.ma), F(s.arithmetic.mb), F(s.arithmetic.mr), F(s.arithmetic.overflow);
    F(s.cdma_irq_to_cpu), F(s.irq_to_cpu);
    // The same fields in the same order as superfx_fields. The pipeline address, stop snapshot and
    // step cycles are absent because a state does not carry them; read_superfx resets them.
    const auto& g = m.superfx;
    F(g.r), F(g.sfr), F(g.pbr), F(g.rombr), F(g.rambr), F(g.cbr), F(g.scbr), F(g.scmr), F(g.cfgr), F(g.clsr);
    F(g.bramr), F(g.src_reg), F(g.dst_reg), F(g.pipeline), F(g.ram_address), F(g.colr), F(g.por), F(g.cache);
    F(g.cache_valid), F(g.rom_buffer), F(g.rom_buffer_wait), F(g.ram_write_address), F(g.ram_write_data);
    F(g.ram_write_wait), F(g.rom_halt), F(g.ram_halt);
    // Pointers let one loop visit both caches without copying them into the list.
    for (const auto* c : {&g.pixel_cache, &g.pixel_cache_2}) F(c->x), F(c->y), F(c->colours), F(c->mask);
    F(g.slice_scheduled), F(g.write_latch);
    return d.text();
}
#undef F

struct Golden {
    const char* file;  // under tests/golden, gzip-compressed
    // Must be the program the state was saved from, since a state of another ROM is refused on
    // load.
    const char* rom;
};

// Each was saved after the frames and single instructions its name and comment give, so every
// state is taken mid-frame.
const Golden goldens[] = {
    {"demo-f20.state.gz", ZELVO_DEMO_SNES},             // 20 frames, 777 instructions
    {"demo-f45-a.state.gz", ZELVO_DEMO_SNES},           // 45 frames, 1234 instructions, A held: the beep plays
    {"sa1-f10.state.gz", ZELVO_STATE_ROM_SA1},          // 10 frames, 313 instructions, the SA-1 counting
    {"superfx-f10.state.gz", ZELVO_STATE_ROM_SUPERFX},  // 10 frames, 313 instructions, the GSU running
};

// The full path serves twice: to find the state itself and to find the field dump stored beside
// it.
std::string golden_path(const Golden& g) { return std::string(ZELVO_TEST_SOURCE_DIR) + "/golden/" + g.file; }

class GoldenState : public ::testing::TestWithParam<Golden> {};

// Two checks that catch different mistakes. Saving again to the same bytes shows that reading and
// writing agree with each other, but not that values reach the right members: if superfx_fields
// swapped src_reg and dst_reg, both one byte wide, the load and the save would swap them alike and
// the bytes would still match. The field dump shows such a swap.
TEST_P(GoldenState, LoadsAndSavesAgainByteIdentically) {
    const Golden& g = GetParam();
    auto core = machine_for(read_file(g.rom));
    // Fatal, because the pointer is dereferenced on the next step.
    ASSERT_TRUE(core);
    // Somewhere else before the load, so nothing of the fresh machine can stand in for the state.
    core->run_frame();
    // The helper gets the load and the save as callbacks on the same core, so the machine that
    // took the state in is the one that writes it out. That core also stays loaded for the field
    // comparison afterwards.
    test_support::expect_saved_again_identically(
        golden_path(g), [&](const Bytes& bytes) { return state::read_state(*core, bytes); },
        [&] { return state::write_state(*core); });
    // The fields as the code that saved the file read them back (the dump beside it).
    test_support::expect_same_fields(fields_of(*core), test_support::golden_fields(golden_path(g)));
}

// A file name cannot serve as the test name as it stands: GoogleTest allows only letters, digits
// and underscores there, and these names hold dashes and dots. golden_case_name supplies the name
// instead.
INSTANTIATE_TEST_SUITE_P(Files, GoldenState, ::testing::ValuesIn(goldens),
                         [](const ::testing::TestParamInfo<Golden>& p) {
                             return test_support::golden_case_name(p.param.file);
                         });

}  // namespace
