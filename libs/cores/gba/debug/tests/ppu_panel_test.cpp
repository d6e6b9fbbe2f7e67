/*
 * Compares the debugger's PPU panel with expected text and with a panel built afresh. The tests
 * write the picture unit's register fields directly, request the panel from the core by its id and
 * turn it into text with dump. One test pins the whole text for a full set of registers, one looks
 * for fragments in bitmap modes and edge cases, and one runs a chain of changes on a single core.
 * The register set of the first is also a step of the last, so editing it affects both.
 */
#include <gtest/gtest.h>

#include "dump.hpp"
#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::gba::debug::testing;

using PpuPanel = VideoFixture;

// Every register the panel shows, set to values that exercise each of its fields.
void set_register_fixture(gba::ppu::GbaPpu& p) {
    p.dispctl = 0xB551;  // mode 1, frame 1, 1D, BG0, BG2, OBJ, WIN0, OBJ window
    p.dispstat = 0x6420;
    p.vcount = 42;
    // Bits 0 and 4 choose BG0 and OBJ as first targets, bits 6 and 7 hold 1 for alpha, and bits 10
    // and 11 choose BG2 and BG3 as second targets.
    p.bldcnt = 0x0C51;
    // A weight has five bits but is capped at 16: the first is 7, the second is 31 and shows as
    // 16/16.
    p.bldalpha = 0x1F07;
    p.bldy = 0x0008;
    // A nibble stores the block size less one, lowest nibble first, so 0, 1, 2, 3 become BG 1 × 2
    // and OBJ 3 × 4.
    p.mosaic = 0x3210;
    // 0x4045 gives BG0 priority 1, tile base 1 (06004000), mosaic and size 1. 0x0F83 puts BG1's
    // map at 15 × 0x800, shown as 06007800. 0xE102 gives BG2 size 3 and wraparound; its bit 7 is
    // clear, and it shows 8bpp because it is affine.
    p.bgcnt = {0x4045, 0x0F83, 0xE102, 0x0000};
    p.hofs = {0x123, 0, 0, 0};
    p.vofs = {0x045, 7, 0, 0};
    // The high byte is the start and the low byte the end: 0xC828 runs from 200 to 40 and wraps.
    // In winv, 0x5050 starts and ends at 80, leaving WIN0 enabled yet empty.
    p.winh = {0xC828, 0x10F0};
    p.winv = {0x5050, 0x00A0};
    // The low byte is WIN0 and the high byte WIN1: 0x15 is BG0, BG2 and OBJ without effects, 0x2A
    // is BG1 and BG3 with them.
    p.winin = 0x2A15;
    p.winout = 0x3F00;
}

TEST_F(PpuPanel, RegisterFixture) {
    set_register_fixture(m.ppu);
    const StructuredContent panel = core->structured_panel("ppu", std::nullopt);
    EXPECT_FALSE(panel.summary);
    for (const auto& s : panel.sections) {
        EXPECT_FALSE(s.tight);
        EXPECT_EQ(s.row_group, 0);
    }
    // Disabled entries such as WIN1 and BG1 still list their values. BG3 is Unavailable because
    // mode 1 has no such layer, and scroll offsets appear for text layers alone.
    EXPECT_EQ(dump(panel), R"(# Display
Background Mode: Mode 1
Frame Select: Frame 1
Forced blank: false
OBJ mapping: 1D
# Enabled layers
flags: BG0+ BG1- BG2+ BG3- OBJ+ WIN0+ WIN1- OBJ window+
# Status
Scanline: 42
VCOUNT Compare: 100
VCOUNT IRQ: true
# Blending
Mode: Alpha blend
First targets: BG0, OBJ
Second targets: BG2, BG3
Alpha (first / second): 7/16 · 16/16
Brightness: 8/16
# Mosaic
BG blocks: 1 × 2 px
BG enables: BG0
OBJ blocks: 3 × 4 px
# Windows
[ppu-window-0] WIN0 | Enabled | on
  Visible layers: BG0, BG2, OBJ
  Color effects: Disabled
  X (end excl.): 200 → 40 (wrap)
  Y (end excl.): 80 → 80 (empty)
[ppu-window-1] WIN1 | Disabled | off
  Visible layers: BG1, BG3
  Color effects: Enabled
  X (end excl.): 16 → 240
  Y (end excl.): 0 → 160
[ppu-window-2] OBJ window | Enabled | on
  Visible layers: BG0, BG1, BG2, BG3, OBJ
  Color effects: Enabled
[ppu-window-3] Outside | Enabled | on
  Visible layers: None
  Color effects: Disabled
# Backgrounds
[bg0] BG0 | Text · 512 × 256 px · prio 1 | on
  Type: Text
  Priority: 1
  Dimensions: 512 × 256 px
  Colors: 4bpp
  Tileset base: 06004000
  Tilemap base: 06000000
  X offset: 291
  Y offset: 69
  flags: Enabled+ Mosaic+
[bg1] BG1 | Text · 256 × 256 px · prio 3 | off
  Type: Text
  Priority: 3
  Dimensions: 256 × 256 px
  Colors: 8bpp
  Tileset base: 06000000
  Tilemap base: 06007800
  X offset: 0
  Y offset: 7
  flags: Enabled- Mosaic-
[bg2] BG2 | Affine · 1024 × 1024 px · prio 2 | on
  Type: Affine
  Priority: 2
  Dimensions: 1024 × 1024 px
  Colors: 8bpp
  Tileset base: 06000000
  Tilemap base: 06000800
  flags: Enabled+ Mosaic- Wraparound+
[bg3] BG3 | Unavailable · N/A · prio 0 | off
  Type: Unavailable
  Priority: 0
  Dimensions: N/A
  Colors: 4bpp
  Tileset base: 06000000
  Tilemap base: 06000000
  flags: Enabled- Mosaic-
)");
}

