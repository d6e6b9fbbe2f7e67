// Breakpoint entries: the panel's address rule, refusals, duplicates, ids, the active list and the views' copies;
// and runs of the demo cores stopping on an entry added here.

#include <gtest/gtest.h>

#include "disasm/breakpoints.hpp"
#include "disasm/cpu_view.hpp"
#include "disasm/tests/fake_core.hpp"

namespace zelvo::debugger::disasm {
namespace {

using test::demo_core;
using test::StreamCore;

// The text is read as bare hexadecimal: blanks around it are dropped, the Unicode ones too, and a
// single leading plus is allowed, but no prefix, minus, separator or inner blank. The limit is on
// the value, not the digit count: nine digits pass in 0FFFFFFFF because the first is zero, while
// 100000000 does not fit in 32 bits.
TEST(BreakpointAddress, ParseRule) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"", std::nullopt},
        {"xyz", std::nullopt},
        {"1_0000", std::nullopt},
        {"100000000", std::nullopt},  // 33 bits
        {" 8000 ", 0x8000},
        {"0x8000", std::nullopt},
        {"$10", std::nullopt},
        {"-5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++1", std::nullopt},
        {"\t+1f\n", 0x1F},
        {"0FFFFFFFF", 0xFFFFFFFF},
        {"000000000000abcDEF", 0xABCDEF},
        {"\xC2\xA0"
         "7E00"
         "\xE3\x80\x80",
         0x7E00},  // no-break space and ideographic space
        {"7E 00", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_breakpoint_address(text), expected) << text;
}

// A kind is the menu text's position, 0 to 2, and the adding functions below take that number. The
// match is on the whole text and its case.
TEST(BreakpointKinds, MenuTextsAndWatchRanges) {
    EXPECT_EQ(breakpoint_kind_named("execute"), 0);
    EXPECT_EQ(breakpoint_kind_named("read"), 1);
    EXPECT_EQ(breakpoint_kind_named("write"), 2);
    EXPECT_FALSE(breakpoint_kind_named("Write"));
    EXPECT_FALSE(breakpoint_kind_named("exec"));
    // The last address is inclusive, so four bytes from 0x8000 end at 0x8003; a length of 0 counts
    // as one byte.
    EXPECT_EQ(watch_last(0x8000, 0), 0x8000u);
    EXPECT_EQ(watch_last(0x8000, 4), 0x8003u);
    // 0xFFFFFFFE plus 3 would wrap round to 1, below the first address; the range is cut at the
    // top of the address space instead.
    EXPECT_EQ(watch_last(0xFFFFFFFE, 4), 0xFFFFFFFFu);
}

TEST(BreakpointList, PanelAddsRefusalsDuplicatesAndIds) {
    StreamCore core;
    BreakpointList list;
    const CpuView cpu = CpuView::for_processor(core.processors().front());
    EXPECT_EQ(add_from_panel(list, cpu, core, "xyz"), AddResult::Unparsed);
    EXPECT_EQ(add_from_panel(list, cpu, core, " +2100 "), AddResult::Added);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].label.view(), "$002100");
    EXPECT_EQ(list.entries[0].register_label.view(), "INIDISP");
    EXPECT_EQ(list.entries[0].cpu.view(), "cpu");
    EXPECT_EQ(list.entries[0].region.view(), "bus");
    // The same again: nothing new, the id counter stays.
    EXPECT_EQ(add_from_panel(list, cpu, core, "2100"), AddResult::Added);
    // A duplicate also answers Added, so the result alone does not tell whether the list grew. The
    // first entry took id 0, which leaves the counter at 1.
    EXPECT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.next_id, 1u);
    // The kind is part of what makes an entry a duplicate: the same address with kind 2 becomes a
    // second entry.
    list.kind = 2;
    EXPECT_EQ(add_from_panel(list, cpu, core, "2100"), AddResult::Added);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[1].kind, 2);
    EXPECT_EQ(list.entries[1].id, 1u);

    // A processor whose bus no processor addresses: data kinds refused, execute accepted.
    const CpuView blind = CpuView::for_processor(CpuInfo::make("cpu", "CPU", "vram"));
    // The panel takes the kind from the list, still 2 from above, so this asks for a write entry.
    EXPECT_EQ(add_from_panel(list, blind, core, "10"), AddResult::Refused);
    EXPECT_EQ(add_watchpoint(list, blind, core, 0x10, 2, 1), AddResult::Refused);
    const CpuView unlisted = CpuView::for_processor(CpuInfo::make("cpu", "CPU", "nowhere"));
    EXPECT_EQ(add_watchpoint(list, unlisted, core, 0x10, 2, 2), AddResult::Refused);
    EXPECT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(add_watchpoint(list, blind, core, 0x10, 2, 0), AddResult::Added);
    EXPECT_EQ(list.entries.back().last, 0x11u);

    // Remove the newest, add it again: a new, higher id.
    remove(list, 2);
    // The removed entry held id 2 and the counter had already moved to 3, so an id is not given
    // out a second time.
    EXPECT_EQ(add_watchpoint(list, blind, core, 0x10, 2, 0), AddResult::Added);
    EXPECT_EQ(list.entries.back().id, 3u);
    // The memory menu's range is for the given processor even in another processor's region.
    EXPECT_EQ(add_memory_breakpoint(list, cpu, core, SharedString("vram"), SharedString("x"), 0, 1, 1),
              AddResult::Refused);
    // The two ends are passed in reverse and stored in increasing order; the label is kept as
    // given.
    EXPECT_EQ(
        add_memory_breakpoint(list, cpu, core, SharedString("bus"), SharedString("$2100-$2101"), 0x2101, 0x2100, 1),
        AddResult::Added);
    EXPECT_EQ(list.entries.back().first, 0x2100u);
    EXPECT_EQ(list.entries.back().last, 0x2101u);
    EXPECT_EQ(list.entries.back().label.view(), "$2100-$2101");
}

