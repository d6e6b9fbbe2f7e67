// Whole SNES machines through a save and a load: identity of a second save, determinism of the
// frames and samples that follow, refused states that leave the game running unchanged, and a
// fuzz run over damaged copies of a real state.

#include <gtest/gtest.h>

#include <random>

#include "state_support.hpp"
#include "zelvo/snes/state/state.hpp"
#include "zelvo/test-support/files.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes;
using snes::state::support::Bytes;
using snes::state::support::machine_for;
using test_support::read_file;

// Runs whole frames, then part of one, so the state is taken mid-frame.
void run(SnesMachine& core, int frames, int instructions = 0) {
    for (int i = 0; i < frames; ++i) core.run_frame();
    for (int i = 0; i < instructions; ++i) core.step_instruction();
}

Bytes save(const SnesMachine& core) {
    auto bytes = state::write_state(core);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message());
    return bytes ? std::move(*bytes) : Bytes{};
}

std::string load_error(SnesMachine& core, const Bytes& bytes) {
    auto result = state::read_state(core, bytes);
    return result ? std::string() : result.error().message();
}

// A state whose payload is replaced (the envelope's payload length follows).
Bytes with_payload(const Bytes& state_bytes, std::span<const std::uint8_t> payload) {
    auto envelope = savestate::read_envelope(state_bytes);
    EXPECT_TRUE(envelope);
    envelope->payload = payload;
    return *savestate::write_envelope(*envelope);
}

Bytes payload_of(const Bytes& state_bytes) {
    auto envelope = savestate::read_envelope(state_bytes);
    EXPECT_TRUE(envelope);
    return Bytes(envelope->payload.begin(), envelope->payload.end());
}

struct Program {
    const char* name;
    const char* path;
};

class EveryProgram : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        rom = read_file(GetParam().path);
        ASSERT_FALSE(rom.empty()) << GetParam().path;
        core = machine_for(rom);
        ASSERT_TRUE(core);
    }
    Bytes rom;
    std::unique_ptr<SnesMachine> core;
};

TEST_P(EveryProgram, SaveLoadSaveIsByteIdenticalMidFrame) {
    run(*core, 20, 777);
    const Bytes first = save(*core);
    auto other = machine_for(rom);
    ASSERT_EQ(load_error(*other, first), "");
    EXPECT_EQ(save(*other), first);
}

TEST_P(EveryProgram, FramesAndSamplesAfterALoadMatchTheSavedRun) {
    run(*core, 10, 313);
    core->set_pad_bits(0, 0x0080, true);  // A: the demo beeps
    const Bytes saved = save(*core);
    std::vector<std::int16_t> discard;
    core->apu.drain_audio(discard);

    auto other = machine_for(rom);
    run(*other, 3);  // somewhere else entirely before the load
    ASSERT_EQ(load_error(*other, saved), "");
    for (int frame = 0; frame < 12; ++frame) {
        if (frame == 6) {
            core->set_pad_bits(0, 0x0080, false);
            other->set_pad_bits(0, 0x0080, false);
        }
        core->run_frame();
        other->run_frame();
        ASSERT_EQ(core->ppu->framebuffer, other->ppu->framebuffer) << "frame " << frame;
        std::vector<std::int16_t> a, b;
        core->apu.drain_audio(a);
        other->apu.drain_audio(b);
        ASSERT_EQ(a, b) << "frame " << frame;
    }
    EXPECT_EQ(state::write_payload(*core), state::write_payload(*other));
}

TEST_P(EveryProgram, TheLoadedFrameIsTheSavedThumbnail) {
    run(*core, 8, 100);
    const auto frame = core->ppu->framebuffer;
    const Bytes saved = save(*core);
    auto other = machine_for(rom);
    run(*other, 2);
    ASSERT_EQ(load_error(*other, saved), "");
    EXPECT_EQ(other->ppu->framebuffer, frame);
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryProgram,
                         ::testing::Values(Program{"demo", ZELVO_DEMO_SNES}, Program{"sa1", ZELVO_STATE_ROM_SA1},
                                           Program{"superfx", ZELVO_STATE_ROM_SUPERFX}),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.name); });

