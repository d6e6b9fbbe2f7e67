/*
 * Builds the panel layout for a plain, a Super FX and an SA-1 cartridge, turns each into text and
 * compares it with a written listing. Because the whole text is compared, order counts as much as
 * content: a panel that moves, a changed tag or a renumbered enum value fails the test. Each of
 * these three layouts must also pass its own validation. The last two tests leave the cores aside
 * and call the manifest functions directly, one for an edit that reports its error and one for a
 * build that stops the process.
 */
#include "zelvo/snes/debug/manifest.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "image.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace {

using namespace zelvo;
using models::workspace::WorkspaceLayout;
using snes::debug::SnesDebugCore;

using snes::debug::test::make_core;

// One line per workspace ("ws id title icon group"), panel ("id title kind dock live tags
// [placements] ->link") and composition ("pair workspace host companion mode").
std::string dump(const WorkspaceLayout& layout) {
    std::string out;
    // The last column is the badge, with "-" for none, so the cpu line ends in "0 -".
    for (const auto& w : layout.workspaces)
        out += fmt::format("ws {} \"{}\" {} {}\n", w.id.view(), w.title.view(), static_cast<int>(w.icon),
                           w.badge ? w.badge->view() : "-");
    for (const auto& p : layout.panels) {
        // Kind and dock are written as their numbers, so the listings depend on the enums'
        // numbering. The "-" here marks a panel that is not live, not one without tags: mmio has
        // no tags, and its line simply ends after the "-".
        out += fmt::format("{} \"{}\" {} {} {}", p.id.view(), p.title.view(), static_cast<int>(p.kind.id),
                           static_cast<int>(p.dock), p.live ? "live" : "-");
        for (const auto& t : p.tags) out += fmt::format(" {}", t.view());
        // [sound@mmio:2] places the panel in the sound workspace at the anchor mmio, in dock 2.
        // savestates has such a placement and no tags.
        for (const auto& pl : p.placements)
            out += fmt::format(" [{}@{}:{}]", pl.workspace.view(), pl.anchor.view(), static_cast<int>(pl.dock));
        if (p.link) out += fmt::format(" ->{}", p.link->view());
        out += "\n";
    }
    for (const auto& c : layout.compositions)
        out += fmt::format("pair {} {} {} {}\n", c.workspace.view(), c.host.view(), c.companion.view(), c.mode);
    return out;
}

// Written from the layout's description: the standard panels for the main CPU and the SPC700,
// the SNES panels beside their anchors, the sound tags and the savestates placement.
constexpr std::string_view lorom_listing = R"(ws cpu "CPU" 0 -
ws script "Lua" 4 -
ws video "PPU" 1 PPU
ws sound "APU" 2 APU
controls "Controls" 0 0 -
framebuffer "Screen" 9 0 live
dsp_registers "DSP Registers" 15 0 live sound
savestates "Save States" 1 0 - [sound@mmio:2]
breakpoints "Breakpoints" 2 0 - cpu
palette "Palettes" 10 0 - video
cartridge "Cartridge" 3 0 - cpu
cpu.65c816.disasm "65C816 Disassembly" 5 1 - cpu
cpu.65c816.callstack "65C816 Call Stack" 6 1 - cpu
apu.spc700.disasm "SPC700 Disassembly" 5 1 - cpu sound
apu.spc700.callstack "SPC700 Call Stack" 6 1 - cpu sound
tileset "Tileset" 11 1 - video
tilemap "Tilemap" 12 1 - video
sprites "Sprites" 13 1 - video
audio_scope "Output" 18 1 live sound
channel_scopes "Voice Scopes" 17 1 live sound
audio_inspector "Audio Inspector" 15 1 live sound ->dsp_voices
memory "Memory" 7 1 - cpu
cpu.65c816 "65C816" 4 2 - cpu
apu.spc700 "SPC700" 4 2 - cpu sound
ppu "PPU" 15 2 - video
dsp_voices "DSP Voices" 16 2 live sound
mmio "MMIO" 8 2 -
dma "DMA" 15 2 - cpu video
log "Log" 22 3 live cpu sound
script.editor "Script" 19 1 - script
script.builtins "Builtins" 21 2 - script
script.console "Console" 20 3 live script
pair cpu cpu.65c816.disasm cpu.65c816.callstack 1
pair cpu apu.spc700.disasm apu.spc700.callstack 1
pair sound audio_scope audio_inspector 2
pair sound apu.spc700.disasm apu.spc700.callstack 1
pair cpu memory framebuffer 1
pair video tileset tilemap 0
pair video sprites framebuffer 0
)";

