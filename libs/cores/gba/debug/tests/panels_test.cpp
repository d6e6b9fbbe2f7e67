/*
 * Checks what the GBA debug core reports about its machine: the workspace layout, the list of
 * memory-mapped registers and the DMA panel. The tests build a core over a blank ROM, write
 * straight into the machine's fields or through its bus, then ask the core again and compare. No
 * frame is run here, so a value shown is either the starting state or something the test wrote.
 * The shared register list and the DMA panel are kept between requests, so those answers are also
 * compared with ones built afresh after a change.
 */
#include <gtest/gtest.h>

#include "dump.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/gba/debug/panels.hpp"

namespace {

using namespace zelvo;
using gba::debug::GbaDebugCore;
using gba::debug::testing::dump;

// The machine is not stepped after construction, so a test starts with registers nobody has
// written; AllZeroChannels depends on that. The returned pointer owns the machine and must outlive
// references taken from core->machine().
std::unique_ptr<GbaDebugCore> panels_core() {
    return std::make_unique<GbaDebugCore>(std::vector<std::uint8_t>(0x400, 0), SharedString("panels.gba"));
}

TEST(GbaManifest, ValidatesWithThePanelsInOrder) {
    auto core = panels_core();
    auto layout = core->manifest();
    EXPECT_EQ(layout.name, "GBA");
    // gtest evaluates the streamed part after the check has failed, so error() is not touched when
    // validation succeeds and there is no error to read.
    ASSERT_TRUE(layout.validate().has_value()) << layout.validate().error().message;
    std::vector<std::string> panels;
    for (const auto& p : layout.panels) panels.push_back(p.id.str());
    EXPECT_EQ(panels, (std::vector<std::string>{"controls",
                                                "framebuffer",
                                                "savestates",
                                                "breakpoints",
                                                "palette",
                                                "cartridge",
                                                "gba.arm7tdmi.disasm",
                                                "gba.arm7tdmi.callstack",
                                                "tileset",
                                                "tilemap",
                                                "sprites",
                                                "memory",
                                                "gba.arm7tdmi",
                                                "ppu",
                                                "mmio",
                                                "dma",
                                                "log",
                                                "script.editor",
                                                "script.builtins",
                                                "script.console"}));
    ASSERT_EQ(layout.workspaces.size(), 3u);
    EXPECT_EQ(
        layout.workspaces[2],
        models::workspace::WorkspaceDecl::with_badge(
            models::workspace::WorkspaceDecl::make("video", "PPU", models::workspace::WorkspaceIcon::Video), "PPU"));
    // Script stands ahead of video until this call, so video moves from index 2 to 1 while cpu
    // keeps its place in front.
    ASSERT_TRUE(layout.move_workspace_last("script").has_value());
    EXPECT_EQ(layout.workspaces[0].id, "cpu");
    EXPECT_EQ(layout.workspaces[1].id, "video");
    EXPECT_EQ(layout.workspaces[2].id, "script");
    using models::workspace::Composition;
    EXPECT_EQ(layout.compositions,
              (std::vector<Composition>{Composition::make("cpu", "gba.arm7tdmi.disasm", "gba.arm7tdmi.callstack", 1),
                                        Composition::make("video", "tileset", "tilemap", 0),
                                        Composition::make("video", "sprites", "framebuffer", 0),
                                        Composition::make("cpu", "memory", "framebuffer", 1)}));
    const auto* screen = layout.panel("framebuffer");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->effective_dock("cpu"), models::workspace::Dock::Main);
    const auto* dma = layout.panel("dma");
    ASSERT_NE(dma, nullptr);
    EXPECT_EQ(dma->tags, (std::vector<SharedString>{SharedString("cpu"), SharedString("video")}));
    EXPECT_TRUE(layout.panel("ppu")->live);
    EXPECT_TRUE(layout.panel("palette")->visible_in("video"));
    EXPECT_FALSE(layout.panel("palette")->visible_in("cpu"));
}

// Returns the first row of that name in group order, or null if there is none. The pointer aims
// into groups, so the list must outlive its use. A temporary list lasts to the end of the full
// expression, which is enough for a check that reads the row at once.
const MmioRow* find_row(const std::vector<MmioGroup>& groups, std::string_view name) {
    for (const auto& g : groups)
        for (const auto& r : g.rows)
            if (r.name == name) return &r;
    return nullptr;
}