// The status program (P read back after pushes, pulls, width changes and interrupts in both
// modes) moved to a new machine through a save and a load, each time at one of its two points
// where V is set and held in P alone (native and emulation mode, addresses published at $0318 and
// $031A): no check fails on the far side.
TEST(StatusProgram, EveryCheckPassesAcrossSavesAndLoads) {
    const Bytes rom = read_file(ZELVO_STATE_ROM_STATUS);
    auto core = machine_for(rom);
    ASSERT_TRUE(core);
    run(*core, 1);
    const auto& first = core->bus.wram;
    const std::uint16_t points[2] = {static_cast<std::uint16_t>(first[0x318] | (first[0x319] << 8)),
                                     static_cast<std::uint16_t>(first[0x31A] | (first[0x31B] << 8))};
    for (int hop = 0; hop < 24; ++hop) {
        const std::uint16_t at = points[hop % 2];
        for (int i = 0; i < 200000 && !(core->cpu.regs.pb == 0 && core->cpu.regs.pc == at); ++i) {
            core->step_instruction();
        }
        ASSERT_EQ(core->cpu.regs.pc, at) << "hop " << hop;
        ASSERT_EQ(core->cpu.regs.p & 0x40, 0x40) << "hop " << hop;
        const Bytes bytes = save(*core);
        auto next = machine_for(rom);
        ASSERT_TRUE(next);
        ASSERT_EQ(load_error(*next, bytes), "") << "hop " << hop;
        core = std::move(next);
        core->step_instruction();
    }
    run(*core, 1);
    const auto& w = core->bus.wram;
    EXPECT_EQ(w[0x300], 0) << "check $" << std::hex << int(w[0x301]) << " read P = $" << int(w[0x302]);
    EXPECT_GT(w[0x304] | (w[0x305] << 8), 10);
    EXPECT_EQ(w[0x310], 0);
}

TEST(CoprocessorStates, TheCoprocessorsAreRunningWhenSaved) {
    auto sa1_core = machine_for(read_file(ZELVO_STATE_ROM_SA1));
    ASSERT_TRUE(sa1_core);
    run(*sa1_core, 3, 50);
    EXPECT_EQ(sa1_core->sa1.ccnt & 0x20, 0) << "the SA-1 is out of reset";
    EXPECT_NE(sa1_core->sa1.iram[0] | sa1_core->sa1.iram[1], 0) << "the SA-1 counts";
    EXPECT_NE(sa1_core->sa1.arithmetic.mr, 0u);

    auto gsu_core = machine_for(read_file(ZELVO_STATE_ROM_SUPERFX));
    ASSERT_TRUE(gsu_core);
    run(*gsu_core, 3, 50);
    EXPECT_TRUE(gsu_core->superfx.go());
    EXPECT_NE(gsu_core->superfx.r[2], 0);
    // The slice flag and the pending slice event agree after a load.
    const Bytes saved = save(*gsu_core);
    auto other = machine_for(read_file(ZELVO_STATE_ROM_SUPERFX));
    ASSERT_EQ(load_error(*other, saved), "");
    EXPECT_EQ(other->superfx.slice_scheduled, other->scheduler.is_pending(scheduler::SnesEventKind::SuperFxSlice));
    EXPECT_EQ(other->superfx.r, gsu_core->superfx.r);
}

// A demo state, the bytes of a donor machine that loaded it and then had one field damaged, and
// the machine under test that must refuse the damaged state and carry on unchanged.
class Refused : public ::testing::Test {
protected:
    void SetUp() override {
        rom = read_file(ZELVO_DEMO_SNES);
        ASSERT_FALSE(rom.empty());
        core = machine_for(rom);
        ASSERT_TRUE(core);
        run(*core, 12, 200);
        good = save(*core);
        before = state::write_payload(*core);
    }
    // A machine holding the good state, to damage before it saves.
    std::unique_ptr<SnesMachine> donor() {
        auto d = machine_for(rom);
        EXPECT_EQ(load_error(*d, good), "");
        return d;
    }
    void expect_refused(const Bytes& bad, const std::string& text) {
        EXPECT_EQ(load_error(*core, bad), text);
        EXPECT_EQ(state::write_payload(*core), before) << "the running machine changed";
        // And it still runs as the control does.
        auto control = donor();
        core->run_frame();
        control->run_frame();
        EXPECT_EQ(state::write_payload(*core), state::write_payload(*control));
        // Back to the saved point for the next case of the same test.
        ASSERT_EQ(load_error(*core, good), "");
        ASSERT_EQ(state::write_payload(*core), before);
    }

