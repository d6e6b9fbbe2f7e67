// The disassembly window: where it is anchored, when it is rebuilt, its marks, and the pointer actions; on a fake
// stream core and on the demo programs' real cores.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "disasm/breakpoints.hpp"
#include "disasm/cpu_view.hpp"
#include "disasm/tests/fake_core.hpp"
#include "zelvo/torvel/widgets/disassembly/linear.hpp"

namespace zelvo::debugger::disasm {
namespace {

using test::demo_core;
using test::StreamCore;

CpuView view_of(const DebugCore& core, std::size_t index = 0) {
    return CpuView::for_processor(core.processors().at(index));
}

// How a refresh ended: where the window starts, whether the core was asked to decode, the program-counter line.
struct RefreshCase {
    const char* name;
    bool follow;
    bool graph;
    bool hashes;
    bool force;
    std::uint32_t next_pc;
    bool change_code;  // a byte inside the first window changes before the second refresh
    std::uint32_t expected_start;
    bool expect_decode;
    std::optional<std::size_t> expected_pc_line;
};

class RefreshTable : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshTable, SecondRefreshAnchorsAndRebuildsAsExpected) {
    const RefreshCase& c = GetParam();
    StreamCore core;
    core.hashes = c.hashes;
    core.pc_value = 0x1000;
    CpuView view = view_of(core);
    view.follow_pc = c.follow;
    view.graph_mode = c.graph;
    refresh_disassembly(view, core, false);
    // All instructions are one byte: the first window starts 48 before the program counter (0 in the graph view).
    const std::uint32_t first_start = c.graph ? 0x1000 : (c.follow ? 0x1000 - 48 : 0);
    ASSERT_EQ(view.listing_start, first_start) << c.name;
    ASSERT_EQ(view.listing->lines.size(), 200u);