// Searches the whole dump, so the expected parts end in a newline to keep a longer value from
// passing for a shorter one.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(PpuPanel, BitmapModesAndEdges) {
    auto& p = m.ppu;
    // The two values differ in bit 4, the frame select. Mode 3 has a single frame, so the address
    // stays 06000000 for both.
    for (const std::uint16_t dispctl : {0x0403, 0x0413}) {
        p.dispctl = dispctl;
        const std::string text = dump(core->structured_panel("ppu", std::nullopt));
        EXPECT_TRUE(has(text, "Background Mode: Mode 3\n"));
        EXPECT_TRUE(has(text,
                        "[bg2] BG2 | Bitmap · 240 × 160 px · prio 0 | on\n  Type: Bitmap\n  Priority: 0\n"
                        "  Dimensions: 240 × 160 px\n  Colors: 15-bit direct color\n  Framebuffer: 06000000\n"
                        "  flags: Enabled+ Mosaic-\n"))
            << text;
        EXPECT_TRUE(has(text, "[bg0] BG0 | Unavailable · N/A · prio 0 | off\n"));
        EXPECT_TRUE(has(text, "[bg3] BG3 | Unavailable · N/A · prio 0 | off\n"));
    }
    p.dispctl = 0x0014;
    std::string text = dump(core->structured_panel("ppu", std::nullopt));
    EXPECT_TRUE(has(text, "  Colors: 8bpp\n  Framebuffer: 0600A000\n")) << text;
    p.dispctl = 0x0015;
    text = dump(core->structured_panel("ppu", std::nullopt));
    EXPECT_TRUE(has(text, "  Dimensions: 160 × 128 px\n  Colors: 15-bit direct color\n  Framebuffer: 0600A000\n"));
    for (const std::uint16_t mode : {6, 7}) {
        p.dispctl = mode;
        text = dump(core->structured_panel("ppu", std::nullopt));
        EXPECT_TRUE(has(text, "Background Mode: Unknown\n"));
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(has(text, fmt::format("[bg{}] BG{} | Unavailable · N/A · prio 0 | off\n", k, k)));
    }
    // The twelve target bits are set with mode bits 6 and 7 clear, so the target lists are filled
    // even though no blend mode is chosen.
    p.bldcnt = 0x3F3F;
    p.bldalpha = 0x1F1F;
    p.mosaic = 0;
    text = dump(core->structured_panel("ppu", std::nullopt));
    EXPECT_TRUE(has(text,
                    "First targets: BG0, BG1, BG2, BG3, OBJ, Backdrop\n"
                    "Second targets: BG0, BG1, BG2, BG3, OBJ, Backdrop\n"
                    "Alpha (first / second): 16/16 · 16/16\n"));
    EXPECT_TRUE(has(text, "BG blocks: 1 × 1 px\nBG enables: None\nOBJ blocks: 1 × 1 px\n"));
    p.bldcnt = 0;
    text = dump(core->structured_panel("ppu", std::nullopt));
    EXPECT_TRUE(has(text, "Mode: None\nFirst targets: None\nSecond targets: None\n"));
    // The OBJ window needs the objects on; Outside follows WIN0 or WIN1, else the OBJ window.
    p.dispctl = 0x8000;
    text = dump(core->structured_panel("ppu", std::nullopt));
    EXPECT_TRUE(has(text, "[ppu-window-2] OBJ window | Disabled | off\n"));
    EXPECT_TRUE(has(text, "[ppu-window-3] Outside | Disabled | off\n"));
    // Bit 12 joins bit 15, so the OBJ window now counts and brings Outside with it; 0x4000 below
    // does the same through WIN1, with objects off.
    p.dispctl = 0x9000;
    EXPECT_TRUE(has(dump(core->structured_panel("ppu", std::nullopt)), "[ppu-window-3] Outside | Enabled | on\n"));
    p.dispctl = 0x4000;
    EXPECT_TRUE(has(dump(core->structured_panel("ppu", std::nullopt)), "[ppu-window-3] Outside | Enabled | on\n"));
    EXPECT_TRUE(core->structured_panel("PPU", std::nullopt).empty());
}

