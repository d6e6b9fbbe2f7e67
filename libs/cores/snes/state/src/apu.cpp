// Section 5: the sound unit's I/O bytes, the S-DSP with its eight voices and echo unit, the ports,
// the timers, the audio RAM and the SPC700 registers.

#include "fields.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

// Bounds the stored envelope mode: indexes 0 to 3 are the ones a state may name.
constexpr std::uint32_t env_modes = 4;

template <class Io, class Voice>
void voice_fields(Io& io, Voice& v) {
    // The decode buffer goes first, then the two positions into it. Both positions load with
    // whatever value is stored; `check` later refuses a `buffer_pos` other than 0, 4 or 8 and an
    // `interp_pos` outside 0-32767.
    for (auto& s : v.brr_buffer) io.i32(s);
    io.u64(v.buffer_pos);
    io.i32(v.interp_pos);
    io.u16(v.brr_addr);
    io.u16(v.brr_offset);
    io.byte(v.kon_delay);
    io.variant(v.env_mode, env_modes);
    io.i32(v.env);
    io.i32(v.hidden_env);
}

template <class Io, class Apu>
void apu_fields(Io& io, Apu& apu) {
    io.byte(apu.test);
    io.byte(apu.control);
    io.byte(apu.dsp_addr);
    auto& dsp = apu.dsp;
    io.bytes(dsp.regs);
    for (auto& v : dsp.voices) voice_fields(io, v);
    io.i32(dsp.noise);
    io.i32(dsp.counter);
    io.flag(dsp.every_other_sample);
    io.byte(dsp.kon);
    io.byte(dsp.kon_latch);
    for (auto& f : dsp.fir_history) {
        io.i32(f.left);
        io.i32(f.right);
    }
    io.u64(dsp.fir_pos);
    io.u32(dsp.echo_offset);
    io.u32(dsp.echo_length);
    io.bytes(apu.ports_in);
    io.bytes(apu.ports_out);
    io.bytes(apu.timer_target);
    io.bytes(apu.timer_out);
    for (auto& s : apu.timer_stage) io.u16(s);
    io.bytes(apu.ram);
    io.byte(apu.cpu.a);
    io.byte(apu.cpu.x);
    io.byte(apu.cpu.y);
    io.byte(apu.cpu.sp);
    io.u16(apu.cpu.pc);
    io.byte(apu.cpu.psw);
}

}  // namespace

ZELVO_SNES_STATE_SECTION(apu, apu::Apu, apu_fields)

void copy_saved_fields(const apu::Apu& from, apu::Apu& to) {
    std::vector<std::uint8_t> section;
    Writer w(section);
    write_apu(w, from);
    Reader r(section);
    read_apu(r, to);
}

}  // namespace zelvo::snes::state
