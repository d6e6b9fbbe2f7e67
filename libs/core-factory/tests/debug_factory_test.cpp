/*
 * Tests the debugger's factory on the two demo images, on bytes it must refuse and on a handmade
 * SNES header. The accepted images are checked through the DebugCore interface alone, and the
 * refusals by their exact message texts. The last test covers the step that comes before the
 * factory, choosing the system from a file name.
 */
#include "zelvo/core-factory/debug_factory.hpp"
#include "zelvo/core-factory/factory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>

#include "zelvo/core-factory/rom_file.hpp"

namespace {

using namespace zelvo;

// A demo file that cannot be read makes value() throw, which fails the calling test at once.
std::vector<std::uint8_t> demo(const char* path) { return core_factory::read_rom_limited(path).value(); }

TEST(CoreForRom, BuildsBothDemoImagesAsDebugCores) {
    auto snes = core_factory::core_for_rom(System::Snes, demo(ZELVO_DEMO_SNES), "demo.sfc");
    ASSERT_TRUE(snes) << snes.error().message();
    DebugCore& s = **snes;
    ASSERT_TRUE(s.cartridge_info().has_value());
    EXPECT_EQ(s.cartridge_info()->system, System::Snes);
    EXPECT_EQ(s.system_info().rom_name, "demo.sfc");
    EXPECT_EQ(s.system_info().name, "SNES");
    // Asserted, not expected, because the next line indexes the first processor.
    ASSERT_FALSE(s.processors().empty());
    EXPECT_EQ(s.processors()[0].id, "cpu.65c816");
    EXPECT_EQ(s.cartridge_panel().title, s.cartridge_info()->title);
    EXPECT_EQ(s.cartridge_panel().cover, nullptr);
    EXPECT_TRUE(s.manifest().validate().has_value());
    // With no breakpoints given, nothing can stop the run early, so it must report Completed.
    EXPECT_EQ(s.run_until_break({}), StopReason::Completed);

    auto gba = core_factory::core_for_rom(System::Gba, demo(ZELVO_DEMO_GBA), "demo.gba");
    ASSERT_TRUE(gba) << gba.error().message();
    DebugCore& g = **gba;
    EXPECT_EQ(g.cartridge_info()->system, System::Gba);
    EXPECT_EQ(g.system_info().rom_name, "demo.gba");
    ASSERT_EQ(g.processors().size(), 1u);
    EXPECT_EQ(g.processors()[0].id, "gba.arm7tdmi");
    EXPECT_EQ(g.run_until_break({}), StopReason::Completed);
}

TEST(CoreForRom, RefusesAnSnesImageWithoutAHeader) {
    // 0x7FDF bytes hold no complete header candidate.
    auto bad = core_factory::core_for_rom(System::Snes, std::vector<std::uint8_t>(0x7FDF, 0), "bad.sfc");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Invalid SNES cartridge: Invalid ROM header");
}

TEST(CoreForRom, RefusesAGbaImageShorterThanItsHeader) {
    // An empty file or a short text renamed ".gba"; anything header-sized loads.
    for (const std::size_t size : {std::size_t{0}, std::size_t{9}, core_factory::gba_header_end - 1}) {
        // The filler 0x41 is the letter A, so the bytes look like a short text; the largest size
        // tried is 191, one below the limit.
        auto bad = core_factory::core_for_rom(System::Gba, std::vector<std::uint8_t>(size, 0x41), "short.gba");
        ASSERT_FALSE(bad) << size;
        EXPECT_EQ(bad.error().message(),
                  fmt::format("Cannot load GBA cartridge: GBA ROM too short for a cartridge header ({} bytes)", size));
    }
    // At 192 bytes the image loads although every header field is zero: length is the only
    // condition.
    EXPECT_TRUE(core_factory::core_for_rom(System::Gba, std::vector<std::uint8_t>(core_factory::gba_header_end, 0),
                                           "header.gba"));
}

TEST(CoreForRom, SnesTagsAreMapModeStandardAndSize) {
    auto image = [](std::uint8_t region) {
        std::vector<std::uint8_t> rom(0x100000, 0);
        // A LoROM header sits at 0x7FC0, and its first 21 bytes are the title, blank here.
        std::uint8_t* h = rom.data() + 0x7FC0;
        std::memset(h, ' ', 21);
        // Map mode 0x20 is what yields the LoROM tag. The header's ROM size byte at 0x17 stays 0,
        // so the expected "1 MB" comes from the image's 0x100000 bytes.
        h[0x15] = 0x20;
        h[0x19] = region;
        // Complement 0x1234 and checksum 0xEDCB, low bytes first, add up to 0xFFFF as a header's
        // pair must. Neither is computed from the image's bytes.
        h[0x1C] = 0x34;
        h[0x1D] = 0x12;
        h[0x1E] = 0xCB;
        h[0x1F] = 0xED;
        return rom;
    };
    auto tags = [&](std::uint8_t region) {
        std::vector<std::string> out;
        for (const auto& t :
             core_factory::core_for_rom(System::Snes, image(region), "t.sfc").value()->system_info().tags)
            out.push_back(t.str());
        return out;
    };
    EXPECT_EQ(tags(1), (std::vector<std::string>{"LoROM", "NTSC", "1 MB"}));  // North America
    EXPECT_EQ(tags(2), (std::vector<std::string>{"LoROM", "PAL", "1 MB"}));   // Europe
}

TEST(CoreForRom, DetectionThenFactory) {
    // The upper-case extension shows that letter case does not matter; no ROM bytes are involved.
    const auto system = cores::detect_system("GAME.SFC");
    ASSERT_TRUE(system);
    EXPECT_EQ(*system, System::Snes);
    EXPECT_EQ(cores::detect_system("game.bin").error().message(), "No supported console matches ROM file game.bin");
}

}  // namespace