// The panel kept between requests follows every register it shows: after each change, alone or several at once,
// the answer equals the panel made afresh.
TEST_F(PpuPanel, KeptSectionsFollowEveryRegister) {
    auto& p = m.ppu;
    struct Change {
        const char* what;
        void (*apply)(gba::ppu::GbaPpu&);
    };
    // Registers are not reset between steps. The step that turns windows on, 0xF100, also returns
    // to mode 0, where BG0 to BG3 are text layers, so the scroll steps after it change values the
    // panel prints.
    const Change changes[] = {
        {"nothing", [](gba::ppu::GbaPpu&) {}},
        {"layers and mapping", [](gba::ppu::GbaPpu& v) { v.dispctl = 0x1F40; }},
        {"mode 1", [](gba::ppu::GbaPpu& v) { v.dispctl = 0x1F41; }},
        {"frame select in mode 4", [](gba::ppu::GbaPpu& v) { v.dispctl = 0x0414; }},
        {"windows on", [](gba::ppu::GbaPpu& v) { v.dispctl = 0xF100; }},
        {"scanline", [](gba::ppu::GbaPpu& v) { v.vcount = 97; }},
        {"VCOUNT compare and IRQ", [](gba::ppu::GbaPpu& v) { v.dispstat = 0x3020; }},
        {"blend mode and targets", [](gba::ppu::GbaPpu& v) { v.bldcnt = 0x0A51; }},
        {"blend weights", [](gba::ppu::GbaPpu& v) { v.bldalpha = 0x0C04; }},
        {"brightness", [](gba::ppu::GbaPpu& v) { v.bldy = 0x0011; }},
        {"mosaic blocks", [](gba::ppu::GbaPpu& v) { v.mosaic = 0x1234; }},
        {"mosaic enable of a layer", [](gba::ppu::GbaPpu& v) { v.bgcnt[2] = 0x0040; }},
        {"layer size and bases", [](gba::ppu::GbaPpu& v) { v.bgcnt[0] = 0xC48D; }},
        {"layer colours and priority", [](gba::ppu::GbaPpu& v) { v.bgcnt[3] = 0x0083; }},
        {"X scroll", [](gba::ppu::GbaPpu& v) { v.hofs[0] = 0x05E; }},
        {"X scroll again", [](gba::ppu::GbaPpu& v) { v.hofs[0] = 0x05F; }},
        {"Y scroll of another layer", [](gba::ppu::GbaPpu& v) { v.vofs[1] = 0x1FF; }},
        {"window edges",
         [](gba::ppu::GbaPpu& v) {
             v.winh = {0x1020, 0x3030};
         }},
        {"window lines",
         [](gba::ppu::GbaPpu& v) {
             v.winv = {0x00A0, 0x2010};
         }},
        {"inside masks", [](gba::ppu::GbaPpu& v) { v.winin = 0x3F21; }},
        {"outside masks", [](gba::ppu::GbaPpu& v) { v.winout = 0x1F3F; }},
        {"every register at once", set_register_fixture},
        {"back to mode 0", [](gba::ppu::GbaPpu& v) { v.dispctl = 0x0100; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply(p);
        // Requested once a step, so the core still has the panel of the step before, and a
        // register it failed to follow would leave old text here.
        const StructuredContent kept = core->structured_panel("ppu", std::nullopt);
        EXPECT_EQ(kept, gba::debug::video::ppu_panel(m));
        EXPECT_EQ(dump(kept), dump(gba::debug::video::ppu_panel(m)));
    }
}

}  // namespace
