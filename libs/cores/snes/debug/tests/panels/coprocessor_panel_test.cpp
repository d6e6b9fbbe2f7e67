// The SA-1 and SuperFX state panels against hand-written dumps.

#include <gtest/gtest.h>

#include "panel_dump.hpp"

namespace {

using namespace zelvo;
using snes::debug::SnesDebugCore;
using snes::debug::test::dump;
using snes::debug::test::make_core;

// The panel answers for a cartridge with no SA-1 too, from the chip's power-on state. RESET is
// already on there, so the caption reads "held in reset". The "Protected through" limit fits (256
// << 15) - 1 = $7FFFFF, while the zero bwpa of the next test gives 256 - 1 = $000FF.
TEST(Sa1StatePanel, IdleStateOnACartridgeWithoutTheChip) {
    auto core = make_core();
    ASSERT_NE(core, nullptr);
    const std::string expected = R"dump(section "Status" tight
  field "Program" "00:0000"
  flags "held in reset" tone=0: RESET=1 WAIT=0 EMU=1
section "Communication"
  field "SNES to SA-1" "message $0"
  field "SA-1 to SNES" "message $0"
section "Interrupts"
  flags "SA-1 enables" tone=0: NMI=0 DMA=0 TIMER=0 SNES=0
  flags "SA-1 pending" tone=0: NMI=0 DMA=0 TIMER=0 SNES=0
  flags "SNES enables" tone=0: CCDMA=0 SA-1=0
  flags "SNES pending" tone=0: CCDMA=0 SA-1=0
section "Vectors"
  field "SA-1 reset" "$0000"
  field "SA-1 NMI" "$0000"
  field "SA-1 IRQ" "$0000"
  field "SNES NMI" "$0000"
  field "SNES IRQ" "$0000"
section "Memory control"
  field "ROM C" "block 0 • HiROM"
  field "ROM D" "block 1 • HiROM"
  field "ROM E" "block 2 • HiROM"
  field "ROM F" "block 3 • HiROM"
  field "SNES BW-RAM" "block 0 • $00000"
  field "SA-1 BW-RAM" "block 0 • $00000"
  field "SNES write override" "disabled"
  field "SA-1 write override" "disabled"
  field "Protected through" "$7FFFFF"
  bitheader 8
  bits "SNES I-RAM" $00 width=8
  bits "SA-1 I-RAM" $00 width=8
section "Arithmetic"
  field "Mode" "multiply  MCNT $00"
  field "Operands" "A $0000  B $0000"
  field "Result" "$0000000000"
  field "Overflow" "$00"
section "Character conversion"
  field "Format" "8 bpp  width 1 chars"
  flags "CDMA $00" tone=0: TERMINATE=0
)dump";
    EXPECT_EQ(dump(core->structured_panel("sa1_state", std::nullopt)), expected);
}

