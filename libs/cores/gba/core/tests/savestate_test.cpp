// Savestates of the whole core: a round trip reproduces the bytes, a state loaded into a newly
// created core runs on frame for frame, and every refused state names its fault and leaves the
// core as it was.

#include <gtest/gtest.h>

#include <functional>

#include "test_roms.hpp"
#include "zelvo/core-api/savestate.hpp"
#include "zelvo/gba/state/state.hpp"

namespace {

using namespace zelvo;
using zelvo::gba::core::GbaCore;
using zelvo::gba::core::testing::core_for;
using zelvo::gba::core::testing::test_rom;

// The service runner waiting for VBlank through the BIOS with interrupts on: it stops making
// progress when IE, IME or the display state is lost.
std::unique_ptr<GbaCore> waiting_core() {
    auto core = core_for("services.gba");
    core->bus.write32(0x0203FFF4, 1);
    core->bus.write32(0x02000000, 200);
    for (std::uint32_t i = 0; i < 200; ++i) core->bus.write32(0x02000004 + 32 * i, 0x05);
    // Something on screen: mode 3 with BG2, and a pattern in the bitmap.
    core->bus.write16(0x04000000, 0x0403);
    for (std::uint32_t i = 0; i < 240 * 160; i += 7) core->bus.write16(0x06000000 + 2 * i, i & 0x7FFF);
    core->bus.write16(0x04000040, 0x1020);  // WIN0H, carried by the state
    return core;
}

std::vector<std::uint8_t> saved(GbaCore& core) {
    auto bytes = core.save_state();
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

TEST(GbaSavestate, SaveLoadSaveIsByteIdentical) {
    auto core = waiting_core();
    for (int i = 0; i < 5; ++i) core->run_frame();
    for (int i = 0; i < 100; ++i) core->step_instruction();  // mid-frame, pipeline full
    const auto first = saved(*core);
    auto fresh = core_for("services.gba");
    ASSERT_TRUE(fresh->load_state(first).has_value());
    EXPECT_EQ(saved(*fresh), first);
}

TEST(GbaSavestate, LoadedIntoANewCoreRunsOnWithTheSameFrames) {
    auto original = waiting_core();
    for (int i = 0; i < 5; ++i) original->run_frame();
    const auto state = saved(*original);

    auto restored = core_for("services.gba");
    ASSERT_TRUE(restored->load_state(state).has_value());
    EXPECT_EQ(restored->ppu.dispctl, 0x0403);
    EXPECT_EQ(restored->ie, 1u);
    EXPECT_EQ(restored->ime, 1u);
    EXPECT_EQ(restored->ppu.winh[0], 0x1020);
    const std::uint32_t waits_before = original->bus.peek32(0x0203FF00);
    for (int frame = 0; frame < 10; ++frame) {
        original->run_frame();
        restored->run_frame();
        ASSERT_EQ(std::vector<std::uint32_t>(original->frame().pixels.begin(), original->frame().pixels.end()),
                  std::vector<std::uint32_t>(restored->frame().pixels.begin(), restored->frame().pixels.end()))
            << "frame " << frame;
    }
    EXPECT_GT(restored->bus.peek32(0x0203FF00), waits_before);
    EXPECT_EQ(saved(*restored), saved(*original));
}

// Re-wraps a payload into an envelope for the test ROM, with another system or ROM when asked.
std::vector<std::uint8_t> wrap(std::span<const std::uint8_t> payload, const GbaCore& core, System system = System::Gba,
                               std::uint32_t crc_change = 0, std::uint16_t version = 2) {
    savestate::SavestateEnvelope e;
    e.system = system;
    e.rom_crc32 = core.cartridge_info()->identity.crc32 ^ crc_change;
    e.rom_size = static_cast<std::uint32_t>(core.gamepak.rom().size());
    e.payload_version = version;
    e.payload = payload;
    return *savestate::write_envelope(e);
}

std::vector<std::uint8_t> payload_of(std::span<const std::uint8_t> state) {
    const auto envelope = savestate::read_envelope(state);
    EXPECT_TRUE(envelope.has_value());
    return {envelope->payload.begin(), envelope->payload.end()};
}

struct CorruptCase {
    const char* name;
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& payload, const GbaCore& core)> make;
    std::string message;
};

std::vector<std::uint8_t> changed(const std::vector<std::uint8_t>& payload, const GbaCore& core,
                                  const std::function<void(gba::state::GbaState&)>& change) {
    auto s = gba::state::decode(payload);
    EXPECT_TRUE(s.has_value());
    change(*s);
    return wrap(gba::state::encode(*s), core);
}

TEST(GbaSavestate, RefusedStatesNameTheirFaultAndChangeNothing) {
    const CorruptCase cases[] = {
        {"cut inside a field", [](const auto& p, const auto& c) { return wrap(std::span(p).first(p.size() - 3), c); },
         "Corrupt savestate: decoding GBA state: Hit the end of buffer, expected more data"},
        {"one trailing byte",
         [](const auto& p, const auto& c) {
             auto longer = p;
             longer.push_back(0);
             return wrap(longer, c);
         },
         "Corrupt savestate: trailing GBA payload bytes"},
        {"fifth varint byte 0x10",
         [](const auto& p, const auto& c) {
             auto bytes = p;
             bytes.resize(bytes.size() - 2);  // the last latch's count (one byte) and flag
             for (const std::uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x10}) bytes.push_back(b);
             bytes.push_back(0);
             return wrap(bytes, c);
         },
         "Corrupt savestate: decoding GBA state: varint too large for a 32-bit unsigned"},
        {"EWRAM 0x3FFFF bytes",
         [](const auto& p, const auto& c) { return changed(p, c, [](auto& s) { s.ewram.resize(0x3FFFF); }); },
         "Corrupt savestate: invalid memory size"},
        {"DISPSTAT 0x0040",
         [](const auto& p, const auto& c) { return changed(p, c, [](auto& s) { s.dispstat = 0x0040; }); },
         "Corrupt savestate: invalid video or keypad state"},
        {"hblank off its grid",
         [](const auto& p, const auto& c) { return changed(p, c, [](auto& s) { s.event_due[0] += 1; }); },
         "Corrupt savestate: invalid scheduler deadline"},
        {"vblank already past",
         [](const auto& p, const auto& c) { return changed(p, c, [](auto& s) { s.cycles = s.event_due[2] + 1; }); },
         "Corrupt savestate: invalid scheduler deadline"},
        {"active latch on a disabled channel",
         [](const auto& p, const auto& c) { return changed(p, c, [](auto& s) { s.dma[2].active = true; }); },
         "Corrupt savestate: invalid DMA latch"},
        {"another system", [](const auto& p, const auto& c) { return wrap(p, c, System::Snes); },
         "Savestate is for a different system"},
        {"another ROM", [](const auto& p, const auto& c) { return wrap(p, c, System::Gba, 1); },
         "Savestate belongs to a different ROM"},
        {"another payload version", [](const auto& p, const auto& c) { return wrap(p, c, System::Gba, 0, 3); },
         "Core payload version 3, expected 2"},
        {"oversized payload",
         [](const auto&, const auto& c) { return wrap(std::vector<std::uint8_t>(0x100001, 0), c); },
         "Corrupt savestate: oversized GBA payload"},
        {"not a savestate", [](const auto&, const auto&) { return std::vector<std::uint8_t>(40, 7); },
         "Not a Zelvo savestate"},
    };

