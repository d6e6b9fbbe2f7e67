// The sound unit's I/O page, timers, boot ROM overlay, access reports and diagnostics, the boot
// ROM's upload handshake driven from the main-CPU side of the ports, and the sample rate seen by
// one video frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/common/log.hpp"
#include "zelvo/snes/apu/apu.hpp"

namespace zelvo::snes::apu {
namespace {

// Drives a whole Apu through its registers and ports and checks what becomes visible. The register
// tests call read_io, write_io and the tick functions directly with no clock running, so a timer
// moves only when a test ticks it. The upload and audio tests advance the unit through an ApuClock
// instead and look at the ports or drain the audio between slices. gtest builds a new fixture, and
// so a new Apu, for each test; only the captured log lines outlive one.
struct IoFixture : ::testing::Test {
    std::unique_ptr<Apu> apu = std::make_unique<Apu>();
};

TEST_F(IoFixture, PowerOnRunsTheBootRomAndHidesItWhenControlBit7Clears) {
    EXPECT_EQ(apu->cpu.pc, 0xFFC0);
    EXPECT_EQ(apu->control, 0x80);
    // Written straight into RAM, behind the overlay, so the two sources differ: $CD can only be
    // the ROM and $12 only the RAM.
    apu->ram[0xFFC0] = 0x12;
    EXPECT_EQ(apu->peek(0xFFC0), 0xCD);
    // The low byte of the reset vector at $FFFE, which matches the starting pc of $FFC0.
    EXPECT_EQ(apu->read_io(0xFFFE), 0xC0);
    apu->write_io(0x00F1, 0x00);
    EXPECT_EQ(apu->peek(0xFFC0), 0x12);
    // Writes always reach the RAM under the ROM.
    apu->write_io(0x00F1, 0x80);
    apu->write_io(0xFFC1, 0x77);
    EXPECT_EQ(apu->peek(0xFFC1), 0xEF);
    EXPECT_EQ(apu->ram[0xFFC1], 0x77);
}

TEST_F(IoFixture, TimerOutputReadClearsAndPeekDoesNot) {
    apu->write_io(0x00FA, 2);
    apu->write_io(0x00F1, 0x01);
    // With target 2 the output steps once per two ticks, so six ticks give 6 / 2 = 3.
    for (int i = 0; i < 6; ++i) apu->tick_timers01();
    EXPECT_EQ(apu->peek(0x00FD), 3);
    EXPECT_EQ(apu->peek(0x00FD), 3);
    EXPECT_EQ(apu->read_io(0x00FD), 3);
    EXPECT_EQ(apu->read_io(0x00FD), 0);
    // The sixth tick completed a step, so the divider starts from zero here and two more ticks
    // make exactly one.
    apu->tick_timers01();
    apu->tick_timers01();
    EXPECT_EQ(apu->read_io(0x00FD), 1);
}

TEST_F(IoFixture, TimerTargetZeroDividesBy256AndOutputWrapsAt16) {
    apu->write_io(0x00F1, 0x04);  // timer 2, target 0
    for (int i = 0; i < 255; ++i) apu->tick_timer2();
    EXPECT_EQ(apu->peek(0x00FF), 0);
    apu->tick_timer2();
    EXPECT_EQ(apu->peek(0x00FF), 1);
    apu->write_io(0x00FC, 1);
    // Target 1 steps the output on each tick. It already stands at 1, because peek did not clear
    // it, so 15 more ticks bring it to 16, which is 0 in four bits.
    for (int i = 0; i < 15; ++i) apu->tick_timer2();
    EXPECT_EQ(apu->peek(0x00FF), 0);
}

TEST_F(IoFixture, ControlResetsATimerOnlyWhenItsBitRises) {
    apu->write_io(0x00FB, 1);
    apu->write_io(0x00F1, 0x02);
    apu->tick_timers01();
    apu->tick_timers01();
    EXPECT_EQ(apu->peek(0x00FE), 2);
    apu->write_io(0x00F1, 0x02);  // already set: kept
    EXPECT_EQ(apu->peek(0x00FE), 2);
    apu->write_io(0x00F1, 0x00);  // disabled: counters kept, no ticks
    // This tick falls while the timer is off. Had it counted, the output would be 3 on the next
    // line.
    apu->tick_timers01();
    EXPECT_EQ(apu->peek(0x00FE), 2);
    apu->write_io(0x00F1, 0x02);  // rising: reset
    EXPECT_EQ(apu->peek(0x00FE), 0);
}

TEST_F(IoFixture, ControlBits4And5ClearTheInputPortsOnly) {
    for (std::uint8_t p = 0; p < 4; ++p) {
        apu->cpu_write_port(p, static_cast<std::uint8_t>(0x10 + p));
        // Each port address holds two separate values, one per direction. The $10 + p from the
        // main CPU is what the sound unit reads; this $20 + p is what the main CPU reads.
        apu->write_io(static_cast<std::uint16_t>(0x00F4 + p), static_cast<std::uint8_t>(0x20 + p));
    }
    // Bit 4 clears inputs 0 and 1 and leaves 2 and 3, which bit 5 clears below.
    apu->write_io(0x00F1, 0x10);
    EXPECT_EQ(apu->read_io(0x00F4), 0);
    EXPECT_EQ(apu->read_io(0x00F5), 0);
    EXPECT_EQ(apu->read_io(0x00F6), 0x12);
    apu->write_io(0x00F1, 0x30);
    for (std::uint8_t p = 0; p < 4; ++p) {
        EXPECT_EQ(apu->peek(static_cast<std::uint16_t>(0x00F4 + p)), 0);
        EXPECT_EQ(apu->cpu_read_port(p), 0x20 + p);
    }
}

TEST_F(IoFixture, DspDataReachesTheRegisterSelectedByAddressMasked) {
    apu->write_io(0x00F2, 0x8C);  // mirrors $0C, MVOL(L)
    apu->write_io(0x00F3, 0x7F);
    EXPECT_EQ(apu->dsp.regs[0x0C], 0x7F);
    apu->write_io(0x00F2, 0x0C);
    EXPECT_EQ(apu->read_io(0x00F3), 0x7F);
    // ENDX is filled behind the register interface so that the data write has bits to clear; the
    // value written, $55, must not be stored.
    apu->dsp.regs[0x7C] = 0xFF;
    apu->write_io(0x00F2, 0x7C);
    apu->write_io(0x00F3, 0x55);
    EXPECT_EQ(apu->read_io(0x00F3), 0x00);
    apu->write_io(0x00F2, 0x4C);
    apu->write_io(0x00F3, 0x81);
    // $4C is KON, and its write is checked in the latch that key-on is taken from, not in regs.
    EXPECT_EQ(apu->dsp.kon_latch, 0x81);
}

TEST_F(IoFixture, PlainAndLatchedRegistersReadBack) {
    apu->write_io(0x00F8, 0xAB);
    apu->write_io(0x00F9, 0xCD);
    apu->write_io(0x00F0, 0x0A);
    EXPECT_EQ(apu->read_io(0x00F8), 0xAB);
    EXPECT_EQ(apu->read_io(0x00F9), 0xCD);
    EXPECT_EQ(apu->read_io(0x00F0), 0x0A);
    apu->write_io(0x00FB, 0x40);
    // peek shows the stored target, while read_io of a target register gives 0.
    EXPECT_EQ(apu->peek(0x00FB), 0x40);
}

// The sink function takes no context argument, so its lines go into a function-local static. That
// outlives a test, so a test that captures must clear it first.
std::vector<std::string>& log_lines() {
    static std::vector<std::string> lines;
    return lines;
}

// Drops messages of other targets so they cannot upset the line count, and copies the text because
// a string_view does not own it.
void capture_log(std::string_view target, zelvo::log::Level, std::string_view message) {
    if (target == "snes::apu") log_lines().emplace_back(message);
}

TEST_F(IoFixture, WriteOnlyReadsAndReadOnlyWritesAreLoggedAndHarmless) {
    log_lines().clear();
    zelvo::log::set_test_sink(&capture_log);
    apu->write_io(0x00FA, 0x33);
    EXPECT_EQ(apu->read_io(0x00FA), 0);
    apu->write_io(0x00F1, 0x01);
    apu->tick_timers01();
    apu->write_io(0x00FD, 0x09);
    // Removed before the first assertion: ASSERT_EQ leaves the test at once when it fails, and the
    // sink would stay installed for the tests after it.
    zelvo::log::set_test_sink(nullptr);
    // The valid writes to $FA and $F1 must log nothing, so exactly two lines are left.
    ASSERT_EQ(log_lines().size(), 2u);
    EXPECT_EQ(log_lines()[0], "APU read from write-only I/O register reg=FA");
    EXPECT_EQ(log_lines()[1], "APU write to read-only/unmapped I/O register reg=FD value=09");
    EXPECT_EQ(apu->timer_target[0], 0x33);
    // The refused write is dropped and does not fall through to the RAM under the I/O page.
    EXPECT_EQ(apu->ram[0x00FD], 0);
}

// One report from the access hook. The defaulted equality lets whole vectors be compared, which
// checks the order of the accesses as well as their content.
struct Access {
    std::uint16_t address;
    std::uint8_t value;
    bool write;
    std::uint16_t pc;
    bool operator==(const Access&) const = default;
};

TEST_F(IoFixture, AccessHookSeesDataAccessesButNotFetches) {
    std::vector<Access> seen;
    // The lambda captures nothing and gets the vector back through the void pointer, so the vector
    // must stay alive while the Apu can still report.
    apu->set_access_hook(
        {&seen, [](void* context, std::uint16_t address, std::uint8_t value, bool write, std::uint16_t pc) {
             static_cast<std::vector<Access>*>(context)->push_back({address, value, write, pc});
         }});
    apu->control = 0;
    apu->cpu.pc = 0x0400;
    // The encoding puts the source before the destination: FA 10 20 copies $10 to $20.
    apu->ram[0x0400] = 0xFA;  // MOV $20,$10
    apu->ram[0x0401] = 0x10;
    apu->ram[0x0402] = 0x20;
    apu->ram[0x0010] = 0x5A;
    apu->step();
    // The three fetches at $0400 to $0402 leave no entry, and both data accesses carry the address
    // where the instruction starts, not an advanced pc.
    const std::vector<Access> want = {{0x0010, 0x5A, false, 0x0400}, {0x0020, 0x5A, true, 0x0400}};
    EXPECT_EQ(seen, want);
    (void)apu->peek(0x0010);
    EXPECT_EQ(seen.size(), 2u);
}

// The port-wait pair runs outside the decoder; the decoder's own execution of the same bytes is the
// reference for registers, next PC, cycles and the access reports, in the boot ROM and in RAM,
// on the I/O page and in direct page 1, equal, below and above the compared value.
TEST(SpinInstructions, MatchTheDecodedPath) {
    // When bytes[0] is 0 the code already in the boot ROM at pc is run; otherwise the three bytes
    // are placed in RAM there. In psw, $20 selects direct page 1 and $02 is the zero flag.
    struct Case {
        std::uint16_t pc;
        std::uint8_t psw;
        std::array<std::uint8_t, 3> bytes;
        std::uint8_t port0;
    };
    // The branch targets count from the following instruction: $0302 - 128 = $0282 crosses a page,
    // and $FFFE + 2 wraps to $0000, so + 127 gives $007F.
    const Case cases[] = {
        {0xFFCF, 0x00, {}, 0xCC},                  // the boot ROM's CMP $F4,#$CC
        {0xFFCF, 0x83, {}, 0x00},                  //   waiting, flags set before
        {0xFFD2, 0x00, {}, 0x00},                  // its BNE, taken
        {0xFFD2, 0x02, {}, 0x00},                  //   not taken
        {0x0300, 0x00, {0x78, 0x10, 0xF4}, 0xF0},  // CMP above
        {0x0300, 0x20, {0x78, 0x10, 0xF4}, 0x05},  // direct page 1: RAM $01F4
        {0x0300, 0x00, {0xD0, 0x80, 0x00}, 0x00},  // BNE back across a page
        {0xFFFE, 0x00, {0xD0, 0x7F, 0x00}, 0x00},  // BNE whose target wraps
    };
    for (const Case& c : cases) {
        std::vector<Access> seen[2];
        std::unique_ptr<Apu> apus[2] = {std::make_unique<Apu>(), std::make_unique<Apu>()};
        for (int k = 0; k < 2; ++k) {
            Apu& a = *apus[k];
            a.set_access_hook(
                {&seen[k], [](void* context, std::uint16_t address, std::uint8_t value, bool write, std::uint16_t pc) {
                     static_cast<std::vector<Access>*>(context)->push_back({address, value, write, pc});
                 }});
            // Hides the boot ROM, without which the bytes placed at $FFFE would be covered by it.
            if (c.bytes[0] != 0) a.write_io(0x00F1, 0x00);
            // The mask matters for the case at $FFFE, whose third byte lands at $0000.
            for (std::size_t i = 0; i < 3 && c.bytes[0] != 0; ++i) a.ram[(c.pc + i) & 0xFFFF] = c.bytes[i];
            a.ram[0x01F4] = 0x07;
            a.cpu_write_port(0, c.port0);
            a.cpu.pc = c.pc;
            a.cpu.psw = c.psw;
            a.cpu.a = 0x11;
        }
        // Discards whatever the setup reported, leaving only the accesses of the instruction under
        // test.
        seen[0].clear();
        seen[1].clear();
        const std::uint32_t fast = apus[0]->step();
        Apu& ref = *apus[1];
        // The reference is decoded and executed by hand, since step() would take the same short
        // path as the first unit.
        const SpcInstruction in = Spc700::decode(ref.cpu.pc, ref);
        const std::uint8_t opcode = ref.peek(ref.cpu.pc);
        // next_pc starts at the following instruction, wrapped to 16 bits, and a taken branch
        // replaces it.
        SpcContext context{ref, static_cast<std::uint16_t>(ref.cpu.pc + in.length), false};
        Spc700::execute(context, in);
        ref.cpu.pc = context.next_pc;
        // The table holds the cycles of a branch not taken; taking it costs two more.
        const std::uint32_t decoded = spc_cycle_table[opcode] + (context.taken ? 2u : 0u);
        SCOPED_TRACE(c.pc);
        EXPECT_EQ(fast, decoded);
        EXPECT_EQ(apus[0]->cpu.pc, ref.cpu.pc);
        EXPECT_EQ(apus[0]->cpu.psw, ref.cpu.psw);
        EXPECT_EQ(apus[0]->cpu.a, ref.cpu.a);
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// The main CPU's side of the boot ROM's transfer protocol, polled once per scanline.
class Uploader {
public:
    explicit Uploader(Apu& apu) : apu_(apu) {}

    // Polls first and then runs one scanline of 1364 master cycles, so a value already present
    // costs no time. It gives up after 262 * 60 = 15720 lines, about one second, and returns
    // false.
    bool wait_port0(std::uint8_t value, std::uint8_t port1 = 0, bool check_port1 = false) {
        for (int line = 0; line < 262 * 60; ++line) {
            if (apu_.cpu_read_port(0) == value && (!check_port1 || apu_.cpu_read_port(1) == port1)) return true;
            clock_.run_until(apu_, clock_.now() + 1364);
        }
        return false;
    }

    // Waits for the ready mark $AA/$BB, then sends the address and one byte per handshake. Port 0
    // is written last in each step because the boot ROM acts on its change and then reads the
    // other ports. A wait that times out ends the upload with false.
    bool upload(std::uint16_t address, const std::vector<std::uint8_t>& bytes, std::uint16_t entry) {
        if (!wait_port0(0xAA, 0xBB, true)) return false;
        apu_.cpu_write_port(2, static_cast<std::uint8_t>(address));
        apu_.cpu_write_port(3, static_cast<std::uint8_t>(address >> 8));
        apu_.cpu_write_port(1, 0x01);
        apu_.cpu_write_port(0, 0xCC);
        if (!wait_port0(0xCC)) return false;
        std::uint8_t index = 0;
        for (std::uint8_t b : bytes) {
            apu_.cpu_write_port(1, b);
            apu_.cpu_write_port(0, index);
            if (!wait_port0(index)) return false;
            // Wraps after 255, as the 8-bit counter in the boot ROM does, so longer programs keep
            // in step.
            ++index;
        }
        // The next expected index is skipped to mark the end of the block: after nine bytes index
        // is 9 and kick is 10. The zero in port 1 then asks for a jump to entry.
        const std::uint8_t kick = static_cast<std::uint8_t>(index + 1);
        apu_.cpu_write_port(2, static_cast<std::uint8_t>(entry));
        apu_.cpu_write_port(3, static_cast<std::uint8_t>(entry >> 8));
        apu_.cpu_write_port(1, 0x00);
        // The uploaded program starts at once and may overwrite the echo of this last kick,
        // so nothing waits for it.
        apu_.cpu_write_port(0, kick);
        return true;
    }

    // The same clock the upload used, so a later run_until goes on from where the upload stopped.
    ApuClock& clock() { return clock_; }

private:
    Apu& apu_;
    ApuClock clock_;
};

TEST_F(IoFixture, BootRomUploadsAProgramThatAnswersThroughPort0) {
    // MOV A,#$2A; CLRC; ADC A,#$15; MOV $F4,A; BRA *
    const std::vector<std::uint8_t> program = {0xE8, 0x2A, 0x60, 0x88, 0x15, 0xC4, 0xF4, 0x2F, 0xFE};
    Uploader cpu(*apu);
    ASSERT_TRUE(cpu.upload(0x0300, program, 0x0300));
    // $2A + $15 = $3F, with the carry cleared first so that it adds nothing.
    ASSERT_TRUE(cpu.wait_port0(0x3F));
    for (std::size_t i = 0; i < program.size(); ++i) EXPECT_EQ(apu->ram[0x0300 + i], program[i]) << i;
    // The four instructions before the branch take 2 + 1 + 2 + 2 = 7 bytes, and the branch to
    // itself holds pc there.
    EXPECT_EQ(apu->cpu.pc, 0x0307);
}

// The `.byte` values of a ca65 include, in order.
std::vector<std::uint8_t> read_byte_lines(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    // A file that cannot be opened yields no lines and so an empty vector; the caller has to check
    // the size.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Comments go first, so a directive or a $ inside one is not read as data.
        line = line.substr(0, line.find(';'));
        const auto directive = line.find(".byte");
        if (directive == std::string::npos) continue;
        for (auto pos = line.find('$', directive); pos != std::string::npos; pos = line.find('$', pos + 1)) {
            unsigned value = 0;
            // Parsing stops at the first character that is not a hex digit, such as the comma
            // before the next value.
            std::from_chars(line.data() + pos + 1, line.data() + line.size(), value, 16);
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
    }
    return bytes;
}

TEST_F(IoFixture, ToneDriverIsSilentUntilKeyedAndThenPlays500Hz) {
    const std::vector<std::uint8_t> driver = read_byte_lines(ZELVO_TEST_SOURCE_DIR "/tests/roms/tone_driver.inc");
    // The entry point $0216 lies $16 bytes into the image loaded at $0200, so a shorter or missing
    // driver cannot be started.
    ASSERT_GT(driver.size(), 0x16u);
    Uploader cpu(*apu);
    ASSERT_TRUE(cpu.upload(0x0200, driver, 0x0216));
    std::vector<std::int16_t> out;
    cpu.clock().run_until(*apu, cpu.clock().now() + 21477270 / 10);
    apu->drain_audio(out);
    // A tenth of a second is 3200 stereo pairs, or 6400 values.
    ASSERT_GT(out.size(), 6000u);
    for (std::int16_t s : out) ASSERT_EQ(s, 0);

    apu->cpu_write_port(0, 1);
    ASSERT_TRUE(cpu.wait_port0(1));
    out.clear();
    // Drops the sound made before the driver answered, so the counting below covers only the half
    // second that follows.
    apu->drain_audio(out);
    out.clear();
    cpu.clock().run_until(*apu, cpu.clock().now() + 21477270 / 2);
    apu->drain_audio(out);
    int rising = 0;
    std::int16_t peak = 0;
    // The samples are interleaved, so steps of two stay on the left channel. Each cycle of the
    // tone crosses zero upwards once.
    for (std::size_t i = 2; i < out.size(); i += 2) {
        if (out[i - 2] < 0 && out[i] >= 0) ++rising;
        peak = std::max(peak, out[i]);
    }
    // Half a second of a 500 Hz tone.
    EXPECT_NEAR(rising, 250, 2);
    EXPECT_GT(peak, 8000);
}

TEST_F(IoFixture, OneNtscFrameDrains532Or533StereoPairs) {
    ApuClock clock;
    std::vector<std::int16_t> out;
    std::size_t total = 0;
    for (std::uint64_t frame = 1; frame <= 120; ++frame) {
        // The target is an absolute time, so the fraction in 532.46 pairs per frame carries over
        // and the counts vary between 532 and 533.
        clock.run_until(*apu, frame * 357368);
        out.clear();
        apu->drain_audio(out);
        const std::size_t pairs = out.size() / 2;
        EXPECT_TRUE(pairs == 532 || pairs == 533) << "frame " << frame << ": " << pairs;
        total += pairs;
    }
    // 32000 samples take exactly 21477270 master cycles.
    EXPECT_EQ(total, 120ull * 357368 * 32000 / 21477270);
    // The unit's own count must agree, which shows that no pair was lost on the way to the queue.
    EXPECT_EQ(apu->dsp_sample_count, total);
}

TEST_F(IoFixture, AudioQueueStopsGrowingWhenNotDrained) {
    // 40000 pairs are 80000 values, more than the 65536 the queue keeps; the sample count still
    // goes on to 40000.
    for (int i = 0; i < 40000; ++i) apu->dsp_sample();
    EXPECT_LE(apu->audio_queue.size(), 0x10001u);
    EXPECT_GE(apu->audio_queue.size(), 0x10000u);
    EXPECT_EQ(apu->dsp_sample_count, 40000u);
    std::vector<std::int16_t> out;
    apu->drain_audio(out);
    EXPECT_TRUE(apu->audio_queue.empty());
    EXPECT_EQ(out.size(), 0x10000u);
}

TEST(ApuTiming, InstructionDelayCarriesTheRemainder) {
    // Starting from 997270 instead of zero shows that a remainder left by earlier work does not
    // change the total.
    std::uint64_t remainder = 21477270 % 1024000;
    std::uint64_t total = 0;
    // 1024000 cycles of SPC700 time take exactly one second of master clock.
    for (int i = 0; i < 512000; ++i) total += Apu::spc_delay(2, 21477270, remainder);
    EXPECT_EQ(total, 21477270u);
    EXPECT_EQ(remainder, 21477270u % 1024000);
}

}  // namespace
}  // namespace zelvo::snes::apu
