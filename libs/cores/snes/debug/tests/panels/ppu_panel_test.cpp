// The PPU panel against hand-written dumps: mode runs cut from the line records, the "BG1 / M7"
// layer and the depths gathered over the frame.

#include <gtest/gtest.h>

#include "panel_dump.hpp"

namespace {

using namespace zelvo;
using snes::debug::test::dump;
using snes::debug::test::make_core;
using snes::ppu::WindowSnapshot;

// Records for lines first+1 to last+1 (inclusive) of a frame.
void fill(std::vector<WindowSnapshot>& lines, std::size_t first, std::size_t last, std::uint8_t mode,
          std::uint8_t extbg = 0) {
    // Grows the vector when needed and does not shrink it, so successive calls can lay down
    // adjoining ranges without losing earlier ones.
    if (lines.size() <= last) lines.resize(last + 1);
    // Index k stands for screen line k + 1: 0 to 159 appears in the panel as "y1-160".
    for (std::size_t k = first; k <= last; ++k) {
        lines[k].bg_mode = mode;
        lines[k].extbg = extbg;
    }
}

// With no line records the panel falls back on the register value, mode 2, which gives BG1 and BG2
// 4bpp and leaves the other two unused. No "Bitmap" rows appear, and each group's summary repeats
// its tileset address.
TEST(PpuPanel, BeforeTheFirstLineTheCurrentModeAnswers) {
    auto core = make_core();
    ASSERT_NE(core, nullptr);
    auto& p = *core->machine().ppu;
    ASSERT_TRUE(p.row_snapshots.empty());
    p.bg_mode = 2;
    p.bg[0] = {.char_base = 0x2000, .map_base = 0x5800, .large_tiles = true};
    p.bg[1] = {.char_base = 0x3000, .map_base = 0x5C00};
    const std::string expected = R"dump(section
  field "BG mode" "Mode 2"
  field "BG3 priority" "normal"
  group ppu-bg1 "BG1" "$2000"
    field "Tileset" "$2000"
    field "Tilemap" "$5800"
    field "Tile size" "16x16"
    field "Depth" "4bpp"
  group ppu-bg2 "BG2" "$3000"
    field "Tileset" "$3000"
    field "Tilemap" "$5C00"
    field "Tile size" "8x8"
    field "Depth" "4bpp"
  group ppu-bg3 "BG3" "$0000"
    field "Tileset" "$0000"
    field "Tilemap" "$0000"
    field "Tile size" "8x8"
    field "Depth" "unused"
  group ppu-bg4 "BG4" "$0000"
    field "Tileset" "$0000"
    field "Tilemap" "$0000"
    field "Tile size" "8x8"
    field "Depth" "unused"
)dump";
    EXPECT_EQ(dump(core->structured_panel("ppu", std::nullopt)), expected);
}

TEST(PpuPanel, ModeOneAboveModeSeven) {
    auto core = make_core();
    auto& p = *core->machine().ppu;
    fill(p.frame_snapshots, 0, 159, 1);
    fill(p.frame_snapshots, 160, 223, 7);
    fill(p.row_snapshots, 0, 100, 3);  // the frame in progress does not count once one has completed
    p.bg_mode = 1;
    p.bg3_priority = true;
    // These values do not reach the dump. Once mode 7 occurs in the frame, the BG1 group shows the
    // fixed mode 7 layout: both addresses $0000 and 8x8 tiles. The depth still lists both modes,
    // 4bpp from mode 1 and 8bpp from mode 7.
    p.bg[0] = {.char_base = 0x4000, .map_base = 0x7000, .large_tiles = true};
    p.bg[1] = {.char_base = 0x1000, .map_base = 0x6000};
    p.bg[2] = {.char_base = 0x0800, .map_base = 0x6400};
    const std::string expected = R"dump(section
  field "BG mode" "Mode 1 + Mode 7"
  field "BG3 priority" "high"
  field "Bitmap" "Mode 1 y1-160"
  field "" "Mode 7 y161-224"
  group ppu-bg1 "BG1 / M7" "$0000"
    field "Tileset" "$0000"
    field "Tilemap" "$0000"
    field "Tile size" "8x8"
    field "Depth" "4bpp / 8bpp"
  group ppu-bg2 "BG2" "$1000"
    field "Tileset" "$1000"
    field "Tilemap" "$6000"
    field "Tile size" "8x8"
    field "Depth" "4bpp"
  group ppu-bg3 "BG3" "$0800"
    field "Tileset" "$0800"
    field "Tilemap" "$6400"
    field "Tile size" "8x8"
    field "Depth" "2bpp"
  group ppu-bg4 "BG4" "$0000"
    field "Tileset" "$0000"
    field "Tilemap" "$0000"
    field "Tile size" "8x8"
    field "Depth" "unused"
)dump";
    EXPECT_EQ(dump(core->structured_panel("ppu", std::nullopt)), expected);
    // The layer label has to agree with the group title in the panel, so it is checked against the
    // same records.
    EXPECT_EQ(core->layer_label(0), "BG1 / M7");
    EXPECT_EQ(core->layer_label(1), "BG2");
}