// Rows of the same kind get different values here, such as message $A against $5 or I-RAM masks
// $F0 against $0F. A row that read its neighbour's register would therefore change the dump.
TEST(Sa1StatePanel, RegistersDecoded) {
    auto core = make_core({.map_mode = 0x23, .chipset = 0x34});
    ASSERT_NE(core, nullptr);
    auto& s = core->machine().sa1;
    s.cpu.regs.pb = 0x00;
    s.cpu.regs.pc = 0x8123;
    s.cpu.regs.emulation = false;
    s.ccnt = 0x6A;  // reset and wait: reset is named first; message $A
    s.scnt = 0x05;
    // 0xA0 has bits 7 and 5 set, which the enables row shows as SNES and DMA. The pending flags
    // below are separate booleans set for NMI and TIMER, so enables and pending sources cannot be
    // mixed up unnoticed.
    s.cie = 0xA0;
    s.nmi_pending = true;
    s.timer_irq_pending = true;
    s.sie = 0x80;
    s.cdma_irq_to_cpu = true;
    // The order is reset, NMI, IRQ, as the first three rows of "Vectors" show.
    s.vectors = {0x8000, 0x8010, 0x8020};
    s.snv = 0xFFEA;
    s.siv = 0xFFEE;
    // The low three bits give the block and bit 7 selects LoROM: 0x86 reads as block 6 LoROM, and
    // 0x0F as block 7 HiROM with its bit 3 left out.
    s.map.rom_banks = {0x80, 0x01, 0x86, 0x0F};
    // Blocks are $2000 bytes long, so block 5 starts at 5 * $2000 = $0A000.
    s.map.bmaps = 0x05;
    // Bit 7 turns the same block number 5 into a bitmap block, and the row then carries no
    // address.
    s.map.bmap = 0x85;
    s.sbwe = 0x80;
    // Every bit except bit 7 is set and the row still says "disabled", so bit 7 alone decides.
    s.cbwe = 0x7F;
    s.bwpa = 0x00;
    s.siwp = 0xF0;
    s.ciwp = 0x0F;
    // The result needs 40 bits and is printed as ten hex digits. The overflow flag is a bool but
    // shows as a register value, $80 when set.
    s.arithmetic = {.mcnt = 0x03, .ma = 0x1234, .mb = 0xABCD, .mr = 0x123456789A, .overflow = true};
    // The two low bits are 0 for 8 bpp, bits 2-4 hold 5 and 1 << 5 = 32 characters, and bit 7 is
    // the terminate flag.
    s.cdma = 0x94;  // 8 bpp, width code 5, terminate
    const std::string expected = R"dump(section "Status" tight
  field "Program" "00:8123"
  flags "held in reset" tone=0: RESET=1 WAIT=1 EMU=0
section "Communication"
  field "SNES to SA-1" "message $A"
  field "SA-1 to SNES" "message $5"
section "Interrupts"
  flags "SA-1 enables" tone=0: NMI=0 DMA=1 TIMER=0 SNES=1
  flags "SA-1 pending" tone=0: NMI=1 DMA=0 TIMER=1 SNES=0
  flags "SNES enables" tone=0: CCDMA=0 SA-1=1
  flags "SNES pending" tone=0: CCDMA=1 SA-1=0
section "Vectors"
  field "SA-1 reset" "$8000"
  field "SA-1 NMI" "$8010"
  field "SA-1 IRQ" "$8020"
  field "SNES NMI" "$FFEA"
  field "SNES IRQ" "$FFEE"
section "Memory control"
  field "ROM C" "block 0 • LoROM"
  field "ROM D" "block 1 • HiROM"
  field "ROM E" "block 6 • LoROM"
  field "ROM F" "block 7 • HiROM"
  field "SNES BW-RAM" "block 5 • $0A000"
  field "SA-1 BW-RAM" "bitmap block 5"
  field "SNES write override" "enabled"
  field "SA-1 write override" "disabled"
  field "Protected through" "$000FF"
  bitheader 8
  bits "SNES I-RAM" $F0 width=8
  bits "SA-1 I-RAM" $0F width=8
section "Arithmetic"
  field "Mode" "multiply-sum  MCNT $03"
  field "Operands" "A $1234  B $ABCD"
  field "Result" "$123456789A"
  field "Overflow" "$80"
section "Character conversion"
  field "Format" "8 bpp  width 32 chars"
  flags "CDMA $94" tone=0: TERMINATE=1
)dump";
    EXPECT_EQ(dump(core->structured_panel("sa1_state", std::nullopt)), expected);
}

// Returns the value of the first top-level field row with this label, in section order. Rows
// nested in a group are not searched.
std::string field_value(const StructuredContent& content, std::string_view label) {
    for (const auto& section : content.sections)
        for (const auto& e : section.entries)
            if (const auto* row = std::get_if<FieldRow>(&e.value); row && row->label == label) return row->value.str();
    // The marker lets a test assert that a row is absent, as the delay slot test does.
    return "<none>";
}

// A wrong index or an entry that is not a Flags row throws and fails the test, because both at()
// and std::get check.
std::string caption(const StructuredContent& content, std::size_t section, std::size_t entry) {
    return std::get<models::debugger::entry::Flags>(content.sections.at(section).entries.at(entry).value).caption.str();
}

