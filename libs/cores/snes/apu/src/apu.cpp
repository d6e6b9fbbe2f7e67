// The sound unit's bus (audio RAM, the I/O page $F0-$FF, the boot ROM overlay), the instruction
// step, the three timers and the hand-over of S-DSP samples to the audio queue.
#include "zelvo/snes/apu/apu.hpp"

#include <algorithm>

#include "zelvo/common/log.hpp"

namespace zelvo::snes::apu {
namespace {

constinit zelvo::log::Target log_target{"snes::apu"};
zelvo::log::RateLimit io_limit;

}  // namespace

// The IPL ROM: clears the zero page, signals $BBAA on ports 0/1 and waits for the main CPU's
// $CC kick, then receives blocks through ports 0-3 and finally jumps to the uploaded program.
constinit const std::array<std::uint8_t, 64> boot_rom = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

Apu::Apu() {
    // note_call trims the stack before it reaches 513 entries, so this reservation covers its
    // whole life and a push never has to grow it.
    call_stack.reserve(512);
    // dsp_sample still adds a left/right pair when the queue holds exactly the cap, so its size
    // can reach cap + 2 without reallocating.
    audio_queue.reserve(audio_queue_cap + 2);
}

void Apu::reset() {
    cpu = Spc700{};
    ram.fill(0);
    ports_in.fill(0);
    ports_out.fill(0);
    test = 0;
    // Bit 7 maps the boot ROM over the top of memory, and the clear bits 0-2 leave all three
    // timers stopped.
    control = 0x80;
    dsp_addr = 0;
    timer_target.fill(0);
    timer_stage.fill(0);
    timer_out.fill(0);
    call_stack.clear();
    audio_queue.clear();
    dsp_sample_count = 0;
    dsp = dsp::Dsp{};
}

void Apu::set_bare_memory(bool bare) noexcept {
    // A page base of 0x10000 lies above every 16-bit address, so in bare mode no address falls in
    // the I/O page; the zero mask likewise hides the boot ROM whatever control holds.
    io_page_ = bare ? 0x10000u : 0x00F0u;
    rom_mask_ = bare ? 0 : 0x80;
}

// Reads a register without side effects: timer outputs stay uncleared and timer targets show their
// stored value, whereas read_page clears the former and returns 0 for the latter. Ports show what
// the main CPU sent, not what the SPC700 wrote to ports_out.
std::uint8_t Apu::peek_page(std::uint16_t address) const noexcept {
    switch (address & 0x0F) {
        case 0x0: return test;
        case 0x1: return control;
        case 0x2: return dsp_addr;
        case 0x3: return dsp.read(dsp_addr);
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7: return ports_in[address & 3];
        case 0x8:
        case 0x9: return ram[address];
        case 0xA:
        case 0xB:
        case 0xC: return timer_target[(address & 0x0F) - 0xA];
        default: return timer_out[(address & 0x0F) - 0xD];
    }
}

std::uint8_t Apu::read_page(std::uint16_t address) noexcept {
    const unsigned r = address & 0x0F;
    if (r >= 0xA && r <= 0xC) {
        ZELVO_LOG_LIMITED(log_target, io_limit, zelvo::log::Level::error,
                          "APU read from write-only I/O register reg={:02X}", address & 0xFF);
        return 0;
    }
    if (r >= 0xD) {
        // Reading hands over the ticks counted since the last read and restarts the 4-bit count,
        // so a second read straight afterwards gives 0.
        const std::uint8_t v = timer_out[r - 0xD];
        timer_out[r - 0xD] = 0;
        return v;
    }
    return peek_page(address);
}

void Apu::write_page(std::uint16_t address, std::uint8_t value) noexcept {
    switch (address & 0x0F) {
        case 0x0: test = value; return;
        case 0x1:
            if (value & 0x10) ports_in[0] = ports_in[1] = 0;
            if (value & 0x20) ports_in[2] = ports_in[3] = 0;
            for (std::size_t n = 0; n < 3; ++n) {
                const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
                // Only a 0-to-1 change of an enable bit restarts a timer; rewriting a bit that is
                // already set keeps its progress. The test needs the old control value, so control
                // is stored after the loop.
                if ((value & bit) && !(control & bit)) {
                    timer_stage[n] = 0;
                    timer_out[n] = 0;
                }
            }
            control = value;
            return;
        case 0x2: dsp_addr = value; return;
        case 0x3: dsp.write(dsp_addr, value); return;
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7: ports_out[address & 3] = value; return;
        case 0x8:
        case 0x9: ram[address] = value; return;
        case 0xA:
        case 0xB:
        case 0xC: timer_target[(address & 0x0F) - 0xA] = value; return;
        default:
            ZELVO_LOG_LIMITED(log_target, io_limit, zelvo::log::Level::error,
                              "APU write to read-only/unmapped I/O register reg={:02X} value={:02X}", address & 0xFF,
                              value);
            return;
    }
}

void Apu::tick_timer(std::size_t n) noexcept {
    if (!(control & (1u << n))) return;
    // A target of 0 stands for the longest period, 256 ticks.
    const unsigned divider = timer_target[n] == 0 ? 256u : timer_target[n];
    if (++timer_stage[n] >= divider) {
        timer_stage[n] = 0;
        // The output is four bits wide: after 15 the next tick gives 0, so a program that reads
        // too rarely loses multiples of 16.
        timer_out[n] = static_cast<std::uint8_t>((timer_out[n] + 1) & 0x0F);
    }
}

void Apu::tick_timers01() noexcept {
    tick_timer(0);
    tick_timer(1);
}

void Apu::tick_timer2() noexcept { tick_timer(2); }

void Apu::dsp_sample() noexcept {
    const dsp::StereoSample s = dsp.render_sample(std::span<std::uint8_t, 65536>(ram));
    ++dsp_sample_count;
    // When nobody drains the queue, new samples are dropped in whole pairs, which keeps left and
    // right aligned. The DSP still runs and the sample count still rises.
    if (audio_queue.size() <= audio_queue_cap) {
        audio_queue.push_back(s.left);
        audio_queue.push_back(s.right);
    }
}

void Apu::drain_audio(std::vector<std::int16_t>& out) {
    out.insert(out.end(), audio_queue.begin(), audio_queue.end());
    audio_queue.clear();
}

void Apu::note_call(std::uint16_t from, std::uint16_t to, std::uint8_t kind) {
    while (!call_stack.empty() && call_stack.back().sp < cpu.sp) call_stack.pop_back();
    // Forgetting the oldest half at once keeps the stack bounded and makes the costly front erase
    // rare, even for programs that never return from their calls.
    if (call_stack.size() >= 512) call_stack.erase(call_stack.begin(), call_stack.begin() + 256);
    call_stack.push_back({from, to, cpu.sp, kind});
}

void Apu::note_return() noexcept {
    while (!call_stack.empty() && call_stack.back().sp < cpu.sp) call_stack.pop_back();
}

ApuClock::ApuClock(std::uint64_t master_hz) noexcept
    : master_hz_(master_hz), spc_remainder_(master_hz % Apu::apu_units_per_second) {
    constexpr std::uint64_t periods[3] = {128, 16, 32};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint64_t x = master_hz * periods[i];
        // The first event falls one full period after time zero. At 1,024,000 units per second,
        // 128, 16 and 32 units give 8 kHz for timers 0/1, 64 kHz for timer 2 and 32 kHz for the
        // DSP.
        periodic_[i] = {x / Apu::apu_units_per_second, x % Apu::apu_units_per_second, periods[i]};
    }
}