    auto core = waiting_core();
    for (int i = 0; i < 3; ++i) core->run_frame();
    const auto good = saved(*core);
    const auto payload = payload_of(good);
    // A payload of exactly the limit passes the size check (and fails later, on its content).
    const auto at_limit = core->load_state(wrap(std::vector<std::uint8_t>(0x100000, 0), *core));
    ASSERT_FALSE(at_limit.has_value());
    EXPECT_NE(at_limit.error().message(), "Corrupt savestate: oversized GBA payload");

    for (const CorruptCase& c : cases) {
        const auto bytes = c.make(payload, *core);
        const auto result = core->load_state(bytes);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
        EXPECT_EQ(saved(*core), good) << c.name << " changed the core";
    }
    // And the core runs on.
    const std::uint32_t waits = core->bus.peek32(0x0203FF00);
    core->run_frame();
    core->run_frame();
    EXPECT_GT(core->bus.peek32(0x0203FF00), waits);
}

TEST(GbaSavestate, StateOfAnotherRomOfTheSameSizeIsRefused) {
    auto core = core_for("idle.gba");
    auto rom = test_rom("idle.gba");
    rom[0xA0] ^= 1;  // another title, same size
    auto other = GbaCore::create(std::move(rom), SharedString("other"));
    const auto state = saved(*other);
    const auto result = core->load_state(state);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Savestate belongs to a different ROM");
}