// The rows walk through the caption's priority: the CCNT reset bit, then the CCNT wait bit, then
// the CPU's own run state. They also cover the reserved codes of the conversion format and both
// forms of the BW-RAM text.
TEST(Sa1StatePanel, CaptionsModesAndFormats) {
    const struct {
        // 0x20 wins over the Stopped state in the first row and 0x40 over Running in the second.
        // 0x0F sets just the message bits and leaves the caption at "running".
        std::uint8_t ccnt;
        snes::cpu::RunState run;
        std::uint8_t mcnt;
        // 0x1A splits into depth code 2 (2 bpp) and width code 6, which is reserved, as is code 7
        // in 0x1F. 0x10 gives width code 4, so 1 << 4 = 16 characters.
        std::uint8_t cdma;
        // 0x1F is block 31 at 31 * $2000 = $3E000. 0xFF has bit 7 set and leaves seven bits for
        // the number, bitmap block 127.
        std::uint8_t bmap;
        const char* caption;
        const char* mode;
        const char* format;
        const char* sa1_bw_ram;
    } cases[] = {
        {0x20, snes::cpu::RunState::Stopped, 1, 0x01, 0x05, "held in reset", "divide  MCNT $01", "4 bpp  width 1 chars",
         "block 5 • $0A000"},
        {0x40, snes::cpu::RunState::Running, 2, 0x1A, 0x1F, "held by CCNT", "multiply-sum  MCNT $02",
         "2 bpp  width reserved chars", "block 31 • $3E000"},
        {0x00, snes::cpu::RunState::WaitingForInterrupt, 0, 0x1F, 0xFF, "waiting for interrupt", "multiply  MCNT $00",
         "reserved  width reserved chars", "bitmap block 127"},
        {0x00, snes::cpu::RunState::Stopped, 0, 0x10, 0x00, "stopped", "multiply  MCNT $00", "8 bpp  width 16 chars",
         "block 0 • $00000"},
        {0x0F, snes::cpu::RunState::Running, 0, 0x08, 0x00, "running", "multiply  MCNT $00", "8 bpp  width 4 chars",
         "block 0 • $00000"},
    };
    // A new core for each row keeps the registers of one case out of the next.
    for (const auto& c : cases) {
        auto core = make_core();
        auto& s = core->machine().sa1;
        s.ccnt = c.ccnt;
        s.cpu.regs.run_state = c.run;
        s.arithmetic.mcnt = c.mcnt;
        s.cdma = c.cdma;
        s.map.bmap = c.bmap;
        const auto content = core->structured_panel("sa1_state", std::nullopt);
        EXPECT_EQ(caption(content, 0, 1), c.caption);
        EXPECT_EQ(field_value(content, "Mode"), c.mode);
        EXPECT_EQ(field_value(content, "Format"), c.format);
        EXPECT_EQ(field_value(content, "SA-1 BW-RAM"), c.sa1_bw_ram);
    }
}

// A SuperFX cartridge whose ROM holds "iwt r1, #$1234" at GSU address 00:9000 (ROM offset $1000)
// and "bra" with offset $10 at 00:A000 (ROM offset $2000).
std::unique_ptr<SnesDebugCore> gsu_core() {
    // The image is patched before it is loaded, because the cartridge is built from these bytes.
    auto rom = snes::debug::test::image({.chipset = 0x13});
    // The immediate is stored low byte first, so 0x34, 0x12 reads as $1234.
    const std::uint8_t iwt[] = {0xF1, 0x34, 0x12};
    std::copy(std::begin(iwt), std::end(iwt), rom.begin() + 0x1000);
    // The third byte, at 00:A002, is the opcode in the branch's delay slot.
    const std::uint8_t branch[] = {0x05, 0x10, 0x01};
    std::copy(std::begin(branch), std::end(branch), rom.begin() + 0x2000);
    auto cart = snes::cartridge::SnesCartridge::load(rom);
    // A rejected image gives a null pointer, which StateDecoded asserts against.
    if (!cart) return nullptr;
    return std::make_unique<SnesDebugCore>(std::move(*cart), "gsu.sfc");
}