// Writes a field as name, bits, equals sign and value, with a star after a flag, as in
// sign[27]=on*. The space after the last field is part of the expected strings.
std::string fields_text(const MmioRow& row) {
    std::string out;
    for (const auto& f : row.fields)
        out += f.name.str() + f.bits.str() + "=" + f.value_text.str() + (f.is_flag ? "* " : " ");
    return out;
}

// Asked every frame, the shared list is the same answer while no register changes; after a change it is the list
// read afresh, and an answer the caller still holds keeps what it showed.
TEST(GbaMmio, SharedListFollowsTheRegistersAndKeepsHeldAnswers) {
    auto core = panels_core();
    auto& m = core->machine();
    const auto first = core->shared_mmio_registers();
    EXPECT_EQ(*first, core->mmio_registers());
    // Compares the pointers, so it asks for the very same object and not merely an equal list.
    EXPECT_EQ(core->shared_mmio_registers(), first);
    std::vector<std::shared_ptr<const std::vector<MmioGroup>>> held{first};
    // A deep copy beside the shared pointer. If the core wrote over a held list, the pointer would
    // show the new contents, and this copy is what gives the change away.
    std::vector<std::vector<MmioGroup>> expected{*first};
    // Changes by several paths, some answers held and some let go, so that both take turns being written over.
    struct Change {
        void (*apply)(gba::core::GbaCore&);
        bool hold;
    };
    // The second entry goes through the bus and the others set fields directly, so a change must
    // be noticed whichever way it arrives. Two of the five answers are held, which with the first
    // makes three lists that must survive to the end.
    const Change changes[] = {
        {[](gba::core::GbaCore& c) { c.ppu.dispctl = 3; }, true},
        {[](gba::core::GbaCore& c) { c.bus.write16(0x04000010, 0x5E); }, false},
        {[](gba::core::GbaCore& c) { c.ppu.winin = 0x0001; }, false},
        {[](gba::core::GbaCore& c) { c.dma.cnt_l[3] = 0xC123; }, true},
        {[](gba::core::GbaCore& c) { c.ppu.dispctl = 7; }, false},
    };
    for (const Change& c : changes) {
        c.apply(m);
        const auto answer = core->shared_mmio_registers();
        // Compared with the last answer held, not the last one returned. The storage of an answer
        // let go may be used again, so its address proves nothing, whereas a held list must not
        // come back as the new answer.
        EXPECT_NE(answer, held.back());
        EXPECT_EQ(*answer, core->mmio_registers());
        EXPECT_EQ(core->shared_mmio_registers(), answer);
        if (c.hold) {
            held.push_back(answer);
            expected.push_back(*answer);
        }
    }
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(*held[i], expected[i]) << i;
}