void ApuClock::run_until(Apu& apu, std::uint64_t master_time) noexcept {
    for (;;) {
        // Earliest event; the SPC700 first on a tie, then timers 0/1, timer 2, the DSP.
        std::uint64_t due = spc_due_;
        int which = -1;
        for (int i = 0; i < 3; ++i) {
            if (periodic_[static_cast<std::size_t>(i)].due < due) {
                due = periodic_[static_cast<std::size_t>(i)].due;
                which = i;
            }
        }
        // An event due exactly at master_time still runs; later ones keep their due time for the
        // next call.
        if (due > master_time) break;
        now_ = due;
        if (which < 0) {
            spc_due_ = due + Apu::spc_delay(apu.step(), master_hz_, spc_remainder_);
            continue;
        }
        Periodic& p = periodic_[static_cast<std::size_t>(which)];
        // Carrying the remainder keeps the average rate exact. With a 21,477,272 Hz master clock a
        // DSP sample lasts 671 ticks with 168,704 left over, so the seventh interval becomes 672
        // and no drift builds up.
        const std::uint64_t x = master_hz_ * p.period_units + p.remainder;
        p.due += x / Apu::apu_units_per_second;
        p.remainder = x % Apu::apu_units_per_second;
        switch (which) {
            case 0: apu.tick_timers01(); break;
            case 1: apu.tick_timer2(); break;
            default: apu.dsp_sample(); break;
        }
    }
    // Time moves up to the requested point even when no event was due there, and a call with an
    // earlier time cannot move it back.
    now_ = std::max(now_, master_time);
}

}  // namespace zelvo::snes::apu