TEST(GsuStatePanel, StateDecoded) {
    auto core = gsu_core();
    ASSERT_NE(core, nullptr);
    auto& g = core->machine().superfx;
    g.sfr = 0x8020;  // GO and IRQ
    g.rom_halt = true;
    g.clsr = 0x01;
    g.cfgr = 0x20;
    g.pbr = 0x00;
    // The next op is the one at the pipeline address. R15 is one byte past it, which is plain
    // sequential flow, so the dump has no "Delay slot" row.
    g.pipeline_address = 0x9000;
    g.r[15] = 0x9001;
    g.cbr = 0x1230;
    g.rombr = 0x14;
    g.r[14] = 0x8765;
    // The bank is shown as $70 plus this value, hence 71.
    g.rambr = 0x01;
    g.ram_address = 0x0456;
    g.scmr = 0x17;  // 8 bpp, height index 1, ROM to the GSU
    // Bits 0 and 2 are set and show as TRANS and HI-NIB.
    g.por = 0x05;
    // The screen base counts in units of $400: 0x10 * $400 = $4000. With $A000 bytes of buffer the
    // last address is $DFFF.
    g.scbr = 0x10;
    // The plot cursor takes the low byte of R1, $34 = 52, although the register holds more. R2 =
    // $C8 gives 200.
    g.r[1] = 0x1234;
    g.r[2] = 0x00C8;
    g.colr = 0x3C;
    g.rom_buffer = 0xA5;
    // A nonzero wait adds "fetch in 3" to the buffered byte. With no wait the next test sees the
    // bare "A5".
    g.rom_buffer_wait = 3;
    g.src_reg = 3;
    g.dst_reg = 12;
    g.r[12] = 300;
    g.r[13] = 0x9005;
    g.pixel_cache.x = 16;
    g.pixel_cache.y = 40;
    g.pixel_cache.mask = 0xF0;
    g.pixel_cache_2.x = 24;
    g.pixel_cache_2.y = 41;
    g.pixel_cache_2.mask = 0x0F;
    // 8 bpp × 20 rows × 256 bytes = 40960 = $A000 bytes from $4000.
    const std::string expected = R"dump(summary "VCR 04"
section "Status" tight
  flags "21.4 MHz  MS0" tone=0: GO=1 IRQ=1 W-ROM=1 W-RAM=0
section "Banks"
  field "Program" "00:9000"
  field "Cache base" "$1230"
  field "ROM data" "14:8765"
  field "RAM data" "71  last 0456"
section "Screen"
  field "Mode" "8bpp  160px"
  field "Buffer" "70:4000 .. DFFF  (40 KB)"
  field "Plot cursor" "(52, 200)"
  flags "COLR 3C" tone=0: TRANS=1 DITH=0 HI-NIB=1 FRZ=0 OBJ=0
section "Buses and buffers"
  field "Bus grants" "ROM GSU  RAM SNES"
  field "ROM buffer" "A5  fetch in 3"
  field "RAM queue" "idle"
  field "Prefixes" "SREG R3  DREG R12"
section "Pipeline"
  field "Next op" "iwt r1, #$1234  at 9000"
  field "Loop" "R12 count 300  R13 target 9005"
section "Pixel caches"
  bitheader 8
  bits "1st (16, 40)" $F0 width=8
  bits "2nd (24, 41)" $0F width=8
)dump";
    EXPECT_EQ(dump(core->structured_panel("gsu_state", std::nullopt)), expected);
}