// The default header has map mode 0x20 and chipset 0, so the core has only the main CPU and the
// SPC700. googletest evaluates the streamed message only when the check fails, so error() is not
// reached on a valid layout.
TEST(SnesManifest, PlainCartridgeListing) {
    auto core = make_core();
    const auto layout = core->manifest();
    EXPECT_EQ(dump(layout), lorom_listing);
    EXPECT_TRUE(layout.validate().has_value()) << layout.validate().error().message;
}

// Compared with the plain listing, this one has the superfx workspace, five more panels and two
// more pairs. breakpoints, memory and log gain the superfx tag and keep their old ones. With no
// call stack to sit beside it, the GSU disassembly is paired with gsu_cache.
TEST(SnesManifest, SuperFxCartridgeListing) {
    auto core = make_core({.chipset = 0x13});
    const auto layout = core->manifest();
    // The GSU call stack is gone; its registers and listing leave the CPU workspace for the
    // coprocessor's, with the bitmap after the sprites and the GSU state and cache beside mmio and
    // memory.
    constexpr std::string_view expected = R"(ws cpu "CPU" 0 -
ws script "Lua" 4 -
ws video "PPU" 1 PPU
ws sound "APU" 2 APU
ws superfx "Super FX" 3 GSU
controls "Controls" 0 0 -
framebuffer "Screen" 9 0 live
dsp_registers "DSP Registers" 15 0 live sound
savestates "Save States" 1 0 - [sound@mmio:2]
breakpoints "Breakpoints" 2 0 - cpu superfx
palette "Palettes" 10 0 - video
cartridge "Cartridge" 3 0 - cpu
cpu.65c816.disasm "65C816 Disassembly" 5 1 - cpu
cpu.65c816.callstack "65C816 Call Stack" 6 1 - cpu
apu.spc700.disasm "SPC700 Disassembly" 5 1 - cpu sound
apu.spc700.callstack "SPC700 Call Stack" 6 1 - cpu sound
cart.gsu.disasm "GSU Disassembly" 5 1 - superfx
tileset "Tileset" 11 1 - video
tilemap "Tilemap" 12 1 - video
sprites "Sprites" 13 1 - video
bitmap "Bitmap" 14 1 - video superfx
audio_scope "Output" 18 1 live sound
channel_scopes "Voice Scopes" 17 1 live sound
audio_inspector "Audio Inspector" 15 1 live sound ->dsp_voices
memory "Memory" 7 1 - cpu superfx
gsu_cache "Code Cache" 16 1 - superfx
cpu.65c816 "65C816" 4 2 - cpu
apu.spc700 "SPC700" 4 2 - cpu sound
cart.gsu "GSU" 4 2 - superfx
ppu "PPU" 15 2 - video
dsp_voices "DSP Voices" 16 2 live sound
gsu_state "GSU State" 15 2 - superfx
mmio "MMIO" 8 2 -
dma "DMA" 15 2 - cpu video
log "Log" 22 3 live cpu sound superfx
script.editor "Script" 19 1 - script
script.builtins "Builtins" 21 2 - script
script.console "Console" 20 3 live script
pair cpu cpu.65c816.disasm cpu.65c816.callstack 1
pair cpu apu.spc700.disasm apu.spc700.callstack 1
pair sound audio_scope audio_inspector 2
pair sound apu.spc700.disasm apu.spc700.callstack 1
pair cpu memory framebuffer 1
pair video tileset tilemap 0
pair video sprites framebuffer 0
pair superfx cart.gsu.disasm gsu_cache 1
pair superfx memory mmio 1
)";
    EXPECT_EQ(dump(layout), expected);
    EXPECT_TRUE(layout.validate().has_value()) << layout.validate().error().message;
}