TEST(BreakpointList, ActiveListFollowsEnabledAndReachesTheViews) {
    StreamCore core;
    BreakpointList list;
    CpuView cpu = CpuView::for_processor(core.processors().front());
    CpuView other = CpuView::for_processor(CpuInfo::make("apu", "APU", "aram"));
    // Marks are line numbers, so a listing has to exist before the sync. One-byte instructions put
    // its start at 0x1000 - 48.
    refresh_disassembly(cpu, core, false);
    std::vector<Breakpoint> memory_marks;
    add_watchpoint(list, cpu, core, 0x1000, 1, 0);
    add_watchpoint(list, cpu, core, 0x1002, 1, 2);
    add_watchpoint(list, other, core, 0x1003, 1, 0);
    // The vector holds copies of both views; the sync changes those, so the checks read them and
    // not cpu or other.
    std::vector<CpuView> views{cpu, other};
    sync_breakpoints(list, views, memory_marks);
    EXPECT_EQ(list.active.size(), 3u);
    EXPECT_EQ(memory_marks, list.active);
    EXPECT_EQ(views[0].cpu_breakpoints.size(), 2u);
    EXPECT_EQ(views[1].cpu_breakpoints.size(), 1u);
    const torvel::disassembly::BreakpointMarks marked = {{48, 0}};
    EXPECT_EQ(*views[0].breakpoint_marks, marked);

    switch_enabled(list, 0);
    sync_breakpoints(list, views, memory_marks);
    EXPECT_TRUE(views[0].breakpoint_marks->empty());
    EXPECT_EQ(list.active.size(), 2u);
    EXPECT_EQ(list.active.front().first, 0x1002u);
    switch_enabled(list, 77);  // unknown id: nothing
    EXPECT_EQ(list.active.size(), 2u);
    // No sync follows: switching an entry rebuilds the active list by itself, while the views and
    // memory marks are only reached through sync_breakpoints.
    switch_enabled(list, 0);
    EXPECT_EQ(list.active.front().first, 0x1000u);  // back in entry order
}

// Runs up to the given number of frames and returns the first reason other than Completed. The
// core is handed the active list, not the entries, so a switched-off entry cannot stop it.
StopReason run_frames(DebugCore& core, const BreakpointList& list, int frames) {
    for (int i = 0; i < frames; ++i) {
        const StopReason reason = core.run_until_break(list.active);
        if (reason != StopReason::Completed) return reason;
    }
    return StopReason::Completed;
}

TEST(DemoRuns, SnesStopsOnAnExecuteBreakpointAndAWriteWatchpoint) {
    auto core = demo_core(System::Snes, ZELVO_DEMO_SNES);
    if (!core) GTEST_SKIP() << "the SNES demo program was not built";
    CpuView cpu = CpuView::for_processor(core->processors().front());
    // An instruction the program reaches a few frames in: where it is after two frames.
    for (int i = 0; i < 2; ++i) core->run_frame();
    // Taking the address from a run keeps the test free of fixed program addresses. It relies on a
    // fresh core repeating the same run, and so arriving here again within the ten frames allowed
    // below.
    const std::uint32_t target = core->pc(cpu.cpu_id.view());

    auto fresh = demo_core(System::Snes, ZELVO_DEMO_SNES);
    BreakpointList list;
    ASSERT_EQ(add_watchpoint(list, cpu, *fresh, target, 1, 0), AddResult::Added);
    EXPECT_EQ(run_frames(*fresh, list, 10), StopReason::BreakpointHit);
    // The stop leaves the program counter on the entry's own address.
    EXPECT_EQ(fresh->pc(cpu.cpu_id.view()), target);

    // The stack page is written by the first call the program makes.
    BreakpointList writes;
    auto third = demo_core(System::Snes, ZELVO_DEMO_SNES);
    ASSERT_EQ(add_memory_breakpoint(writes, cpu, *third, cpu.region_id, SharedString("low"), 0x0000, 0x1FFF, 2),
              AddResult::Added);
    EXPECT_EQ(run_frames(*third, writes, 10), StopReason::BreakpointHit);
    // Switched off, the same run no longer stops.
    switch_enabled(writes, writes.entries.front().id);
    auto fourth = demo_core(System::Snes, ZELVO_DEMO_SNES);
    EXPECT_EQ(run_frames(*fourth, writes, 3), StopReason::Completed);
}

// The refusal seen on the fake core holds on the real one: a write range in a region other than
// the processor's own bus is turned down, and nothing is left in the list.
TEST(DemoRuns, SnesVramTakesNoWatchpoint) {
    auto core = demo_core(System::Snes, ZELVO_DEMO_SNES);
    if (!core) GTEST_SKIP() << "the SNES demo program was not built";
    const CpuView cpu = CpuView::for_processor(core->processors().front());
    BreakpointList list;
    EXPECT_EQ(add_memory_breakpoint(list, cpu, *core, SharedString("vram"), SharedString("v"), 0, 0xFF, 2),
              AddResult::Refused);
    EXPECT_TRUE(list.entries.empty());
}

}  // namespace
}  // namespace zelvo::debugger::disasm