// Covers what StateDecoded leaves idle: the slower clock, an ALT1 prefix, a queued RAM write and
// an R15 that has left the sequential path.
TEST(GsuStatePanel, PrefixPendingWriteAndDelaySlot) {
    auto core = gsu_core();
    auto& g = core->machine().superfx;
    g.sfr = 0x0100;  // ALT1: the opcode reads as lm
    g.pipeline_address = 0x9000;
    // R15 would be 0x9001 in straight-line code. Any such jump away from the pipeline address
    // makes the panel add the row "then 9020".
    g.r[15] = 0x9020;
    g.scmr = 0x08;  // RAM to the GSU
    g.rom_buffer = 0xA5;
    g.ram_write_address = 0x1234;
    g.ram_write_data = 0x56;
    // The nonzero wait is what makes the queue row list address, data and remaining time.
    // StateDecoded leaves it at rest and gets "idle".
    g.ram_write_wait = 5;
    const auto content = core->structured_panel("gsu_state", std::nullopt);
    EXPECT_EQ(caption(content, 0, 0), "10.7 MHz");
    EXPECT_EQ(field_value(content, "Next op"), "lm r1, ($1234)  at 9000");
    EXPECT_EQ(field_value(content, "Delay slot"), "then 9020");
    EXPECT_EQ(field_value(content, "Bus grants"), "ROM SNES  RAM GSU");
    EXPECT_EQ(field_value(content, "ROM buffer"), "A5");
    EXPECT_EQ(field_value(content, "RAM queue"), "[1234] = 56 in 5");
}

TEST(GsuStatePanel, ScreenHeightsAndBufferSizes) {
    // Bytes = bpp × rows × 256; KB = bpp × rows / 4.
    const struct {
        // The two low bits choose the depth, with codes 1 and 2 both reading 4bpp. Bits 2 and 5
        // choose the height: neither gives 128, bit 2 gives 160, bit 5 gives 192 and both give
        // OBJ.
        std::uint8_t scmr;
        // 0x10 forces OBJ whatever the height bits say: SCMR 0x07 would otherwise read 160px. OBJ
        // counts as 32 rows, so 8 bpp needs 8 * 32 / 4 = 64 KB.
        std::uint8_t por;
        const char* mode;
        const char* buffer;
    } cases[] = {
        {0x00, 0x00, "2bpp  128px", "70:0000 .. 1FFF  (8 KB)"},
        {0x05, 0x00, "4bpp  160px", "70:0000 .. 4FFF  (20 KB)"},
        {0x22, 0x00, "4bpp  192px", "70:0000 .. 5FFF  (24 KB)"},
        {0x24, 0x00, "2bpp  OBJ", "70:0000 .. 3FFF  (16 KB)"},
        {0x01, 0x10, "4bpp  OBJ", "70:0000 .. 7FFF  (32 KB)"},
        {0x07, 0x10, "8bpp  OBJ", "70:0000 .. FFFF  (64 KB)"},
    };
    for (const auto& c : cases) {
        auto core = gsu_core();
        auto& g = core->machine().superfx;
        g.scmr = c.scmr;
        g.por = c.por;
        const auto content = core->structured_panel("gsu_state", std::nullopt);
        // The braces turn the byte into an int, since a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(field_value(content, "Mode"), c.mode) << int{c.scmr};
        EXPECT_EQ(field_value(content, "Buffer"), c.buffer) << int{c.scmr};
    }
}

// The GSU itself runs the branch: while its delay-slot opcode waits in the pipeline, R15 already
// holds the target, and the row goes once the delay slot has run.
TEST(GsuStatePanel, DelaySlotRowAfterATakenBranch) {
    auto core = gsu_core();
    auto& m = core->machine();
    auto& g = m.superfx;
    // The pipeline still holds its power-on opcode, so the first step runs that and fetches from
    // this address.
    g.r[15] = 0xA000;
    bool irq = false;
    g.step(m.bus.cartridge, irq);  // the power-on NOP; fetches the branch
    ASSERT_EQ(g.pipeline_address, 0xA000);
    // The branch is fetched but has not run, so R15 still follows the pipeline address and there
    // is no row yet.
    EXPECT_EQ(field_value(core->structured_panel("gsu_state", std::nullopt), "Delay slot"), "<none>");
    g.step(m.bus.cartridge, irq);  // the branch; its target is $A002 + $10
    EXPECT_EQ(field_value(core->structured_panel("gsu_state", std::nullopt), "Delay slot"), "then A012");
    g.step(m.bus.cartridge, irq);  // the delay slot
    EXPECT_EQ(field_value(core->structured_panel("gsu_state", std::nullopt), "Delay slot"), "<none>");
}

}  // namespace