    Bytes rom;
    std::unique_ptr<SnesMachine> core;
    Bytes good;
    Bytes before;
};

std::string decoding(std::string_view why) { return fmt::format("Corrupt savestate: decoding state: {}", why); }

TEST_F(Refused, CutInsideWorkRam) {
    Bytes payload = payload_of(good);
    Bytes section1;
    state::Writer w(section1);
    state::write_registers(w, core->cpu.regs);
    payload.resize(section1.size() + 60000);
    expect_refused(with_payload(good, payload), decoding(state::message::end_of_buffer));
}

TEST_F(Refused, EmulationByteTwo) {
    Bytes payload = payload_of(good);
    Bytes section1;
    state::Writer w(section1);
    state::write_registers(w, core->cpu.regs);
    payload[section1.size() - 2] = 2;  // the flag before the one-byte run state
    expect_refused(with_payload(good, payload), decoding(state::message::bad_bool));
}

TEST_F(Refused, CoprocessorEight) {
    auto d = donor();
    d->bus.cartridge.coprocessor.kind = 8;
    expect_refused(save(*d), decoding(state::message::bad_value));
}

TEST_F(Refused, EventKindThirteen) {
    auto d = donor();
    d->scheduler.schedule_once(static_cast<scheduler::SnesEventKind>(13), 1ull << 40);
    expect_refused(save(*d), decoding(state::message::bad_value));
}

TEST_F(Refused, WramPortBeyondSeventeenBits) {
    auto d = donor();
    d->bus.wram_port = 0x20000;
    expect_refused(save(*d), decoding("WRAM port address 0x20000 is beyond 17 bits"));
}

TEST_F(Refused, ZeroEventPeriod) {
    auto d = donor();
    d->scheduler.schedule_periodic(scheduler::SnesEventKind::HvIrqCheck, d->scheduler.now + 100, 0);
    expect_refused(save(*d), decoding("periodic event of kind 6 has period 0"));
}

TEST_F(Refused, VoiceRingPositionFive) {
    auto d = donor();
    d->apu.dsp.voices[3].buffer_pos = 5;
    expect_refused(save(*d), decoding("voice 3 sample ring position 5 is not 0, 4 or 8"));
}

TEST_F(Refused, InterpolationPositionOutOfRange) {
    auto d = donor();
    d->apu.dsp.voices[1].interp_pos = -1;
    expect_refused(save(*d), decoding("voice 1 interpolation position -1 is outside 0-32767"));
}

TEST_F(Refused, MosaicSizeZero) {
    auto d = donor();
    d->ppu->mosaic_size = 0;
    expect_refused(save(*d), decoding("mosaic size 0 is outside 1-16"));
}

TEST_F(Refused, BrightnessAboveFifteen) {
    auto d = donor();
    d->ppu->brightness = 16;
    expect_refused(save(*d), decoding("brightness 16 is above 15"));
}

TEST_F(Refused, ClockPairOfNeitherStandard) {
    auto d = donor();
    d->scheduler.cycles_per_frame = scheduler::pal.cycles_per_frame;  // with the NTSC clock
    expect_refused(save(*d), decoding("master clock 21477270 Hz with 425568 cycles per frame is neither NTSC nor PAL"));
}

TEST_F(Refused, SuperFxRegisterIndexes) {
    auto d = donor();
    d->superfx.src_reg = 16;
    expect_refused(save(*d), decoding("SuperFX source register 16 is above 15"));
    d = donor();
    d->superfx.dst_reg = 200;
    expect_refused(save(*d), decoding("SuperFX destination register 200 is above 15"));
}

