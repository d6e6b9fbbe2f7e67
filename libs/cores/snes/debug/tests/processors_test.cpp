// Register views and writes, program counters, address notation, code hashes and the line at the
// live program counter.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "program.hpp"
#include "zelvo/common/siphash.hpp"

namespace {

using namespace zelvo;
using snes::debug::test::core_with;
using snes::debug::test::gsu_cart;
using snes::debug::test::sa1_cart;

struct Entry {
    std::string name;
    std::uint32_t value;
    unsigned bits;
    friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<Entry> entries(const RegisterView& view) {
    std::vector<Entry> out;
    for (const auto& r : view.registers) out.push_back({r.name.str(), r.value, r.bits});
    return out;
}

std::vector<std::string> flag_names(const RegisterView& view) {
    std::vector<std::string> out;
    for (const auto& f : view.flags) out.push_back(f.name.str());
    return out;
}

TEST(SnesProcessorViews, MainCpuWidthsFollowPmAndPx) {
    auto core = core_with({});
    auto& r = core->machine().cpu.regs;
    r = {};
    r.emulation = false;
    r.a = 0x1234;
    r.x = 0x5678;
    r.y = 0x9ABC;
    r.s = 0x01F0;
    r.db = 0x7E;
    r.dp = 0x2100;
    r.pb = 0x80;
    r.pc = 0x8123;
    r.p = 0x00;
    EXPECT_EQ(entries(core->registers("cpu.65c816")), (std::vector<Entry>{{"A", 0x1234, 16},
                                                                          {"X", 0x5678, 16},
                                                                          {"Y", 0x9ABC, 16},
                                                                          {"S", 0x01F0, 16},
                                                                          {"DB", 0x7E, 8},
                                                                          {"DP", 0x2100, 16},
                                                                          {"PB", 0x80, 8},
                                                                          {"P", 0x00, 8},
                                                                          {"PC", 0x8123, 16}}));
    const RegisterView view = core->registers("cpu.65c816");
    EXPECT_EQ(view.mode, "Ricoh 5A22");
    EXPECT_EQ(flag_names(view), (std::vector<std::string>{"N", "V", "M", "X", "D", "I", "Z", "C"}));

    // P = $30: both 8 bits wide, showing the low bytes. N (bit 7) and C (bit 0) read from P.
    r.p = 0xB1;
    r.x = 0x0056;
    r.y = 0x00BC;
    const RegisterView narrow = core->registers("cpu.65c816");
    const auto e = entries(narrow);
    EXPECT_EQ(e[0], (Entry{"A", 0x34, 8}));
    EXPECT_EQ(e[1], (Entry{"X", 0x56, 8}));
    EXPECT_EQ(e[2], (Entry{"Y", 0xBC, 8}));
    std::vector<bool> set;
    for (const auto& f : narrow.flags) set.push_back(f.set);
    EXPECT_EQ(set, (std::vector<bool>{true, false, true, true, false, false, false, true}));
    // An unknown id answers for the main CPU.
    EXPECT_EQ(core->registers("gba.arm7tdmi"), narrow);
}

TEST(SnesProcessorViews, CoprocessorAndSoundViews) {
    auto sa1 = core_with({}, sa1_cart);
    ASSERT_NE(sa1, nullptr);
    EXPECT_EQ(sa1->registers("cart.sa1").mode, "SA-1");

    auto core = core_with({}, gsu_cart);
    ASSERT_NE(core, nullptr);
    auto& spc = core->machine().apu.cpu;
    spc = {0x0456, 0x11, 0x22, 0x33, 0xEF, 0x82};
    const RegisterView sound = core->registers("apu.spc700");
    EXPECT_EQ(sound.mode, "S-SMP");
    EXPECT_EQ(
        entries(sound),
        (std::vector<Entry>{
            {"A", 0x11, 8}, {"X", 0x22, 8}, {"Y", 0x33, 8}, {"SP", 0xEF, 8}, {"PSW", 0x82, 8}, {"PC", 0x0456, 16}}));
    EXPECT_EQ(flag_names(sound), (std::vector<std::string>{"N", "V", "P", "B", "H", "I", "Z", "C"}));
    EXPECT_TRUE(sound.flags[0].set);   // N, bit 7
    EXPECT_TRUE(sound.flags[6].set);   // Z, bit 1
    EXPECT_FALSE(sound.flags[7].set);  // C, bit 0

    auto& fx = core->machine().superfx;
    for (unsigned i = 0; i < 16; ++i) fx.r[i] = static_cast<std::uint16_t>(0x1000 + i);
    fx.sfr = 0x8020;  // IRQ and GO
    fx.pbr = 0x01;
    fx.cbr = 0x0230;
    const RegisterView gsu = core->registers("cart.gsu");
    EXPECT_EQ(gsu.mode, "GSU");
    const auto e = entries(gsu);
    ASSERT_EQ(e.size(), 19u);
    EXPECT_EQ(e[0], (Entry{"R0", 0x1000, 16}));
    EXPECT_EQ(e[15], (Entry{"R15", 0x100F, 16}));
    EXPECT_EQ(e[16], (Entry{"SFR", 0x8020, 16}));
    EXPECT_EQ(e[17], (Entry{"PBR", 0x01, 8}));
    EXPECT_EQ(e[18], (Entry{"CBR", 0x0230, 16}));
    EXPECT_EQ(flag_names(gsu), (std::vector<std::string>{"GO", "R", "IRQ", "A1", "A2", "B", "OV", "S", "C", "Z"}));
    EXPECT_TRUE(gsu.flags[0].set);
    EXPECT_FALSE(gsu.flags[1].set);
    EXPECT_TRUE(gsu.flags[2].set);
}

TEST(SnesProcessorViews, SetRegisterByNameIgnoringCase) {
    auto core = core_with({}, gsu_cart);
    auto& m = core->machine();
    struct Case {
        const char* cpu;
        const char* name;
        std::uint32_t value;
        bool accepted;
    };
    const Case cases[] = {
        {"cpu.65c816", "db", 0x1234, true}, {"cpu.65c816", "Dp", 0x12345, true}, {"cpu.65c816", "pc", 0x9876, true},
        {"cpu.65c816", "SP", 1, false},     {"cpu.65c816", "", 1, false},        {"apu.spc700", "S", 1, false},
        {"apu.spc700", "sp", 0x1EE, true},  {"apu.spc700", "PC", 0x12345, true}, {"cart.gsu", "R0", 1, false},
        {"cart.gsu", "pc", 0x1ABCD, true},  {"unknown", "a", 0xBEEF, true},
    };
    for (const Case& c : cases) EXPECT_EQ(core->set_register(c.cpu, c.name, c.value), c.accepted) << c.cpu << c.name;
    EXPECT_EQ(m.cpu.regs.db, 0x34);
    EXPECT_EQ(m.cpu.regs.dp, 0x2345);
    EXPECT_EQ(m.cpu.regs.pc, 0x9876);
    EXPECT_EQ(m.cpu.regs.a, 0xBEEF);
    EXPECT_EQ(m.apu.cpu.sp, 0xEE);
    EXPECT_EQ(m.apu.cpu.pc, 0x2345);
    EXPECT_EQ(m.superfx.r[0], 0);
    // The GSU keeps its bank; the value's bank bits are ignored.
    EXPECT_EQ(m.superfx.pbr, 0);
    EXPECT_EQ(m.superfx.pipeline_address, 0xABCD);
    EXPECT_EQ(m.superfx.r[15], 0xABCE);

    // Writing P keeps the index high bytes and the emulation flag.
    m.cpu.regs.emulation = false;
    m.cpu.regs.x = 0x1234;
    EXPECT_TRUE(core->set_register("cpu.65c816", "P", 0x130));
    EXPECT_EQ(m.cpu.regs.p, 0x30);
    EXPECT_EQ(m.cpu.regs.x, 0x1234);
    EXPECT_FALSE(m.cpu.regs.emulation);
}

TEST(SnesProcessorViews, ProgramCountersPerProcessor) {
    auto core = core_with({}, gsu_cart);
    auto& m = core->machine();
    core->set_pc("cpu.65c816", 0x1289AB);
    EXPECT_EQ(m.cpu.regs.pb, 0x12);
    EXPECT_EQ(m.cpu.regs.pc, 0x89AB);
    EXPECT_EQ(core->pc("unknown"), 0x1289ABu);
    core->set_pc("elsewhere", 0x008000);  // unknown ids move the main CPU
    EXPECT_EQ(core->pc("cpu.65c816"), 0x008000u);

    core->set_pc("apu.spc700", 0x12345);
    EXPECT_EQ(core->pc("apu.spc700"), 0x2345u);

    // The GSU's prefetch: the opcode at the new address is fetched (ROM bank 1 offset 0x10 of the
    // GSU map is image offset 0x8010, patched here), R15 points past it.
    core->machine().bus.cartridge.rom[0x8010] = 0x4C;
    core->set_pc("cart.gsu", 0x018010);
    EXPECT_EQ(m.superfx.pbr, 0x01);
    EXPECT_EQ(m.superfx.pipeline, 0x4C);
    EXPECT_EQ(m.superfx.r[15], 0x8011);
    EXPECT_EQ(core->pc("cart.gsu"), 0x018010u);
}

TEST(SnesProcessorViews, AddressNotationPerRegion) {
    auto core = core_with({});
    struct Case {
        const char* region;
        std::uint32_t address;
        const char* text;
    };
    const Case cases[] = {
        {"bus", 0x7E1234, "7E:1234"},  {"sa1", 0x403000, "40:3000"}, {"wram", 0x10000, "7F:0000"},
        {"wram", 0x1F000, "7F:F000"},  {"gsu", 0xFF8000, "7F:8000"}, {"gsucache", 0x3FF, "1FF"},
        {"spc", 0x1F0, "01F0"},        {"spc", 0x123456, "3456"},    {"ppu", 0x2100, "00:2100"},
        {"cpu", 0x7E4200, "00:4200"},  {"vram", 0x12, "00:0012"},    {"nowhere", 0xABCDEF, "00:CDEF"},
        {"rom", 0x1234567, "1234567"}, {"sram", 0x12, "000012"},     {"iram", 0x7F, "07F"},
        {"bus", 0x1000000, "00:0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(core->format_address(c.region, c.address), c.text) << c.region;
}

// The text a row shows reads back as its address, with or without the colon and in either case; a text no row of
// the region shows reads as nothing.
TEST(SnesProcessorViews, AddressTextsReadBackAsTheRowsShowThem) {
    auto core = core_with({});
    for (const MemoryRegion& r : core->memory_regions()) {
        for (const std::uint64_t a : {std::uint64_t{r.base}, std::uint64_t{r.base} + r.size / 2, r.end() - 1}) {
            const auto address = static_cast<std::uint32_t>(a);
            const std::string text = core->format_address(r.id.view(), address);
            EXPECT_EQ(core->parse_address(r.id.view(), text), address) << r.id.view() << " " << text;
        }
    }
    struct Case {
        const char* region;
        const char* text;
        std::optional<std::uint32_t> address;
    };
    const Case cases[] = {
        {"wram", "7E1FC0", 0x1FC0},        {"wram", "7e:1fc0", 0x1FC0},
        {"wram", "7F:0000", 0x10000},      {"wram", "7FFFFF", 0x1FFFF},
        {"wram", "1FC0", std::nullopt},    {"wram", "80:0000", std::nullopt},
        {"wram", "7D:FFFF", std::nullopt}, {"bus", "7E:1FC0", 0x7E1FC0},
        {"bus", "7E1FC0", 0x7E1FC0},       {"bus", "0:12", 0x12},
        {"ppu", "00:2100", 0x2100},        {"ppu", "2100", 0x2100},
        {"rom", "012345", 0x12345},        {"rom", "01:2345", std::nullopt},
        {"spc", "00:0100", std::nullopt},  {"bus", "7E:", std::nullopt},
        {"bus", ":1234", std::nullopt},    {"bus", "123:4567", std::nullopt},
        {"bus", "7E:12345", std::nullopt}, {"bus", "7E:1G00", std::nullopt},
        {"bus", "$7E1FC0", std::nullopt},  {"bus", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core->parse_address(c.region, c.text), c.address) << c.region << " " << c.text;
}

// The hash is SipHash-1-3 of a byte stream built from the request; this builds the stream by hand.
std::uint64_t stream_hash(std::vector<std::uint8_t> prefix, const std::vector<std::uint8_t>& code) {
    prefix.insert(prefix.end(), code.begin(), code.end());
    return digest::siphash13(prefix);
}

TEST(SnesProcessorViews, CodeHashCoversTheDecodedBytesAndTheMode) {
    auto core = core_with({0xA9, 0x12, 0xEA, 0xEA, 0x60, 0x00, 0xEA, 0xEA});
    const DisasmRequest two{std::nullopt, 2, 0x008000};
    // Bank 0, emulation mode (3 as eight bytes), then 4 × 2 code bytes.
    const auto base = core->code_hash("cpu.65c816", two);
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(*base, stream_hash({0x00, 3, 0, 0, 0, 0, 0, 0, 0}, {0xA9, 0x12, 0xEA, 0xEA, 0x60, 0x00, 0xEA, 0xEA}));

    // Native mode with M and X clear, then each of M and X.
    auto& r = core->machine().cpu.regs;
    r.emulation = false;
    std::vector<std::uint64_t> seen{*base};
    for (std::uint8_t p : {0x00, 0x20, 0x10}) {
        r.p = p;
        const auto h = core->code_hash("cpu.65c816", two);
        ASSERT_TRUE(h.has_value());
        for (std::uint64_t earlier : seen) EXPECT_NE(*h, earlier) << int{p};
        seen.push_back(*h);
    }
    EXPECT_EQ(seen[2], stream_hash({0x00, 1, 0, 0, 0, 0, 0, 0, 0}, {0xA9, 0x12, 0xEA, 0xEA, 0x60, 0x00, 0xEA, 0xEA}));

    // A byte inside the range, and the bank ($80:8000 mirrors the same ROM).
    const auto before = core->code_hash("cpu.65c816", two);
    core->machine().bus.cartridge.rom[7] = 0x42;
    EXPECT_NE(core->code_hash("cpu.65c816", two), before);
    EXPECT_NE(core->code_hash("cpu.65c816", {std::nullopt, 2, 0x808000}), core->code_hash("cpu.65c816", two));

    EXPECT_FALSE(core->code_hash("cpu.65c816", {SharedString("arm"), 2, 0x008000}).has_value());
    EXPECT_FALSE(core->code_hash("CPU.65C816", two).has_value());
    // The SPC700 stream has neither bank nor mode: no lines hash the empty stream.
    EXPECT_EQ(core->code_hash("apu.spc700", {std::nullopt, 0, 0x0200}), digest::siphash13({}));
}

TEST(SnesProcessorViews, SoundAndGsuHashesReadTheirOwnSpaces) {
    auto core = core_with({}, gsu_cart);
    auto& m = core->machine();
    // Three bytes per line from the SPC700's space, wrapping at $FFFF (boot ROM switched off).
    m.apu.control = 0;
    m.apu.ram[0xFFFF] = 0x11;
    m.apu.ram[0x0000] = 0x22;
    m.apu.ram[0x0001] = 0x33;
    EXPECT_EQ(core->code_hash("apu.spc700", {std::nullopt, 1, 0xAB0FFFF}), stream_hash({}, {0x11, 0x22, 0x33}));

    // The GSU: bank, SFR little-endian, then the bytes of its map (bank 1 = image offset 0x8000).
    m.superfx.sfr = 0x0102;
    const std::vector<std::uint8_t> code(m.bus.cartridge.rom.begin() + 0x8000, m.bus.cartridge.rom.begin() + 0x8003);
    EXPECT_EQ(core->code_hash("cart.gsu", {std::nullopt, 1, 0x018000}), stream_hash({0x01, 0x02, 0x01}, code));
}

TEST(SnesProcessorViews, LineAtTheLiveProgramCounterShowsTheEffectiveAddress) {
    // lda $10,x with X = 5 in the direct page at $0000: the data lies at 00:0015.
    auto core = core_with({0xB5, 0x10, 0xB5, 0x10});
    core->machine().cpu.regs.x = 5;
    const auto live = core->disassemble_one("cpu.65c816", {std::nullopt, 99, 0x008000});
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->text, "lda $10,x");
    EXPECT_EQ(live->annotation, "\u2192 00:0015");

    // Direct, absolute and long operands name their address themselves: no effective address.
    core->machine().bus.cartridge.rom[0] = 0xA5;  // lda $10
    const auto direct = core->disassemble_one("cpu.65c816", {std::nullopt, 1, 0x008000});
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->text, "lda $10");
    EXPECT_EQ(direct->annotation, "");

    // Anywhere else the line is the listing's first line, which knows no effective address.
    const auto other = core->disassemble_one("cpu.65c816", {std::nullopt, 1, 0x008002});
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(*other, core->disassemble("cpu.65c816", {std::nullopt, 1, 0x008002}).front());
    EXPECT_EQ(other->annotation, "");
    // The same address through another id, or with a mode, takes the listing's way.
    EXPECT_EQ(core->disassemble_one("unknown", {std::nullopt, 1, 0x008000}), std::nullopt);
    EXPECT_EQ(core->disassemble_one("cpu.65c816", {SharedString(""), 1, 0x008000}), std::nullopt);
}

// The line at the live program counter is asked every running tick: asked again with nothing changed it is the
// line built before (its texts shared), and each thing it is built from, changed, shows in the next answer.
TEST(SnesProcessorViews, TheLiveLineFollowsWhatItIsBuiltFromAndIsKeptWhileNothingChanged) {
    struct Case {
        const char* name;
        void (*change)(snes::SnesMachine&);
        const char* text;
        const char* annotation;  // by hand: $10 + X (+ D) in bank 0
    } cases[] = {
        {"nothing", [](snes::SnesMachine&) {}, "lda $10,x", "\u2192 00:0015"},
        {"the index register", [](snes::SnesMachine& m) { m.cpu.regs.x = 7; }, "lda $10,x", "\u2192 00:0017"},
        {"the direct page", [](snes::SnesMachine& m) { m.cpu.regs.dp = 0x0100; }, "lda $10,x", "\u2192 00:0115"},
        {"the operand byte", [](snes::SnesMachine& m) { m.bus.cartridge.rom[1] = 0x20; }, "lda $20,x",
         "\u2192 00:0025"},
        {"the opcode", [](snes::SnesMachine& m) { m.bus.cartridge.rom[0] = 0xA5; }, "lda $10", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto core = core_with({0xB5, 0x10, 0xEA, 0xEA});
        core->machine().cpu.regs.x = 5;
        const auto before = core->disassemble_one("cpu.65c816", {std::nullopt, 1, 0x008000});
        ASSERT_TRUE(before.has_value());
        c.change(core->machine());
        const auto after = core->disassemble_one("cpu.65c816", {std::nullopt, 1, core->pc("cpu.65c816")});
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->text, c.text);
        EXPECT_EQ(after->annotation, c.annotation);
        if (std::string_view(c.name) == "nothing") {
            EXPECT_EQ(after->text.view().data(), before->text.view().data()) << "the line built before";
        }
    }
}

}  // namespace