TEST(GbaMmio, GroupsInAddressOrderWithDecodedFields) {
    auto core = panels_core();
    auto& m = core->machine();
    m.ppu.dispctl = 7;
    m.ppu.bg_ref[0] = 0x08000100;  // BG2X: write-only, shown as stored
    m.ppu.winin = 0x0001;
    m.dma.cnt_l[3] = 0xC123;
    // A snapshot: the later write to dispctl leaves these rows showing 7, and the pointers from
    // find_row stay good because groups is not changed.
    const auto groups = core->mmio_registers();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].name, "PPU");
    EXPECT_EQ(groups[1].name, "DMA");
    EXPECT_EQ(groups[2].name, "Keypad");
    EXPECT_EQ(groups[3].name, "IRQ");
    std::size_t rows = 0;
    for (const auto& g : groups) rows += g.rows.size();
    EXPECT_EQ(rows, 57u);
    // IE, IF, IME by address, though IME was registered first.
    ASSERT_EQ(groups[3].rows.size(), 3u);
    EXPECT_EQ(groups[3].rows[0].name, "IE");
    EXPECT_EQ(groups[3].rows[2].name, "IME");
    EXPECT_EQ(groups[3].rows[2].width, 32);

    const MmioRow* dispctl = find_row(groups, "DISPCTL");
    ASSERT_NE(dispctl, nullptr);
    EXPECT_EQ(dispctl->id, "gba.mmio.04000000");
    EXPECT_EQ(dispctl->address, "04000000");
    EXPECT_EQ(dispctl->value, 7u);
    EXPECT_EQ(dispctl->width, 16);
    EXPECT_EQ(dispctl->fields[0].value_text, "0x7");  // no label for mode 7
    m.ppu.dispctl = 3;
    EXPECT_EQ(find_row(core->mmio_registers(), "DISPCTL")->fields[0].value_text, "Mode3");

    const MmioRow* bg2x = find_row(groups, "BG2X");
    ASSERT_NE(bg2x, nullptr);
    EXPECT_EQ(bg2x->value, 0x08000100u);
    // The low byte of 0x08000100 is the fraction, bits 8 to 26 hold 1, and bit 27 is left to the
    // sign field.
    EXPECT_EQ(fields_text(*bg2x), "fractional[0:7]=0x0 integer[8:26]=0x1 sign[27]=on* ");
    // Two fields overlap on this register: the low 14 bits of 0xC123 give 0x123, the full 16 bits
    // give 0xC123.
    EXPECT_EQ(fields_text(*find_row(groups, "DMA3CNT_L")), "count[0:13]=0x123 count3[0:15]=0xC123 ");
    EXPECT_EQ(fields_text(*find_row(groups, "DISPSTAT")).substr(0, 16), "vblank[0]=off* h");
    EXPECT_EQ(find_row(groups, "DISPSTAT")->fields.back().bits, "[8:15]");

    // Both names of bit 0 are on, every other window field off; fields in bit order.
    const MmioRow* winin = find_row(groups, "WININ");
    ASSERT_NE(winin, nullptr);
    ASSERT_EQ(winin->fields.size(), 24u);
    for (const auto& f : winin->fields) {
        const bool bit0 = f.name == "win0_bg0_enable" || f.name == "outside_bg0_enable";
        EXPECT_EQ(f.value_text, bit0 ? "on" : "off") << f.name.view();
    }
    // Both fields sit on bit 0, so bit order cannot decide between them; this pins the window name
    // ahead of the outside one.
    EXPECT_EQ(winin->fields[0].name, "win0_bg0_enable");
    EXPECT_EQ(winin->fields[1].name, "outside_bg0_enable");
    EXPECT_TRUE(gba::debug::field_rows({}, 0xFFFF).empty());
}

TEST(GbaDmaPanel, AllZeroChannels) {
    auto core = panels_core();
    const StructuredContent panel = core->structured_panel("dma", std::nullopt);
    ASSERT_EQ(panel.sections.size(), 1u);
    ASSERT_EQ(panel.sections[0].entries.size(), 4u);
    for (unsigned j = 0; j < 4; ++j) {
        const auto& g = std::get<models::debugger::entry::Group>(panel.sections[0].entries[j].value);
        // A stored count of zero means the largest transfer: 0x4000 units on channels 0 to 2, and
        // 0x10000 on channel 3, whose count is two bits wider.
        EXPECT_EQ(g.summary.view(),
                  fmt::format("$00000000 -> $00000000  {} x 16-bit  Immediate", j == 3 ? 65536 : 16384));
        EXPECT_FALSE(g.highlight);
    }
    EXPECT_EQ(panel.summary, SharedString("0 enabled"));
    // Panel ids are matched with case, and an unknown id gives an empty panel. The id dma has no
    // content as a table or as channel scopes.
    EXPECT_TRUE(core->structured_panel("DMA", std::nullopt).empty());
    EXPECT_TRUE(core->structured_panel("nothing", std::nullopt).empty());
    EXPECT_TRUE(core->table("dma").empty());
    EXPECT_TRUE(core->channel_scopes("dma").empty());
}