    core.pc_value = c.next_pc;
    if (c.change_code) core.memory[first_start + 5] = 0x42;
    core.disassemble_calls = 0;
    const auto before = view.listing;
    const std::vector<models::debugger::DisasmLine> before_lines = before->lines;
    refresh_disassembly(view, core, c.force);
    EXPECT_EQ(view.listing_start, c.expected_start) << c.name;
    EXPECT_EQ(core.disassemble_calls > 0, c.expect_decode) << c.name;
    // A decoded window of the same lines keeps the listing shown; any other decoded window replaces it, the same
    // window with a changed byte too.
    EXPECT_EQ(view.listing != before, c.expect_decode && !(view.listing->lines == before_lines)) << c.name;
    if (c.expect_decode && c.change_code && c.expected_start == first_start) {
        EXPECT_NE(view.listing, before) << c.name;
    }
    EXPECT_EQ(view.pc_line, c.expected_pc_line) << c.name;
    EXPECT_EQ(view.code_hash.has_value(), c.hashes) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Window, RefreshTable,
    ::testing::Values(
        // Program counter moved inside the window, code unchanged: one hash request, no decoding, same start.
        RefreshCase{"valid_hash", true, false, true, false, 0x1010, false, 0x1000 - 48, false, 48 + 16},
        RefreshCase{"changed_hash", true, false, true, false, 0x1010, true, 0x1000 - 48, true, 48 + 16},
        // Left the window: the search puts the start 48 before it again.
        RefreshCase{"pc_outside_follow", true, false, true, false, 0x3000, false, 0x3000 - 48, true, 48},
        RefreshCase{"pc_outside_no_follow", false, false, true, false, 0x3000, false, 0, false, std::nullopt},
        RefreshCase{"pc_outside_no_follow_code_changed", false, false, true, false, 0x3000, true, 0, true,
                    std::nullopt},
        RefreshCase{"forced_follow_reanchors_inside", true, false, true, true, 0x1010, false, 0x1010 - 48, true, 48},
        RefreshCase{"graph_reanchors_at_pc", true, true, true, false, 0x3000, false, 0x3000, true, 0},
        RefreshCase{"graph_inside_keeps", true, true, true, false, 0x1010, false, 0x1000, false, 16},
        // Without hashes every refresh decodes, even when nothing moved; the same lines keep the listing.
        RefreshCase{"no_hash_core", true, false, false, false, 0x1000, false, 0x1000 - 48, true, 48},
        RefreshCase{"no_hash_core_code_changed", true, false, false, false, 0x1000, true, 0x1000 - 48, true, 48}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Following, the program counter leaving the window: the old window is decoded again only when its code changed
// (it might then reach the program counter); unchanged, it is the listing shown, and only the new window is decoded.
TEST(DisassemblyWindow, APcLeavingTheWindowDecodesTheOldWindowOnlyWhenItsCodeChanged) {
    struct Case {
        const char* name;
        bool change_code;
        std::vector<std::uint32_t> decoded_windows;  // the starts of the whole windows asked, in order
    };
    const Case cases[] = {
        {"unchanged", false, {0x3000 - 48}},
        {"changed", true, {0x1000 - 48, 0x3000 - 48}},
    };
    for (const Case& c : cases) {
        StreamCore core;
        core.pc_value = 0x1000;
        CpuView view = view_of(core);
        view.follow_pc = true;
        refresh_disassembly(view, core, false);
        ASSERT_EQ(view.listing_start, 0x1000u - 48) << c.name;

        core.pc_value = 0x3000;
        if (c.change_code) core.memory[0x1000 - 48 + 5] = 0x42;
        core.requests.clear();
        refresh_disassembly(view, core, false);
        std::vector<std::uint32_t> windows;
        for (const DisasmRequest& r : core.requests)
            if (r.count == window_lines) windows.push_back(r.start);
        EXPECT_EQ(windows, c.decoded_windows) << c.name;
        EXPECT_EQ(view.listing_start, 0x3000u - 48) << c.name;
        EXPECT_EQ(view.pc_line, 48u) << c.name;
        EXPECT_EQ(view.code_hash, core.code_hash("cpu", request_for(view, window_lines, 0x3000 - 48))) << c.name;
    }
}

TEST(DisassemblyWindow, SearchStartsAtZeroNearTheBottomAndFallsBackToThePc) {
    StreamCore core;
    core.pc_value = 0x10;
    CpuView view = view_of(core);
    refresh_disassembly(view, core, false);
    EXPECT_EQ(view.listing_start, 0u);
    EXPECT_EQ(view.pc_line, 0x10u);

    // Every instruction before 0x2000 reaches one byte past it: no start in front decodes into a line at 0x2000.
    for (std::uint32_t a = 0x2000 - 48; a < 0x2000; ++a) core.lengths[a] = static_cast<std::uint8_t>(0x2000 - a + 1);
    core.pc_value = 0x2000;
    refresh_disassembly(view, core, false);
    EXPECT_EQ(view.listing_start, 0x2000u);
    EXPECT_EQ(view.pc_line, 0u);

    // Five-byte instructions everywhere: the first start in increasing order that reaches the program counter is
    // 45 before it (48, 47 and 46 are not multiples of 5).
    StreamCore fives;
    for (std::uint32_t a = 0x4000 - 48; a < 0x4400; ++a) fives.lengths[a] = 5;
    fives.pc_value = 0x4000;
    CpuView v2 = view_of(fives);
    refresh_disassembly(v2, fives, true);
    EXPECT_EQ(v2.listing_start, 0x4000u - 45);
    EXPECT_EQ(v2.pc_line, 9u);
}

TEST(DisassemblyWindow, ScrollsThePcLineToTheThirdRow) {
    StreamCore core;
    CpuView view = view_of(core);
    const float h = torvel::disassembly::row::height;
    core.pc_value = 0x1000;
    refresh_disassembly(view, core, false);  // pc_line 48: row 46 at the top
    EXPECT_FLOAT_EQ(view.list_scroll->scroll->offset.y, -46 * h);
    for (auto [pc, top] : {std::pair{0x1000u - 48 + 10, 8.0f}, {0x1000u - 48 + 1, 0.0f}, {0x1000u - 48, 0.0f}}) {
        core.pc_value = pc;
        refresh_disassembly(view, core, false);
        EXPECT_FLOAT_EQ(view.list_scroll->scroll->offset.y, -top * h) << pc;
    }
    // The graph view is never scrolled.
    view.list_scroll->scroll->offset.y = -1;
    set_graph_mode(view, core, true);
    EXPECT_FLOAT_EQ(view.list_scroll->scroll->offset.y, -1.0f);
    EXPECT_EQ(view.listing_start, core.pc_value);
}

TEST(DisassemblyWindow, PcAndFetchMarksAndTheLiveAnnotation) {
    StreamCore core;
    core.fetch = 0x1002;
    core.annotation = "A=12";
    CpuView view = view_of(core);
    refresh_disassembly(view, core, false);
    EXPECT_EQ(view.pc_line, 48u);
    EXPECT_EQ(view.fetch_pc_line, 50u);
    ASSERT_TRUE(view.pc_annotation);
    EXPECT_EQ(view.pc_annotation->view(), "A=12");

    core.fetch.reset();
    core.annotation.clear();
    locate_pc(view, core, 0x1000);
    EXPECT_FALSE(view.fetch_pc_line);
    EXPECT_FALSE(view.pc_annotation);
    locate_pc(view, core, 0x9000);  // outside the window
    EXPECT_FALSE(view.pc_line);
}

TEST(DisassemblyWindow, UnknownProcessorGivesAnEmptyListingRebuiltEachTime) {
    StreamCore core;
    CpuView view = CpuView::for_processor(CpuInfo::make("nope", "Nope", "bus"));
    refresh_disassembly(view, core, false);
    EXPECT_TRUE(view.listing->lines.empty());
    EXPECT_FALSE(view.pc_line);
    core.disassemble_calls = 0;
    refresh_disassembly(view, core, false);
    EXPECT_GT(core.disassemble_calls, 0u);
    EXPECT_TRUE(view.breakpoint_marks->empty());
}

TEST(DisassemblyWindow, ShowBytesRepublishesWithoutDecoding) {
    StreamCore core;
    CpuView view = view_of(core);
    refresh_disassembly(view, core, false);
    const auto before = view.listing;
    const auto marks = view.breakpoint_marks;
    const auto hash = view.code_hash;
    core.disassemble_calls = core.hash_calls = 0;
    toggle_show_bytes(view);
    EXPECT_EQ(core.disassemble_calls + core.hash_calls, 0u);
    EXPECT_TRUE(view.show_bytes);
    EXPECT_TRUE(view.listing->show_bytes);
    EXPECT_FALSE(before->show_bytes);  // the old snapshot is left as it was
    EXPECT_EQ(view.listing->lines.size(), before->lines.size());
    EXPECT_EQ(view.breakpoint_marks, marks);
    EXPECT_EQ(view.code_hash, hash);
}

TEST(DisassemblyWindow, MarksOnlyThisProcessorsExecuteBreakpointsInItsRegion) {
    StreamCore core;
    CpuView view = view_of(core);
    refresh_disassembly(view, core, false);  // lines 0x0FD0..0x1097
    const SharedString cpu("cpu"), bus("bus");
    view.cpu_breakpoints = {
        Breakpoint{cpu, bus, 0x1000, 0x1001, AccessKind::Execute},
        Breakpoint{SharedString("other"), bus, 0x1005, 0x1005, AccessKind::Execute},
        Breakpoint{cpu, SharedString("vram"), 0x1006, 0x1006, AccessKind::Execute},
        Breakpoint{cpu, bus, 0x1007, 0x1007, AccessKind::Write},
    };
    rebuild_breakpoint_marks(view);
    const torvel::disassembly::BreakpointMarks expected = {{48, 0}, {49, 0}};
    EXPECT_EQ(*view.breakpoint_marks, expected);
}

TEST(DisassemblyWindow, DecodeSelectorChangesOnlyOnARealChange) {
    StreamCore core;
    CpuView view = CpuView::for_processor(CpuInfo::with_modes(
        CpuInfo::make("cpu", "CPU", "bus"), {LabeledId::make("arm", "ARM"), LabeledId::make("thumb", "Thumb")}));
    refresh_disassembly(view, core, false);
    core.disassemble_calls = 0;
    EXPECT_FALSE(select_decode_mode(view, core, "live"));
    EXPECT_FALSE(select_decode_mode(view, core, "mode:"));
    EXPECT_FALSE(select_decode_mode(view, core, "mode:x86"));
    EXPECT_EQ(core.disassemble_calls, 0u);

    EXPECT_TRUE(select_decode_mode(view, core, "mode:thumb"));
    EXPECT_EQ(view.mode_index, 1u);
    EXPECT_EQ(view.listing->lines.front().text.view(), "opEA thumb");
    ASSERT_TRUE(core.requests.back().mode);
    EXPECT_EQ(core.requests.back().mode->view(), "thumb");
    core.disassemble_calls = 0;
    EXPECT_FALSE(select_decode_mode(view, core, "mode:thumb"));
    EXPECT_EQ(core.disassemble_calls, 0u);
    EXPECT_TRUE(select_decode_mode(view, core, "mode:arm"));
    EXPECT_EQ(view.listing->lines.front().text.view(), "opEA arm");
    EXPECT_TRUE(select_decode_mode(view, core, "model"));  // no colon: the live decode
    EXPECT_FALSE(view.mode_index);
}

TEST(GraphPointer, PressFreezesTheAnimationWhereItIs) {
    CpuView view;
    const ui::Instant t0{};
    graph_jump(view, {0, 0}, {100, -200}, t0);
    EXPECT_TRUE(view.follow_suspended);
    EXPECT_TRUE(view.follow_pc);  // the shared preference is left alone
    EXPECT_FALSE(graph_press(view, {5, 5}, t0 + std::chrono::milliseconds(130)));
    const float e = 1.0f - 0.03125f;  // t = 0.5: 1 - 0.5^5
    EXPECT_NEAR(view.pan.x, 100 * e, 1e-3);
    EXPECT_NEAR(view.pan.y, -200 * e, 1e-3);
    EXPECT_FALSE(view.pan_started);
    EXPECT_TRUE(graph_drag(view, {15, 0}));
    EXPECT_NEAR(view.pan.x, 100 * e + 10, 1e-3);
    EXPECT_NEAR(view.pan.y, -200 * e - 5, 1e-3);
    // The animation ends at its target.
    graph_jump(view, {0, 0}, {7, 8}, t0);
    EXPECT_FLOAT_EQ(displayed_pan(view, t0 + std::chrono::seconds(2)).x, 7.0f);
}

TEST(GraphPointer, SizeHoverAndLineClicks) {
    CpuView view;
    view.graph_size = {100, 100};
    EXPECT_FALSE(graph_size(view, {100.5f, 99.5f}));
    EXPECT_TRUE(graph_size(view, {100.6f, 100}));
    EXPECT_FALSE(graph_hover(view, std::nullopt));
    EXPECT_TRUE(graph_hover(view, 3));
    EXPECT_FALSE(graph_hover(view, 3));
    EXPECT_TRUE(graph_hover(view, std::nullopt));

    StreamCore core;
    core.lengths[0x1000] = 3;
    CpuView list = view_of(core);
    refresh_disassembly(list, core, false);
    line_click(list, *list.listing, 48);
    EXPECT_EQ(list.selected_address, 0x1000u);
    line_click(list, *list.listing, 48);
    EXPECT_FALSE(list.selected_address);
    line_click(list, *list.listing, 48);
    line_right_click(list, *list.listing, 48, {3, 4});
    EXPECT_EQ(list.selected_address, 0x1000u);
    ASSERT_TRUE(list.context_menu);
    EXPECT_EQ(list.context_menu->address_text.view(), "1000");
    EXPECT_EQ(list.context_menu->length, 3u);
    EXPECT_TRUE(line_click(list, *list.listing, 5000));  // outside: nothing changes, still redrawn
    EXPECT_EQ(list.selected_address, 0x1000u);
}

TEST(GraphPointer, AJumpSuspendsFollowingUntilTheFollowSwitch) {
    StreamCore core;
    CpuView view = view_of(core);
    set_graph_mode(view, core, true);
    graph_jump(view, {0, 0}, {50, 50}, ui::Clock::now());
    core.pc_value = 0x5000;
    refresh_disassembly(view, core, false);
    EXPECT_EQ(view.listing_start, 0x1000u);  // not following
    EXPECT_TRUE(view.pan_started);
    set_follow_pc(view, core, true);
    EXPECT_FALSE(view.follow_suspended);
    EXPECT_EQ(view.listing_start, 0x5000u);
    EXPECT_FALSE(view.pan_started);
}

// The demo programs' cores.

TEST(DemoCores, SnesListingIsRevalidatedByHashAndSetPcMovesTheMark) {
    auto core = demo_core(System::Snes, ZELVO_DEMO_SNES);
    if (!core) GTEST_SKIP() << "the SNES demo program was not built";
    CpuView view = view_of(*core);
    refresh_disassembly(view, *core, false);
    ASSERT_EQ(view.listing->lines.size(), 200u);
    ASSERT_TRUE(view.pc_line);
    ASSERT_TRUE(view.code_hash);
    const auto before = view.listing;
    refresh_disassembly(view, *core, false);
    EXPECT_EQ(view.listing, before);  // confirmed by the hash, not rebuilt

    const DisasmLine target = view.listing->lines.at(*view.pc_line + 5);
    core->set_pc(view.cpu_id.view(), target.address);
    const std::size_t old_line = *view.pc_line;
    refresh_disassembly(view, *core, false);
    EXPECT_EQ(view.listing, before);  // still inside the window: the hash keeps the listing
    EXPECT_EQ(view.pc_line, old_line + 5);
    EXPECT_EQ(view.listing->lines[*view.pc_line].address, target.address);
}

TEST(DemoCores, GbaHasNoHashAndTheSelectorForcesArmOrThumb) {
    auto core = demo_core(System::Gba, ZELVO_DEMO_GBA);
    if (!core) GTEST_SKIP() << "the GBA demo program was not built";
    CpuView view = view_of(*core);
    ASSERT_EQ(view.modes.size(), 2u);
    refresh_disassembly(view, *core, false);
    ASSERT_FALSE(view.listing->lines.empty());
    EXPECT_FALSE(view.code_hash);
    const auto before = view.listing;
    refresh_disassembly(view, *core, false);
    EXPECT_EQ(view.listing, before);  // decoded again, the same lines: the listing shown stays

    ASSERT_TRUE(select_decode_mode(view, *core, "mode:thumb"));
    for (const DisasmLine& line : view.listing->lines) ASSERT_EQ(line.length, 2u) << line.address;
    ASSERT_TRUE(select_decode_mode(view, *core, "mode:arm"));
    for (const DisasmLine& line : view.listing->lines) ASSERT_EQ(line.length, 4u) << line.address;
}

// The GBA core decodes its window again on every refresh from what it kept of the last one: whatever changes the
// code in the window, the listing shown is the one a core that keeps nothing lists. A program in work RAM at
// 0x03000100: "str r0, [r1]" then "b ." (a branch to itself).
constexpr std::uint32_t gba_code = 0x03000100;
constexpr std::uint32_t gba_patched = 0x03000120;  // a word of the window the changes below write
constexpr std::uint32_t mov_r2_1 = 0xE3A02001;     // mov r2, #1
constexpr std::uint32_t mov_r3_2 = 0xE3A03002;     // mov r3, #2

void gba_write(DebugCore& core, std::uint32_t address, std::uint32_t value) {
    ASSERT_TRUE(core.bus_write("gba.bus", address, BusWidth::Word, value)) << address;
}

std::uint32_t gba_word(DebugCore& core, std::uint32_t address) {
    return core.bus_read("gba.bus", address, BusWidth::Word).value_or(0);
}

struct GbaCodeChange {
    const char* name;
    // Before the window is first listed: the word at gba_patched the debugger writes (none: left as the program
    // has it, 0).
    std::uint32_t prepared_word;
    // Makes the change; `state` is the machine saved once the program was in place, before the prepared word.
    void (*apply)(DebugCore& core, const std::vector<std::uint8_t>& state);
    // The word at gba_patched after the change; none where the change moves the window away.
    std::optional<std::uint32_t> patched_word;
};

const GbaCodeChange gba_code_changes[] = {
    {"nothing", 0, [](DebugCore&, const std::vector<std::uint8_t>&) {}, 0},
    {"the processor stores into its own window", 0,
     [](DebugCore& core, const std::vector<std::uint8_t>&) {
         ASSERT_TRUE(core.set_register("gba.arm7tdmi", "r0", mov_r2_1));
         ASSERT_TRUE(core.set_register("gba.arm7tdmi", "r1", gba_patched));
         ASSERT_TRUE(core.set_register("gba.arm7tdmi", "pc", gba_code));
         core.debug_step();  // the str
     },
     mov_r2_1},
    {"a DMA copies into the window", 0,
     [](DebugCore& core, const std::vector<std::uint8_t>&) {
         gba_write(core, 0x02000000, mov_r3_2);
         gba_write(core, 0x040000D4, 0x02000000);   // DMA3 source
         gba_write(core, 0x040000D8, gba_patched);  // DMA3 destination
         // One word, 32-bit units, started at once.
         gba_write(core, 0x040000DC, 0x84000001);
         for (int i = 0; i < 8 && gba_word(core, gba_patched) != mov_r3_2; ++i) core.debug_step();
     },
     mov_r3_2},
    {"the debugger writes a word", 0,
     [](DebugCore& core, const std::vector<std::uint8_t>&) { gba_write(core, gba_patched, mov_r3_2); }, mov_r3_2},
    {"a state saved before is loaded", mov_r2_1,
     [](DebugCore& core, const std::vector<std::uint8_t>& state) { ASSERT_TRUE(core.load_state(state)); }, 0},
    {"the thumb state decodes the window anew", 0,
     [](DebugCore& core, const std::vector<std::uint8_t>&) {
         // CPSR with T set, in system mode.
         ASSERT_TRUE(core.set_register("gba.arm7tdmi", "cpsr", 0x0000003F));
     },
     0},
    {"a reset", mov_r2_1, [](DebugCore& core, const std::vector<std::uint8_t>&) { core.reset(); }, std::nullopt},
};

void PrintTo(const GbaCodeChange& c, std::ostream* out) { *out << c.name; }

class GbaCodeChanges : public ::testing::TestWithParam<GbaCodeChange> {};

TEST_P(GbaCodeChanges, TheWindowShowsTheCodeAsItIsNow) {
    const GbaCodeChange& c = GetParam();
    auto core = demo_core(System::Gba, ZELVO_DEMO_GBA);
    if (!core) GTEST_SKIP() << "the GBA demo program was not built";
    gba_write(*core, gba_code, 0xE5810000);      // str r0, [r1]
    gba_write(*core, gba_code + 4, 0xEAFFFFFE);  // b .
    ASSERT_TRUE(core->set_register("gba.arm7tdmi", "pc", gba_code + 4));
    const auto state = core->save_state();
    ASSERT_TRUE(state);
    if (c.prepared_word != 0) gba_write(*core, gba_patched, c.prepared_word);
    CpuView view = view_of(*core);
    refresh_disassembly(view, *core, false);
    refresh_disassembly(view, *core, false);  // the window asked for again, as every frame of a run does
    const auto shown = [&] {
        const auto lines = view.listing->lines;
        const auto at = std::ranges::find(lines, gba_patched, &DisasmLine::address);
        return at == lines.end() ? std::string("absent") : std::string(at->bytes_text.view());
    };
    const auto bytes = [](std::uint32_t w) {
        return fmt::format("{:02X} {:02X} {:02X} {:02X}", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
    };
    ASSERT_EQ(shown(), bytes(c.prepared_word));

    c.apply(*core, *state);
    if (c.patched_word) {
        ASSERT_EQ(gba_word(*core, gba_patched), *c.patched_word);
    }
    const auto before = view.listing;
    refresh_disassembly(view, *core, false);
    // Against a core that keeps nothing: the same machine's state in a fresh core lists the same window.
    auto fresh = demo_core(System::Gba, ZELVO_DEMO_GBA);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->load_state(*core->save_state()));
    EXPECT_EQ(view.listing->lines,
              fresh->disassemble(view.cpu_id.view(), request_for(view, window_lines, view.listing_start)));
    // A Thumb listing shows the halfword alone.
    if (c.patched_word && view.listing->lines.front().length == 4) {
        EXPECT_EQ(shown(), bytes(*c.patched_word));
    }
    if (std::string_view(c.name) == "nothing") {
        EXPECT_EQ(view.listing, before);  // the same lines: kept
    }
    ASSERT_TRUE(view.pc_line);
    EXPECT_EQ(view.listing->lines[*view.pc_line].address, core->pc(view.cpu_id.view()));
}

INSTANTIATE_TEST_SUITE_P(DemoCores, GbaCodeChanges, ::testing::ValuesIn(gba_code_changes),
                         [](const ::testing::TestParamInfo<GbaCodeChange>& param) {
                             std::string name;
                             for (const char ch : std::string_view(param.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

}  // namespace
}  // namespace zelvo::debugger::disasm
