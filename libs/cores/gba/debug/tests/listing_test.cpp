/*
 * Checks the disassembly listing against a small test ROM: the text, bytes, branch targets,
 * annotations and token colours of ARM and Thumb lines, and how requests are rounded and cut
 * short. Other tests step the processor or change memory and registers, since a line at the
 * program counter may use live register values, and compare the core's kept window with a listing
 * made afresh. Expected addresses are tied to the layout of listing.gba, so changing that ROM
 * means changing the tables here.
 */
#include "zelvo/gba/debug/listing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "processor.hpp"
#include "zelvo/gba/debug/core.hpp"

namespace {

using namespace zelvo;
using gba::debug::GbaDebugCore;
using models::debugger::DisasmLine;
using models::debugger::DisasmRequest;
using models::debugger::FlowKind;
using models::debugger::TokenKind;

using gba::debug::testing::cpu_id;

std::unique_ptr<GbaDebugCore> listing_core() {
    std::ifstream in(ZELVO_GBA_DEBUG_TEST_ROMS "/listing.gba", std::ios::binary);
    std::vector<std::uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file gives an empty vector, which fails here. EXPECT is used because ASSERT
    // returns without a value and cannot stand in a function that returns a core.
    EXPECT_GT(rom.size(), 0x130u);
    return std::make_unique<GbaDebugCore>(std::move(rom), SharedString("listing.gba"));
}

// Without a mode the field stays unset, and the listing follows the processor's current state, ARM
// or Thumb.
DisasmRequest request(std::optional<std::string_view> mode, std::uint64_t count, std::uint32_t start) {
    DisasmRequest r;
    if (mode) r.mode = SharedString(*mode);
    r.count = count;
    r.start = start;
    return r;
}

struct Expected {
    std::uint32_t address;
    const char* bytes;
    const char* text;
    FlowKind flow;
    std::optional<std::uint32_t> target;
    const char* annotation;
    TokenKind kind;  // of the mnemonic token
    bool conditional;
};

// The ASSERT on the tokens guards the access to tokens[0]. It leaves only this helper, so the
// caller goes on with its remaining lines.
void expect_line(const DisasmLine& line, const Expected& e) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(line.address, e.address);
    EXPECT_EQ(line.address_text, fmt::format("{:08X}", e.address));
    EXPECT_EQ(line.bytes_text, e.bytes);
    EXPECT_EQ(line.text, e.text);
    EXPECT_EQ(line.flow, e.flow);
    EXPECT_EQ(line.target, e.target);
    EXPECT_EQ(line.annotation, e.annotation);
    ASSERT_FALSE(line.tokens.empty());
    EXPECT_EQ(line.tokens[0].kind, e.kind);
    EXPECT_EQ(line.conditional, e.conditional);
}

constexpr auto seq = FlowKind::None;