// The panel kept between requests follows every register of every channel: after each write the answer equals
// the panel made afresh, and a channel nobody wrote keeps the group it had.
TEST(GbaDmaPanel, KeptChannelsFollowEveryRegister) {
    auto core = panels_core();
    auto& dma = core->machine().dma;
    // Built from the machine directly and not through the core's kept panel, which makes it the
    // reference.
    const auto fresh = [&] { return dump(gba::debug::dma_panel(core->machine())); };
    ASSERT_EQ(dump(core->structured_panel("dma", std::nullopt)), fresh());
    struct Write {
        const char* what;
        void (*apply)(gba::dma::DmaUnit&, unsigned);
    };
    // Values build up from entry to entry. Enable replaces the control word 0x0260 whole, and
    // timing then adds bits 12 and 13, leaving 0xB000. Addresses and counts include the channel
    // number, so mixing up two channels would show in the text.
    const Write writes[] = {
        {"source", [](gba::dma::DmaUnit& d, unsigned j) { d.sad[j] = 0x08000100u + j; }},
        {"destination", [](gba::dma::DmaUnit& d, unsigned j) { d.dad[j] = 0x03000000u + j; }},
        {"count", [](gba::dma::DmaUnit& d, unsigned j) { d.cnt_l[j] = static_cast<std::uint16_t>(0x20 + j); }},
        {"control", [](gba::dma::DmaUnit& d, unsigned j) { d.cnt_h[j] = 0x0260; }},
        {"enable", [](gba::dma::DmaUnit& d, unsigned j) { d.cnt_h[j] = 0x8000; }},
        {"timing", [](gba::dma::DmaUnit& d, unsigned j) { d.cnt_h[j] |= 0x3000; }},
    };
    for (const Write& w : writes) {
        for (unsigned j = 0; j < 4; ++j) {
            const StructuredContent before = core->structured_panel("dma", std::nullopt);
            w.apply(dma, j);
            const StructuredContent after = core->structured_panel("dma", std::nullopt);
            EXPECT_EQ(dump(after), fresh()) << w.what << " of channel " << j;
            for (unsigned other = 0; other < 4; ++other) {
                if (other == j) continue;
                EXPECT_EQ(after.sections[0].entries[other], before.sections[0].entries[other])
                    << w.what << " of channel " << j << " changed channel " << other;
            }
        }
    }
}

TEST(GbaDmaPanel, RegisterFixture) {
    auto core = panels_core();
    auto& dma = core->machine().dma;
    dma.sad = {0x08001234, 0, 0, 0xFFFFFFFF};
    dma.dad = {0x02000000, 0, 0, 0};
    // On channel 2 the top two bits of 0xC005 fall outside the 14-bit count, so it shows 5 units
    // with the raw $C005 in parentheses.
    dma.cnt_l = {0x0010, 0, 0xC005, 0};
    // 0xB400 is enable, timing 3 and 32-bit units. 0x2260 is timing 2, repeat and destination step
    // 3. 0x4180 is IRQ and source step 3 with enable clear. 0xB800 has bit 11 set, the Game Pak
    // DRQ flag, which is listed for channel 3 alone.
    dma.cnt_h = {0xB400, 0x2260, 0x4180, 0xB800};
    EXPECT_EQ(dump(core->structured_panel("dma", std::nullopt)),
              R"(# -
[dma-0] Channel 0 | $08001234 -> $02000000  16 x 32-bit  Prohibited | on
  Source: $08001234
  Destination: $02000000
  Source step: Increment
  Destination step: Increment
  Transfer size: 32-bit
  Start timing: Prohibited
  Unit count: 16 ($0010)
  Control: $B400
  flags: Enabled+ Repeat- IRQ-
[dma-1] Channel 1 | $00000000 -> $00000000  16384 x 16-bit  HBlank | off
  Source: $00000000
  Destination: $00000000
  Source step: Increment
  Destination step: Increment / reload
  Transfer size: 16-bit
  Start timing: HBlank
  Unit count: 16384 ($0000)
  Control: $2260
  flags: Enabled- Repeat+ IRQ-
[dma-2] Channel 2 | $00000000 -> $00000000  5 x 16-bit  Immediate | off
  Source: $00000000
  Destination: $00000000
  Source step: Prohibited
  Destination step: Increment
  Transfer size: 16-bit
  Start timing: Immediate
  Unit count: 5 ($C005)
  Control: $4180
  flags: Enabled- Repeat- IRQ+
[dma-3] Channel 3 | $0FFFFFFF -> $00000000  65536 x 16-bit  TODO ??? | on
  Source: $0FFFFFFF
  Destination: $00000000
  Source step: Increment
  Destination step: Increment
  Transfer size: 16-bit
  Start timing: TODO ???
  Unit count: 65536 ($0000)
  Control: $B800
  flags: Enabled+ Repeat- IRQ- Game Pak DRQ+
= 2 enabled
)");
}

}  // namespace
