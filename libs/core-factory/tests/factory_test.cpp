#include "zelvo/core-factory/factory.hpp"

#include <gtest/gtest.h>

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

}  // namespace
