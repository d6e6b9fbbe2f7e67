// Section 5: the sound unit's I/O bytes, the S-DSP with its eight voices and echo unit, the ports,
// the timers, the audio RAM and the SPC700 registers.

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

constexpr std::uint32_t env_modes = 4;

void write_voice(Writer& w, const apu::dsp::voice::Voice& v) {
    for (const auto s : v.brr_buffer) w.i32(s);
    w.u64(v.buffer_pos);
    w.i32(v.interp_pos);
    w.u16(v.brr_addr);
    w.u16(v.brr_offset);
    w.byte(v.kon_delay);
    w.variant(v.env_mode);
    w.i32(v.env);
    w.i32(v.hidden_env);
}

void read_voice(Reader& r, apu::dsp::voice::Voice& v) {
    for (auto& s : v.brr_buffer) s = r.i32();
    v.buffer_pos = r.u64();
    v.interp_pos = r.i32();
    v.brr_addr = r.u16();
    v.brr_offset = r.u16();
    v.kon_delay = r.byte();
    v.env_mode = static_cast<std::uint8_t>(r.variant(env_modes));
    v.env = r.i32();
    v.hidden_env = r.i32();
}

}  // namespace

void write_apu(Writer& w, const apu::Apu& apu) {
    w.byte(apu.test);
    w.byte(apu.control);
    w.byte(apu.dsp_addr);
    const auto& dsp = apu.dsp;
    w.bytes(dsp.regs);
    for (const auto& v : dsp.voices) write_voice(w, v);
    w.i32(dsp.noise);
    w.i32(dsp.counter);
    w.flag(dsp.every_other_sample != 0);
    w.byte(dsp.kon);
    w.byte(dsp.kon_latch);
    for (const auto& f : dsp.fir_history) {
        w.i32(f.left);
        w.i32(f.right);
    }
    w.u64(dsp.fir_pos);
    w.u32(dsp.echo_offset);
    w.u32(dsp.echo_length);
    w.bytes(apu.ports_in);
    w.bytes(apu.ports_out);
    w.bytes(apu.timer_target);
    w.bytes(apu.timer_out);
    for (const auto s : apu.timer_stage) w.u16(s);
    w.bytes(apu.ram);
    w.byte(apu.cpu.a);
    w.byte(apu.cpu.x);
    w.byte(apu.cpu.y);
    w.byte(apu.cpu.sp);
    w.u16(apu.cpu.pc);
    w.byte(apu.cpu.psw);
}

void read_apu(Reader& r, apu::Apu& out) {
    out.test = r.byte();
    out.control = r.byte();
    out.dsp_addr = r.byte();
    auto& dsp = out.dsp;
    r.bytes(dsp.regs);
    for (auto& v : dsp.voices) read_voice(r, v);
    dsp.noise = r.i32();
    dsp.counter = r.i32();
    dsp.every_other_sample = r.flag() ? 1 : 0;
    dsp.kon = r.byte();
    dsp.kon_latch = r.byte();
    for (auto& f : dsp.fir_history) {
        f.left = r.i32();
        f.right = r.i32();
    }
    dsp.fir_pos = r.u64();
    dsp.echo_offset = r.u32();
    dsp.echo_length = r.u32();
    r.bytes(out.ports_in);
    r.bytes(out.ports_out);
    r.bytes(out.timer_target);
    r.bytes(out.timer_out);
    for (auto& s : out.timer_stage) s = r.u16();
    r.bytes(out.ram);
    out.cpu.a = r.byte();
    out.cpu.x = r.byte();
    out.cpu.y = r.byte();
    out.cpu.sp = r.byte();
    out.cpu.pc = r.u16();
    out.cpu.psw = r.byte();
}

}  // namespace zelvo::snes::state