TEST(GbaListing, ArmLinesOfOurProgram) {
    auto core = listing_core();
    // Seventeen words from 0x080000C0 end with the one at 0x08000100, since 16 * 4 is 0x40.
    const auto lines = core->disassemble(cpu_id, request("arm", 17, 0x080000C0));
    ASSERT_EQ(lines.size(), 17u);
    // In ARM code r15 reads as the instruction's address plus 8. The first load therefore reads
    // 0xC0 + 8 + 0x28 = 0xF0, and the bl at 0xD4 goes to 0xD4 + 8 - 0x1C = 0xC0. Loads show the
    // address with the value found there, branches the address alone.
    const Expected want[] = {
        {0x080000C0,
         "28 00 9F E5",
         "ldr r0, [r15, #0x28]",
         seq,
         {},
         "[080000F0] = 12345678",
         TokenKind::MnemonicData,
         false},
        {0x080000C4,
         "28 E0 9F E5",
         "ldr r14, [r15, #0x28]",
         seq,
         {},
         "[080000F4] = 08000123",
         TokenKind::MnemonicData,
         false},
        {0x080000C8, "00 20 A0 E3", "mov r2, #0x0", seq, {}, "", TokenKind::MnemonicTransfer, false},
        {0x080000CC, "00 00 52 E3", "cmp r2, #0x0", seq, {}, "", TokenKind::MnemonicAlu, false},
        {0x080000D0, "00 00 00 0A", "beq 0x0", FlowKind::Branch, 0x080000D8, "→ 080000D8", TokenKind::MnemonicFlow,
         true},
        {0x080000D4, "F9 FF FF EB", "bl -0x1c", FlowKind::Call, 0x080000C0, "→ 080000C0", TokenKind::MnemonicFlow,
         false},
        // Not the live line: the register's value is not the line's business.
        {0x080000D8, "1E FF 2F E1", "bx r14", FlowKind::Return, {}, "", TokenKind::MnemonicFlow, false},
        {0x080000DC, "F7 FF FF EA", "b -0x24", FlowKind::Jump, 0x080000C0, "→ 080000C0", TokenKind::MnemonicFlow,
         false},
        // 44332211 rotated right by 8 for the odd address.
        {0x080000E0,
         "01 30 9F E5",
         "ldr r3, [r15, #0x1]",
         seq,
         {},
         "[080000E9] = 11443322",
         TokenKind::MnemonicData,
         false},
        {0x080000E4,
         "01 30 DF E5",
         "ldrb r3, [r15, #0x1]",
         seq,
         {},
         "[080000ED] = 00000066",
         TokenKind::MnemonicData,
         false},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) expect_line(lines[i], want[i]);
    // The same sum for address arithmetic: the add at 0xF8 gives 0xF8 + 8 + 8 = 0x108. The store
    // shows only its address, as the word there is about to be replaced.
    const Expected tail[] = {
        {0x080000F8, "08 10 8F E2", "add r1, r15, #0x8", seq, {}, "→ 08000108", TokenKind::MnemonicAlu, false},
        {0x080000FC, "08 10 4F E2", "sub r1, r15, #0x8", seq, {}, "→ 080000FC", TokenKind::MnemonicAlu, false},
        {0x08000100, "04 10 0F E5", "str r1, [r15, #-0x4]", seq, {}, "→ 08000104", TokenKind::MnemonicData, false},
    };
    // Indexes 10 to 13 are the literal words at 0xE8 to 0xF4, which are data and so have no row in
    // the tables. Index 14 is 0x080000F8.
    for (std::size_t i = 0; i < std::size(tail); ++i) expect_line(lines[14 + i], tail[i]);
    // The data word 44332211 decodes with condition mi: conditional like every non-AL ARM line.
    EXPECT_TRUE(lines[10].conditional);
}

TEST(GbaListing, ThumbLinesOfOurProgram) {
    auto core = listing_core();
    const auto lines = core->disassemble(cpu_id, request("thumb", 10, 0x08000123));  // rounds down to ...122
    ASSERT_EQ(lines.size(), 10u);
    // Thumb reads pc as the address plus 4, rounded down to a word for literal loads: 0x122 + 4 =
    // 0x126, down to 0x124, plus 8 is 0x12C. The long branch takes two lines. The first half at
    // 0x124 gives 0x124 + 4 + 0 = 0x128, and the second adds 8 to reach 0x130, so only the second
    // carries the target.
    const Expected want[] = {
        {0x08000122, "02 48", "ldr r0, [pc, #0x8]", seq, {}, "[0800012C] = CAFEBABE", TokenKind::MnemonicData, false},
        {0x08000124, "00 F0", "blh 0x0", seq, {}, "", TokenKind::MnemonicFlow, false},
        {0x08000126, "04 F8", "bll lr, #0x8", FlowKind::Call, 0x08000130, "→ 08000130", TokenKind::MnemonicFlow, false},
        {0x08000128, "10 BD", "pop {r4, pc}", FlowKind::Return, {}, "", TokenKind::MnemonicFlow, false},
        {0x0800012A, "70 47", "bx r14", FlowKind::Return, {}, "", TokenKind::MnemonicFlow, false},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) expect_line(lines[i], want[i]);
    // Indexes 5 and 6 are the two halves of the literal at 0x0800012C and are passed over. The
    // branch at 0x130 goes to itself: 0x130 + 4 - 4.
    expect_line(lines[7], {0x08000130, "FE E7", "b -0x4", FlowKind::Jump, 0x08000130, "→ 08000130",
                           TokenKind::MnemonicFlow, false});
    // Here pc is 0x132 + 4 = 0x136, rounded down to 0x134, and adding 4 gives 0x138. Without the
    // rounding the annotation would be two too high.
    expect_line(lines[8],
                {0x08000132, "01 A0", "add r0, pc, #0x4", seq, {}, "→ 08000138", TokenKind::MnemonicAlu, false});
    // A second half whose halfword before is no first half has no target.
    expect_line(lines[9],
                {0x08000134, "00 F8", "bll lr, #0x0", FlowKind::Call, {}, "", TokenKind::MnemonicFlow, false});
    for (const DisasmLine& l : lines) EXPECT_EQ(l.length, 2u);
}