// Eight runs: an EXTBG change cuts a run even where the text stays, mode 8 reads "Invalid" and
// gives no depth, and mode 7 with EXTBG gives BG2 none.
TEST(PpuPanel, EightRunsShowSixAndACount) {
    // The mode line and the run rows count differently. The mode line lists each text once in
    // order of first appearance, so the second mode 0 run adds nothing and seven names remain. The
    // rows list runs, six of them, and fold the last two into "+ 2 more".
    auto core = make_core();
    auto& p = *core->machine().ppu;
    auto& lines = p.frame_snapshots;
    fill(lines, 0, 9, 0);
    fill(lines, 10, 19, 1);
    // This run reads "Mode 0" like the first one, because EXTBG changes the text of mode 7 alone.
    fill(lines, 20, 29, 0, 1);
    fill(lines, 30, 39, 3);
    fill(lines, 40, 49, 8);
    fill(lines, 50, 59, 7, 1);
    fill(lines, 60, 69, 7);
    // Mode 5 is one of the two runs folded away, yet it still counts for the mode line and the
    // depths. Depths are merged over all runs and sorted: BG2 gets 2bpp from modes 0 and 5 and
    // 4bpp from modes 1 and 3.
    fill(lines, 70, 79, 5);
    const std::string expected = R"dump(section
  field "BG mode" "Mode 0 + Mode 1 + Mode 3 + Invalid + Mode 7 EXTBG + Mode 7 + Mode 5"
  field "BG3 priority" "normal"
  field "Bitmap" "Mode 0 y1-10"
  field "" "Mode 1 y11-20"
  field "" "Mode 0 y21-30"
  field "" "Mode 3 y31-40"
  field "" "Invalid y41-50"
  field "" "Mode 7 EXTBG y51-60"
  field "" "+ 2 more"
  group ppu-bg1 "BG1 / M7" "$0000"
    field "Tileset" "$0000"
    field "Tilemap" "$0000"
    field "Tile size" "8x8"
    field "Depth" "2bpp / 4bpp / 8bpp"
  group ppu-bg2 "BG2" "$0000"
    field "Tileset" "$0000"
    field "Tilemap" "$0000"
    field "Tile size" "8x8"
    field "Depth" "2bpp / 4bpp"
  group ppu-bg3 "BG3" "$0000"
    field "Tileset" "$0000"
    field "Tilemap" "$0000"
    field "Tile size" "8x8"
    field "Depth" "2bpp"
  group ppu-bg4 "BG4" "$0000"
    field "Tileset" "$0000"
    field "Tilemap" "$0000"
    field "Tile size" "8x8"
    field "Depth" "2bpp"
)dump";
    EXPECT_EQ(dump(core->structured_panel("ppu", std::nullopt)), expected);
}

// Without records the text comes from the current registers. EXTBG is set with mode 1 as well, to
// show that it matters in mode 7 only, and mode 8 reads "Invalid" and keeps the plain BG1 label.
TEST(PpuPanel, ModeTextsWithoutLineRecords) {
    const struct {
        std::uint8_t mode;
        bool extbg;
        const char* text;
        const char* bg1;
    } cases[] = {
        {7, true, "Mode 7 EXTBG", "BG1 / M7"},
        {7, false, "Mode 7", "BG1 / M7"},
        {1, true, "Mode 1", "BG1"},
        {8, false, "Invalid", "BG1"},
    };
    for (const auto& c : cases) {
        auto core = make_core();
        auto& p = *core->machine().ppu;
        p.bg_mode = c.mode;
        p.extbg = c.extbg;
        const auto content = core->structured_panel("ppu", std::nullopt);
        // With no run rows the order is fixed: entry 0 is the mode, 1 the BG3 priority and 2 the
        // BG1 group. Run rows would push the groups further down.
        const auto& entries = content.sections.at(0).entries;
        EXPECT_EQ(std::get<FieldRow>(entries.at(0).value).value, c.text);
        EXPECT_EQ(std::get<models::debugger::entry::Group>(entries.at(2).value).label, c.bg1);
        EXPECT_EQ(core->layer_label(0), c.bg1);
    }
}

// The line records the machine itself writes: a frame drawn in mode 1 throughout is one run, so
// no run rows appear.
TEST(PpuPanel, OneFrameDrawnInOneMode) {
    auto core = make_core();
    auto& m = core->machine();
    // Written before the frame starts, so all its lines are recorded in mode 1. 0x09 is mode 1 in
    // the low bits plus 0x08 for the priority.
    ASSERT_TRUE(m.ppu->write(0x2105, 0x09, m.ppu_context()));  // BGMODE: mode 1, BG3 priority
    core->run_frame();
    ASSERT_EQ(m.ppu->frame_snapshots.size(), 224u);
    const std::string text = dump(core->structured_panel("ppu", std::nullopt));
    // The search text spans three neighbouring lines. A "Bitmap" row would stand between the
    // priority and the BG1 group and break the match.
    EXPECT_NE(text.find("field \"BG mode\" \"Mode 1\"\n  field \"BG3 priority\" \"high\"\n  group ppu-bg1 \"BG1\""),
              std::string::npos)
        << text;
    // Depth is the last row of a group, so matching it together with the BG4 line proves that the
    // 2bpp belongs to BG3.
    EXPECT_NE(text.find("field \"Depth\" \"2bpp\"\n  group ppu-bg4 \"BG4\""), std::string::npos) << text;
}

}  // namespace