// Save, load into a newly created core, save again: the same bytes, at several moments of each of
// our ROMs (power-on, each of the first instructions with the pipeline filling, whole frames and a
// point inside a frame).
struct RomCase {
    const char* name;
    std::vector<std::uint8_t> (*rom)();
};

std::vector<std::uint8_t> demo_rom() {
    const std::string path = ZELVO_DEMO_GBA;
    return path.empty() ? std::vector<std::uint8_t>{} : zelvo::gba::core::testing::read_file(path);
}

class EveryRom : public ::testing::TestWithParam<RomCase> {};

TEST_P(EveryRom, SaveLoadSaveIsByteIdenticalAtEveryPoint) {
    const auto rom = GetParam().rom();
    if (rom.empty()) GTEST_SKIP() << GetParam().name << " is not part of this build";
    auto core = GbaCore::create(rom, SharedString(GetParam().name));
    const auto round_trip = [&](const std::string& point) {
        const auto first = saved(*core);
        auto fresh = GbaCore::create(rom, SharedString(GetParam().name));
        const auto loaded = fresh->load_state(first);
        ASSERT_TRUE(loaded.has_value()) << point << ": " << loaded.error().message();
        EXPECT_EQ(saved(*fresh), first) << point;
    };
    round_trip("power-on");
    for (int i = 1; i <= 12; ++i) {
        core->step_instruction();
        round_trip("instruction " + std::to_string(i));
    }
    for (int i = 0; i < 2; ++i) core->run_frame();
    round_trip("two frames");
    for (int i = 0; i < 37; ++i) core->step_instruction();
    round_trip("inside the third frame");
}

INSTANTIATE_TEST_SUITE_P(Roms, EveryRom,
                         ::testing::Values(RomCase{"services", [] { return test_rom("services.gba"); }},
                                           RomCase{"calls", [] { return test_rom("calls.gba"); }},
                                           RomCase{"idle", [] { return test_rom("idle.gba"); }},
                                           RomCase{"scene", [] { return test_rom("scene.gba"); }},
                                           RomCase{"run_loop", [] { return test_rom("run_loop.gba"); }},
                                           RomCase{"modes", [] { return test_rom("modes.gba"); }},
                                           RomCase{"demo", demo_rom}),
                         [](const auto& p) { return std::string(p.param.name); });

// A program that writes mode bits the processor does not have goes on in its mode, and a quick save
// of that moment loads back.
TEST(GbaSavestate, StateAfterAWriteOfUnusedModeBitsLoads) {
    auto core = core_for("modes.gba");
    while (core->cpu.regs[0] != 1) core->step_instruction();  // msr cpsr_c, #0xC0 has run
    EXPECT_EQ(core->cpu.cpsr, 0xDFu);                         // System, IRQ and FIQ disabled
    const auto state = saved(*core);
    auto fresh = core_for("modes.gba");
    const auto loaded = fresh->load_state(state);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(fresh->cpu.cpsr, 0xDFu);
    fresh->run_frame();
    // The exception return through an SPSR with mode bits 0 stays in Supervisor, FIQ disabled.
    EXPECT_EQ(fresh->bus.peek32(0x02000000), 0x53u);
}

}  // namespace