TEST(GbaListing, LiveBxThroughTheLinkRegisterAndTheStateOfTheProcessor) {
    auto core = listing_core();
    // The bound of 100 steps turns a program that never arrives into a failed ASSERT below instead
    // of a hang.
    for (int i = 0; i < 100 && core->pc(cpu_id) != 0x080000D8; ++i) core->debug_step();
    ASSERT_EQ(core->pc(cpu_id), 0x080000D8u);
    // The load at 0x080000C4 put this value in r14. Bit 0 is set, so the bx will switch to Thumb.
    ASSERT_EQ(core->machine().cpu.regs[14], 0x08000123u);
    const auto live = core->disassemble_one(cpu_id, request(std::nullopt, 10, 0x080000D8));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->length, 4u);  // T clear: ARM
    // The target is the register's value with the Thumb bit cleared: 0x08000123 becomes
    // 0x08000122. In the static listing of the same line there is no target, because only the line
    // about to execute may use live registers.
    EXPECT_EQ(live->target, 0x08000122u);
    EXPECT_EQ(live->annotation, "→ 08000122");
    // The same address listed as Thumb is not the live line.
    const auto as_thumb = core->disassemble(cpu_id, request("thumb", 1, 0x080000D8));
    ASSERT_EQ(as_thumb.size(), 1u);
    EXPECT_EQ(as_thumb[0].target, std::nullopt);

    // Into the Thumb code: without a mode the lines are two bytes long.
    for (int i = 0; i < 100 && core->pc(cpu_id) != 0x08000130; ++i) core->debug_step();
    ASSERT_EQ(core->pc(cpu_id), 0x08000130u);
    const auto thumb = core->disassemble(cpu_id, request(std::nullopt, 2, 0x08000130));
    ASSERT_EQ(thumb.size(), 2u);
    EXPECT_EQ(thumb[0].text, "b -0x4");
    EXPECT_EQ(thumb[1].address, 0x08000132u);
    // An ARM listing at the pc while in Thumb state is not live either.
    auto& regs = core->machine().cpu.regs;
    // If the listing took this bx for the live line, it would show a target made from this value;
    // the expectation below is that it shows none.
    regs[14] = 0x08000201;
    core->machine().bus.write32(0x02000000, 0xE12FFF1E);  // bx r14 in work RAM, listed only
    EXPECT_EQ(core->disassemble(cpu_id, request("arm", 1, 0x02000000))[0].target, std::nullopt);
}

