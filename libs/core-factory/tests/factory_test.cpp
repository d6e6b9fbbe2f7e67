#include "zelvo/core-factory/factory.hpp"

#include <gtest/gtest.h>

#include "zelvo/common/file_io.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace {

using namespace zelvo;

std::vector<std::uint8_t> demo(const char* path) { return core_factory::read_rom_limited(path).value(); }

TEST(InspectRom, DemoImagesAndTheirIdentities) {
    const auto snes_bytes = demo(ZELVO_DEMO_SNES);
    const auto snes = core_factory::inspect_rom(System::Snes, snes_bytes);
    ASSERT_TRUE(snes) << snes.error().message();
    EXPECT_EQ(snes->title, "ZELVO DEMO           ");
    EXPECT_EQ(snes->identity, RomIdentity::of(snes_bytes));
    EXPECT_EQ(snes->system, System::Snes);

    // A copier header in front changes nothing of the identity.
    std::vector<std::uint8_t> with_copier(512, 0);
    with_copier.insert(with_copier.end(), snes_bytes.begin(), snes_bytes.end());
    EXPECT_EQ(core_factory::inspect_rom(System::Snes, with_copier).value().identity, snes->identity);
    // Core loading recomputes the identity from fresh bytes by the same rule.
    EXPECT_EQ(core_factory::rom_identity(System::Snes, with_copier), snes->identity);
    EXPECT_EQ(core_factory::rom_identity(System::Snes, snes_bytes), snes->identity);

    const auto gba_bytes = demo(ZELVO_DEMO_GBA);
    const auto gba = core_factory::inspect_rom(System::Gba, gba_bytes);
    ASSERT_TRUE(gba) << gba.error().message();
    EXPECT_EQ(gba->title, "ZELVO DEMO");
    EXPECT_EQ(gba->identity, RomIdentity::of(gba_bytes));
    EXPECT_FALSE(gba->video_standard);
    EXPECT_EQ(core_factory::rom_identity(System::Gba, gba_bytes), gba->identity);
}

TEST(InspectRom, RefusalsCarryTheirTexts) {
    const auto empty = core_factory::inspect_rom(System::Snes, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "Invalid SNES cartridge: Invalid ROM header");
    const auto short_gba = core_factory::inspect_rom(System::Gba, std::vector<std::uint8_t>(0xBF, 0));
    ASSERT_FALSE(short_gba);
    EXPECT_EQ(short_gba.error().message(),
              "Cannot load GBA cartridge: GBA ROM too short for a cartridge header (191 bytes)");
    const auto short_core = core_factory::new_core(System::Gba, std::vector<std::uint8_t>(16, 0));
    ASSERT_FALSE(short_core);
    EXPECT_EQ(short_core.error().message(),
              "Cannot load GBA cartridge: GBA ROM too short for a cartridge header (16 bytes)");
    const auto bad_snes = core_factory::new_core(System::Snes, std::vector<std::uint8_t>(0x7FDF, 0));
    ASSERT_FALSE(bad_snes);
    EXPECT_EQ(bad_snes.error().message(), "Invalid SNES cartridge: Invalid ROM header");
}

}  // namespace

namespace {

TEST(NewCore, SnesDemoRunsThroughTheContract) {
    auto core = zelvo::core_factory::new_core(zelvo::System::Snes, demo(ZELVO_DEMO_SNES), "zelvo-demo.sfc");
    ASSERT_TRUE(core) << core.error().message();
    (*core)->run_frame();
    EXPECT_EQ((*core)->frame().width, 256u);
    EXPECT_EQ((*core)->system_info().rom_name, "zelvo-demo.sfc");
    ASSERT_TRUE((*core)->cartridge_info());
    EXPECT_EQ((*core)->cartridge_info()->system, zelvo::System::Snes);
}

}  // namespace

namespace {

TEST(NewCore, GbaDemoRunsThroughTheContract) {
    auto core = zelvo::core_factory::new_core(zelvo::System::Gba, demo(ZELVO_DEMO_GBA), "zelvo-demo.gba");
    ASSERT_TRUE(core) << core.error().message();
    (*core)->run_frame();
    EXPECT_EQ((*core)->frame().width, 240u);
    EXPECT_EQ((*core)->frame().height, 160u);
    EXPECT_EQ((*core)->system_info().rom_name, "zelvo-demo.gba");
    EXPECT_FALSE((*core)->audio_spec());
    EXPECT_EQ((*core)->cartridge_info()->system, zelvo::System::Gba);
}

// The savestate read limit must hold the largest state a core writes, with room to grow: the SNES demo given the
// most save memory a header may ask for (1 MiB), with and without the SA-1 and the SuperFX, and the GBA demo.
TEST(NewCore, TheLargestSavestatesFitTheReadLimitFourTimesOver) {
    struct Case {
        const char* label;
        System system;
        const char* rom;
        std::uint8_t chipset;  // SNES header byte; 0 leaves the image as it is
    };
    const Case cases[] = {
        {"SNES, battery RAM", System::Snes, ZELVO_DEMO_SNES, 0x02},
        {"SNES, SuperFX", System::Snes, ZELVO_DEMO_SNES, 0x15},
        {"SNES, SA-1", System::Snes, ZELVO_DEMO_SNES, 0x35},
        {"GBA", System::Gba, ZELVO_DEMO_GBA, 0},
    };
    for (const Case& c : cases) {
        auto rom = demo(c.rom);
        if (c.chipset != 0) {
            // The LoROM header of the demo image: the map mode at $7FD5, the chipset after it, then the save size
            // as 1 KiB shifted left.
            ASSERT_GE(rom.size(), 0x8000u);
            rom[0x7FD6] = c.chipset;
            rom[0x7FD8] = 0x0A;
            // A SuperFX cartridge gives its RAM size in the expanded header, read when the maker code is $33.
            rom[0x7FDA] = 0x33;
            rom[0x7FBD] = 0x0A;
        }
        auto core = core_factory::new_core(c.system, std::move(rom));
        ASSERT_TRUE(core) << c.label << ": " << core.error().message();
        if (c.chipset != 0) {
            const auto ram = (*core)->save_ram();
            ASSERT_TRUE(ram) << c.label;
            EXPECT_EQ(ram->size(), 1u << 20) << c.label;
        }
        for (int i = 0; i < 2; ++i) (*core)->run_frame();
        const auto state = (*core)->save_state();
        ASSERT_TRUE(state) << c.label << ": " << state.error().message();
        EXPECT_LE(state->size() * 4, file_io::savestate.limit) << c.label << ": " << state->size() << " bytes";
        RecordProperty(c.label, std::to_string(state->size()));
    }
}

}  // namespace