// Four panels more than the plain listing: disassembly, call stack, registers and SA-1 state. The
// first three carry the same titles as the main CPU's, so only the cart.sa1 ids tell them apart.
TEST(SnesManifest, Sa1CartridgeListing) {
    // Chipset 0x34 with map mode 0x23 gives the core its third processor, cart.sa1, whose id also
    // starts the ids of its panels.
    auto core = make_core({.map_mode = 0x23, .chipset = 0x34});
    const auto layout = core->manifest();
    // The SA-1 keeps its call stack and moves it with its listing and registers to its workspace;
    // taking the pair out of "cpu" also drops their composition there.
    constexpr std::string_view expected = R"(ws cpu "CPU" 0 -
ws script "Lua" 4 -
ws video "PPU" 1 PPU
ws sound "APU" 2 APU
ws sa1 "SA-1" 3 SA-1
controls "Controls" 0 0 -
framebuffer "Screen" 9 0 live
dsp_registers "DSP Registers" 15 0 live sound
savestates "Save States" 1 0 - [sound@mmio:2]
breakpoints "Breakpoints" 2 0 - cpu sa1
palette "Palettes" 10 0 - video
cartridge "Cartridge" 3 0 - cpu
cpu.65c816.disasm "65C816 Disassembly" 5 1 - cpu
cpu.65c816.callstack "65C816 Call Stack" 6 1 - cpu
apu.spc700.disasm "SPC700 Disassembly" 5 1 - cpu sound
apu.spc700.callstack "SPC700 Call Stack" 6 1 - cpu sound
cart.sa1.disasm "65C816 Disassembly" 5 1 - sa1
cart.sa1.callstack "65C816 Call Stack" 6 1 - sa1
tileset "Tileset" 11 1 - video
tilemap "Tilemap" 12 1 - video
sprites "Sprites" 13 1 - video
audio_scope "Output" 18 1 live sound
channel_scopes "Voice Scopes" 17 1 live sound
audio_inspector "Audio Inspector" 15 1 live sound ->dsp_voices
memory "Memory" 7 1 - cpu sa1
cpu.65c816 "65C816" 4 2 - cpu
apu.spc700 "SPC700" 4 2 - cpu sound
cart.sa1 "65C816" 4 2 - sa1
ppu "PPU" 15 2 - video
dsp_voices "DSP Voices" 16 2 live sound
sa1_state "SA-1 State" 15 2 - sa1
mmio "MMIO" 8 2 -
dma "DMA" 15 2 - cpu video
log "Log" 22 3 live cpu sound sa1
script.editor "Script" 19 1 - script
script.builtins "Builtins" 21 2 - script
script.console "Console" 20 3 live script
pair cpu cpu.65c816.disasm cpu.65c816.callstack 1
pair cpu apu.spc700.disasm apu.spc700.callstack 1
pair sound audio_scope audio_inspector 2
pair sound apu.spc700.disasm apu.spc700.callstack 1
pair cpu memory framebuffer 1
pair video tileset tilemap 0
pair video sprites framebuffer 0
pair sa1 cart.sa1.disasm cart.sa1.callstack 1
pair sa1 memory mmio 1
)";
    EXPECT_EQ(dump(layout), expected);
    EXPECT_TRUE(layout.validate().has_value()) << layout.validate().error().message;
}

// Tagging can be repeated: the second call succeeds too and leaves one tag, not two. The layout
// for an empty processor list already holds mmio, without a tag of its own.
TEST(SnesManifest, TagPanelAddsAWorkspaceOnceAndRefusesAnUnknownPanel) {
    auto layout = models::workspace::standard_layout({});
    ASSERT_TRUE(snes::debug::manifest::tag_panel(layout, "mmio", "sound").has_value());
    ASSERT_TRUE(snes::debug::manifest::tag_panel(layout, "mmio", "sound").has_value());
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(layout.panel("mmio"), nullptr);
    EXPECT_EQ(layout.panel("mmio")->tags, std::vector<SharedString>{"sound"});
    // An unknown id comes back as an error the caller can read. The death test below expects the
    // same wording, after a prefix, when build() meets such an id.
    const auto missing = snes::debug::manifest::tag_panel(layout, "nowhere", "sound");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "unknown panel `nowhere`");
}

// EXPECT_DEATH runs build() in a child process and matches the text as a regular expression
// against its stderr, so the test program itself goes on. The suite name ends in DeathTest, which
// makes googletest run it before the ordinary suites.
TEST(SnesManifestDeathTest, AFailedEditStopsWithTheShippedPanelMessage) {
    // A processor list without the sound CPU lacks the panels the sound workspace tags.
    const std::vector<CpuInfo> main_only{CpuInfo::make("cpu.65c816", "65C816", "bus")};
    EXPECT_DEATH(snes::debug::manifest::build(main_only, 0), "shipped panel id: unknown panel `apu.spc700`");
}

}  // namespace