TEST(GbaListing, RequestsThatGiveNoOrFewLines) {
    auto core = listing_core();
    EXPECT_TRUE(core->disassemble("gba.bus", request("arm", 4, 0x08000000)).empty());
    // Mode ids are matched with their case, so "ARM" names no mode and yields no lines.
    EXPECT_TRUE(core->disassemble(cpu_id, request("ARM", 4, 0x08000000)).empty());
    EXPECT_TRUE(core->disassemble(cpu_id, request("arm", 0, 0x08000000)).empty());
    EXPECT_EQ(core->disassemble_one("gba.bus", request("arm", 1, 0)), std::nullopt);
    // From 0xFFFFFFF8 there is room for two words. The listing must end there and not wrap round
    // to address 0.
    const auto end = core->disassemble(cpu_id, request("arm", 5, 0xFFFFFFF8));
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[1].address, 0xFFFFFFFCu);
    // The odd start rounds down to 0xFFFFFFFC, which leaves two halfwords.
    const auto thumb_end = core->disassemble(cpu_id, request("thumb", 5, 0xFFFFFFFD));
    ASSERT_EQ(thumb_end.size(), 2u);
    EXPECT_EQ(thumb_end[1].address, 0xFFFFFFFEu);
    // A huge count near the end of the address space lists what is left: 256 bytes of words.
    const auto huge = core->disassemble(cpu_id, request("arm", 2147483648u, 0xFFFFFF00));
    ASSERT_EQ(huge.size(), 64u);
    EXPECT_EQ(huge.back().address, 0xFFFFFFFCu);
    // The largest possible count: multiplying it by the line length would overflow, so it has to
    // be limited by the space left, 256 / 2 = 128 lines.
    EXPECT_EQ(core->disassemble(cpu_id, request("thumb", ~std::uint64_t{0}, 0xFFFFFF00)).size(), 128u);
    // An unaligned start rounds down to the line length of the mode: address 3 becomes 0 for ARM
    // and 2 for Thumb.
    EXPECT_EQ(core->disassemble(cpu_id, request("arm", 1, 0x08000003))[0].address, 0x08000000u);
    EXPECT_EQ(core->disassemble(cpu_id, request("thumb", 1, 0x08000003))[0].address, 0x08000002u);
    // A count of 10 makes no difference here; the single-line form rounds the address the same way
    // and returns one line.
    const auto one = core->disassemble_one(cpu_id, request("arm", 10, 0x080000C3));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->address, 0x080000C0u);
}

TEST(GbaListing, ListingLeavesTheMachineAlone) {
    auto core = listing_core();
    core->debug_step();
    const auto before = core->save_state();
    // Without this check two failed saves would compare equal below and the test would pass with
    // nothing compared.
    ASSERT_TRUE(before);
    (void)core->disassemble(cpu_id, request("arm", 64, 0x04000000));  // the I/O registers
    (void)core->disassemble(cpu_id, request("thumb", 64, 0x080000C0));
    // Both listings only peek. A real bus read could change I/O registers or timing, and the saved
    // states would then differ.
    EXPECT_EQ(core->save_state(), before);
}