TEST_F(Refused, CartridgeFactsOfAnotherImage) {
    auto d = donor();
    d->bus.cartridge.header_offset = 0xFFC0;
    expect_refused(save(*d), decoding("header offset 0xffc0 does not match the cartridge's 0x7fc0"));
    d = donor();
    d->bus.cartridge.rom_mask ^= 1;
    expect_refused(save(*d), decoding("ROM mask does not match the cartridge"));
    d = donor();
    d->bus.cartridge.sram.resize(2048);
    expect_refused(save(*d), decoding("save memory holds 2048 bytes, the cartridge 0"));
    d = donor();
    d->bus.wram.resize(1000);
    expect_refused(save(*d), decoding("work RAM holds 1000 bytes, expected 131072"));
}

TEST_F(Refused, StateOfTheGba) {
    Bytes bad = good;
    bad[6] = 3;  // flags: the GBA
    expect_refused(bad, "Savestate is for a different system");
}

TEST_F(Refused, StateOfAnotherRom) {
    auto sa1_core = machine_for(read_file(ZELVO_STATE_ROM_SA1));
    ASSERT_TRUE(sa1_core);
    expect_refused(save(*sa1_core), "Savestate belongs to a different ROM");
}

TEST_F(Refused, PayloadVersionTwo) {
    auto envelope = savestate::read_envelope(good);
    ASSERT_TRUE(envelope);
    envelope->payload_version = 2;
    expect_refused(*savestate::write_envelope(*envelope), "Core payload version 2, expected 1");
}

TEST_F(Refused, LenientValuesLoadAsTheFormatSays) {
    auto d = donor();
    d->bus.cartridge.map_mode = static_cast<cartridge::MapMode>(4);
    d->ppu->bg_mode = 9;
    const Bytes lenient = save(*d);
    ASSERT_EQ(load_error(*core, lenient), "");
    EXPECT_EQ(core->bus.cartridge.map_mode, cartridge::MapMode::LoRom);
    EXPECT_EQ(core->ppu->bg_mode, 8);
    core->run_frame();  // mode 8 draws sprites and backdrop only
}

// Offset in the demo's payload of the map-mode byte and of the coprocessor index, found by writing
// what comes before them.
struct MapFieldOffsets {
    std::size_t map_mode;
    std::size_t coprocessor;
};

MapFieldOffsets map_field_offsets(const SnesMachine& core) {
    const auto& cart = core.bus.cartridge;
    Bytes before;
    state::Writer w(before);
    state::write_registers(w, core.cpu.regs);
    w.byte_sequence(cart.sram);
    w.u64(cart.header_offset);
    w.present();
    const std::size_t map_mode = before.size();
    w.byte(static_cast<std::uint8_t>(cart.map_mode));
    const auto optional_mask = [&](bool present, std::uint64_t mask) {
        if (!present) return w.absent();
        w.present();
        w.u64(mask);
    };
    optional_mask(cart.rom_is_power_of_two, cart.rom_mask);
    optional_mask(cart.sram_is_power_of_two, cart.sram_mask);
    return {map_mode, before.size()};
}

// One changed byte must not rewire a LoROM game as another board: the map and the register window
// belong to the cartridge, and a reset would keep them.
TEST_F(Refused, MapModeOrCoprocessorOfAnotherBoard) {
    ASSERT_EQ(core->bus.cartridge.map_mode, cartridge::MapMode::LoRom);
    ASSERT_EQ(core->bus.cartridge.coprocessor, cartridge::Coprocessor{});
    const Bytes payload = payload_of(good);
    const MapFieldOffsets at = map_field_offsets(*core);
    ASSERT_EQ(payload[at.map_mode], 0);
    ASSERT_EQ(payload[at.coprocessor], 0);
    struct Case {
        std::size_t offset;
        std::uint8_t value;
        std::string why;
    };
    const Case cases[] = {
        {at.map_mode, 1, "map mode HiROM does not match the cartridge's LoROM"},
        {at.map_mode, 3, "map mode SA-1 does not match the cartridge's LoROM"},
        {at.coprocessor, cartridge::Coprocessor::sa1, "coprocessor 4 does not match the cartridge's 0"},
        {at.coprocessor, cartridge::Coprocessor::superfx, "coprocessor 2 does not match the cartridge's 0"},
    };
    for (const Case& c : cases) {
        Bytes bad = payload;
        bad[c.offset] = c.value;
        expect_refused(with_payload(good, bad), decoding(c.why));
        core->power_on();  // the console's reset
        EXPECT_EQ(core->bus.cartridge.map_mode, cartridge::MapMode::LoRom) << c.why;
        EXPECT_EQ(core->bus.cartridge.coprocessor, cartridge::Coprocessor{}) << c.why;
        ASSERT_EQ(load_error(*core, good), "");
    }
}