// The core keeps the window it listed last and copies the lines whose instruction and facts are unchanged: after
// each change below the window listed again is the listing of a core that keeps nothing.
TEST(GbaListing, AWindowListedAgainFollowsEveryChange) {
    auto core = listing_core();
    auto& m = core->machine();
    // Our program copied into work RAM, where its words can change.
    for (std::uint32_t i = 0; i < 0x80; i += 4) m.bus.write32(0x02000000 + i, m.bus.peek32(0x080000C0 + i));
    // Placed straight after the 0x80 copied bytes. With the pc set here this is the live line, and
    // it lies inside the ARM windows of 40 words, which reach 0x0200009F.
    m.bus.write32(0x02000080, 0xE12FFF11);  // bx r1
    core->set_pc(cpu_id, 0x02000080);
    ASSERT_EQ(core->pc(cpu_id), 0x02000080u);
    struct Case {
        const char* change;
        std::optional<std::string_view> mode;
        std::uint32_t start;
        void (*apply)(gba::core::GbaCore&);
    };
    // The cases run in order on one machine. Changes add up, and each listing starts from the
    // window the previous case left, so moving a row changes what it exercises. Copied addresses
    // are the ROM address less 0x080000C0: the literal at 0x080000F0 is at 0x02000030, and the bx
    // r14 at 0x02000018, which is not the pc.
    const Case cases[] = {
        {"nothing", std::nullopt, 0x02000000, [](gba::core::GbaCore&) {}},
        {"an instruction", std::nullopt, 0x02000000,
         [](gba::core::GbaCore& c) { c.bus.write32(0x02000008, 0xE3A02001); }},
        {"the literal a load reads", std::nullopt, 0x02000000,
         [](gba::core::GbaCore& c) { c.bus.write32(0x02000030, 0xDEADBEEF); }},
        {"the register of the live bx", std::nullopt, 0x02000000,
         [](gba::core::GbaCore& c) { c.cpu.regs[1] = 0x0800013F; }},
        {"the link register", "arm", 0x02000000, [](gba::core::GbaCore& c) { c.cpu.regs[14] = 0x02000010; }},
        {"the window moved by a line", std::nullopt, 0x02000004, [](gba::core::GbaCore&) {}},
        {"the window listed as Thumb", "thumb", 0x02000004, [](gba::core::GbaCore&) {}},
        {"the first half of a long branch", "thumb", 0x02000004,
         [](gba::core::GbaCore& c) { c.bus.write16(0x02000064, 0xF001); }},
        {"the window listed as ARM again", "arm", 0x02000000, [](gba::core::GbaCore&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply(m);
        const DisasmRequest r = request(c.mode, 40, c.start);
        const auto listed = core->disassemble(cpu_id, r);
        // The free function works from the machine alone and serves as the reference. The repeated
        // request after it must give the same lines with nothing changed in between.
        EXPECT_EQ(listed, gba::debug::disassemble(m, cpu_id, r));
        EXPECT_EQ(core->disassemble(cpu_id, r), listed);
        // One line asked for alone reads the kept window and leaves it.
        const DisasmRequest one = request(c.mode, 1, c.start + 8);
        EXPECT_EQ(core->disassemble(cpu_id, one), gba::debug::disassemble(m, cpu_id, one));
    }
}

TEST(GbaListing, TokenClassifier) {
    using gba::debug::classify_arm_token;
    struct C {
        const char* word;
        std::uint8_t kind;
    };
    // Shift names give 3, a cpsr or spsr with a field suffix gives 9, and 255 means neither. Case
    // is ignored, but the whole word must match: "lsls" and "xcpsr_f" fail, as do an empty suffix,
    // a bare "cpsr" and the "q" in "cpsr_fq".
    const C cases[] = {{"LSL", 3},     {"rrx", 3},      {"cpsr_", 255}, {"cpsr_fq", 255}, {"spsr_cxsf", 9},
                       {"CPSR_fc", 9}, {"apsr_f", 255}, {"cpsr", 255},  {"lsls", 255},    {"xcpsr_f", 255}};
    for (const C& c : cases) EXPECT_EQ(classify_arm_token(c.word), c.kind) << c.word;
    // Through the tokenizer: the shift name takes the arithmetic colour, the field selector the register one.
    auto core = listing_core();
    core->machine().bus.write32(0x02000000, 0xE0812103);  // add r2, r1, r3, lsl #2
    core->machine().bus.write32(0x02000004, 0xE129F000);  // msr cpsr_fc, r0
    const auto lines = core->disassemble(cpu_id, request("arm", 2, 0x02000000));
    // The flags gather over all tokens of a line, so the test does not depend on a token's
    // position. The prefix match allows for text after the name in the same token.
    bool shift_seen = false, psr_seen = false;
    for (const auto& t : lines[0].tokens)
        shift_seen |= t.text.view().starts_with("lsl") && t.kind == TokenKind::MnemonicAlu;
    for (const auto& t : lines[1].tokens)
        psr_seen |= t.text.view().starts_with("cpsr_fc") && t.kind == TokenKind::Register;
    EXPECT_TRUE(shift_seen);
    EXPECT_TRUE(psr_seen);
    EXPECT_EQ(lines[1].tokens[0].kind, TokenKind::MnemonicOther);
}

}  // namespace