// Every other map kind and coprocessor is refused as well, the chip nibble of kind 7 included.
TEST_F(Refused, EveryOtherMapKindAndCoprocessor) {
    auto d = donor();
    const auto own_mode = d->bus.cartridge.map_mode;
    const auto own_chip = d->bus.cartridge.coprocessor;
    for (const std::uint8_t mode : {0, 1, 2, 3, 5, 10}) {
        for (std::uint8_t chip = 0; chip < 8; ++chip) {
            d->bus.cartridge.map_mode = static_cast<cartridge::MapMode>(mode);
            d->bus.cartridge.coprocessor = {chip, static_cast<std::uint8_t>(chip == 7 ? 0x0E : 0)};
            const Bytes state = save(*d);
            const bool own = mode == 0 && chip == 0;
            EXPECT_EQ(load_error(*core, state).empty(), own) << int(mode) << " " << int(chip);
            EXPECT_EQ(state::write_payload(*core), own ? payload_of(state) : before) << int(mode) << " " << int(chip);
        }
    }
    d->bus.cartridge.map_mode = own_mode;
    d->bus.cartridge.coprocessor = {cartridge::Coprocessor::other, 0x0E};
    EXPECT_EQ(load_error(*core, save(*d)), decoding("coprocessor 7 (chip 0xe) does not match the cartridge's 0"));
    d->bus.cartridge.coprocessor = own_chip;
    EXPECT_EQ(load_error(*core, save(*d)), "");
}

TEST_F(Refused, BytesAfterTheLastSectionAreIgnored) {
    Bytes payload = payload_of(good);
    payload.insert(payload.end(), {1, 2, 3, 4});
    auto other = machine_for(rom);
    ASSERT_EQ(load_error(*other, with_payload(good, payload)), "");
    EXPECT_EQ(save(*other), good);
}

TEST_F(Refused, AnEmptyEventListLoadsAndRuns) {
    auto d = donor();
    d->scheduler.restore_events({});
    const Bytes empty = save(*d);
    auto other = machine_for(rom);
    ASSERT_EQ(load_error(*other, empty), "");
    EXPECT_TRUE(other->scheduler.events().empty());
    for (int i = 0; i < 100; ++i) other->step_instruction();
}

// Random flips and truncations of a real state: a load either succeeds or leaves the machine as it
// was; nothing crashes or hangs.
TEST_F(Refused, DamagedCopiesNeverHarmTheRunningMachine) {
    std::mt19937 rng(1234);
    const Bytes payload = payload_of(good);
    const auto offset = static_cast<std::size_t>(good.size() - payload.size());
    int refused = 0;
    for (int i = 0; i < 2500; ++i) {
        Bytes bad = good;
        const int kind = static_cast<int>(rng() % 4);
        if (kind == 0) {
            bad.resize(rng() % bad.size());
        } else if (kind == 1) {
            // A cut payload with a consistent envelope.
            const std::size_t n = rng() % payload.size();
            bad = with_payload(good, std::span(payload).first(n));
        } else {
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                // Mostly in the payload, whose small fields sit outside the big memories.
                const std::size_t at = (rng() % 8 == 0) ? rng() % bad.size() : offset + rng() % payload.size();
                bad[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
        }
        const auto result = state::read_state(*core, bad);
        if (!result) {
            ++refused;
            ASSERT_EQ(state::write_payload(*core), before) << "case " << i;
        } else {
            for (int s = 0; s < 50; ++s) core->step_instruction();
            ASSERT_EQ(load_error(*core, good), "");
            ASSERT_EQ(state::write_payload(*core), before);
        }
    }
    EXPECT_GT(refused, 1000);
}

}  // namespace
