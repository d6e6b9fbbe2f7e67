// The memory panel in a real Debugger on the demo programs: the region chooser, the typed jump, the page loads
// after the frame, the context menu's copies and dump, and follow access while running.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "disasm/tests/quiet_core.hpp"
#include "root/load_rom.hpp"
#include "save/files.hpp"
#include "save/tasks.hpp"
#include "zelvo/core-factory/rom_file.hpp"
#include "zelvo/gba/debug/core.hpp"
#include "zelvo/settings/settings.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/file_dialog.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

namespace fs = std::filesystem;

// One region "ram" of a size the test sets, whose byte at an address is the address times 31, readable up to an
// address the test sets; every read's length is recorded.
class DumpCore final : public debugger::test::QuietCore {
public:
    std::uint32_t size = 0;
    std::uint32_t readable_until = 0xFFFFFFFFu;
    mutable std::vector<std::size_t> reads;

    WorkspaceLayout manifest() const override {
        WorkspaceLayout l;
        l.name = SharedString("dump");
        l.workspaces = {models::workspace::WorkspaceDecl::make("a", "A", models::workspace::WorkspaceIcon::Cpu)};
        l.panels = {models::workspace::PanelDecl::make(
            "memory", "Memory", models::workspace::PanelKind::of(models::workspace::PanelKind::Id::Memory),
            models::workspace::Dock::Main, false)};
        return l;
    }
    std::vector<MemoryRegion> memory_regions() const override { return {MemoryRegion::make("ram", "RAM", 0, size)}; }
    std::optional<std::vector<std::uint8_t>> peek_memory(std::string_view, std::uint32_t address,
                                                         std::size_t length) const override {
        reads.push_back(length);
        if (std::uint64_t{address} + length > readable_until) return std::nullopt;
        std::vector<std::uint8_t> out(std::min<std::size_t>(length, size - address));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((address + i) * 31);
        return out;
    }
};

class MemoryPanel : public test::DemoDebuggerTest {
protected:
    MemoryPanel() : DemoDebuggerTest("dbg6") {
        torvel::TextInput::bind_keys(h.app());
        dialogs = std::make_shared<ui::FakeFileDialogs>(h.app());
        save::install_dialogs(h.app(), dialogs);
    }
    static fs::path output_dir() { return test_output("memory"); }
    void choose_region(std::string_view id) {
        ASSERT_TRUE(h.find(ui::ElementId("mem-region")));
        h.click(h.centre(ui::ElementId("mem-region")));
        h.run();
        const auto& regions = ent().read().memory.view.regions;
        const auto it = std::ranges::find_if(regions, [&](const MemoryRegion& r) { return r.id.view() == id; });
        ASSERT_NE(it, regions.end());
        const ui::ElementId option("combo-option", static_cast<std::size_t>(it - regions.begin()));
        ASSERT_TRUE(h.find(option)) << id;
        h.click(h.centre(option));
        h.run();
        ASSERT_EQ(ent().read().memory.view.region.id.view(), id);
    }
    void submit_jump(std::string_view text) {
        ent().read().fields.goto_input.update(h.app(), [&](torvel::TextInput& input, auto& c) {
            input.set_text(text, c);
            input.submit(c);
        });
        h.run();
    }
    static std::uint64_t window_for(std::uint64_t rows, std::uint64_t row) {
        return std::min(rows > 4096 ? rows - 4096 : 0, row > 2048 ? row - 2048 : 0);
    }

    std::shared_ptr<ui::FakeFileDialogs> dialogs;
    std::optional<ui::Entity<Debugger>> entity_;
    const ui::Entity<Debugger>& ent() const { return *entity_; }
};

TEST_F(MemoryPanel, SnesJumpCopyHexAndDump) {
    entity_ = make_demo(ZELVO_DEMO_SNES);
    show(ent());
    ASSERT_TRUE(ent().read().requested_panel_ids().contains(std::string_view("memory")));
    ASSERT_TRUE(h.find(ui::ElementId("mem-list")));
    EXPECT_TRUE(ent().read().memory.view.has_page(0)) << "page 0 is read at construction";

    choose_region("wram");
    EXPECT_FALSE(ent().read().memory.view.region_menu_at);
    submit_jump("100");
    EXPECT_EQ(ent().read().memory.view.selection, (std::pair<std::uint32_t, std::uint32_t>{0x100, 0x100}));
    EXPECT_TRUE(ent().read().fields.goto_input.read().text().view().empty());

    // On the 16 MiB bus, 7E0100 is row 0x7E010: the window starts 2048 rows above it, and the list's drawing
    // asks for the missing pages, which are read after the frame.
    choose_region("bus");
    submit_jump("7E0100");
    [[maybe_unused]] const MemoryView& m = ent().read().memory.view;
    EXPECT_EQ(m.selection, (std::pair<std::uint32_t, std::uint32_t>{0x7E0100, 0x7E0100}));
    EXPECT_EQ(m.window_first_row, 0x7E010u - 2048);
    h.run();
    EXPECT_TRUE(m.has_page(0x7E000)) << "the page holding the jump target was loaded";
    EXPECT_TRUE(h.save_png(h.render(), output_dir() / "snes-memory-bus.png"));

    // Submitting junk clears the field and keeps the place.
    submit_jump("$10");
    EXPECT_EQ(m.window_first_row, 0x7E010u - 2048);
    EXPECT_TRUE(ent().read().fields.goto_input.read().text().view().empty());

    // 256 bytes selected by a press and a drag, a right click inside, then "Copy Hex".
    with(ent(), [](Debugger& d, Debugger::Cx& cx) {
        d.memory_press(0x7E0100, false, cx);
        d.memory_drag(0x7E01FF, cx);
        d.open_memory_menu(0x7E0180, ui::Point{600, 500}, cx);
    });
    ASSERT_TRUE(m.context_menu);
    EXPECT_EQ(m.context_menu->first, 0x7E0100u);
    EXPECT_EQ(m.context_menu->last, 0x7E01FFu);
    ASSERT_TRUE(h.find(ui::ElementId("menu-item", 6))) << "the bus has processors: seven entries";
    EXPECT_TRUE(h.save_png(h.render(), output_dir() / "snes-memory-menu.png"));
    h.click(h.centre(ui::ElementId("menu-item", 1)));
    h.run();
    EXPECT_FALSE(m.context_menu);
    const std::vector<std::uint8_t> bytes = ent().read().core->peek_memory("bus", 0x7E0100, 256).value();
    std::string hex;
    for (const std::uint8_t b : bytes) hex += fmt::format("{}{:02X}", hex.empty() ? "" : " ", b);
    ASSERT_TRUE(h.platform().clipboard);
    EXPECT_EQ(h.platform().clipboard->text(), hex);
    EXPECT_EQ(hex.size(), 256u * 3 - 1);

    // "Dump to File": the save dialog, then the file holds the same bytes.
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.open_memory_menu(0x7E0100, ui::Point{600, 500}, cx); });
    h.click(h.centre(ui::ElementId("menu-item", 4)));
    h.run();
    EXPECT_FALSE(m.context_menu);
    ASSERT_EQ(dialogs->saved.size(), 1u);
    const fs::path out = data_ / "dump.bin";
    dialogs->answer(std::optional<fs::path>{out});
    ASSERT_TRUE(h.app().wait_for_background(zelvo::test_support::wait_bound));
    h.run();
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(file, bytes);
}

TEST_F(MemoryPanel, ADumpIsReadAChunkAPassAndAFailedReadWritesNothing) {
    struct Case {
        const char* name;
        std::uint32_t size, readable_until;
        bool written;
    } cases[] = {
        {"three chunks and a bit", 3 * memory_dump_chunk + 5, 0xFFFFFFFFu, true},
        {"one byte", 1, 0xFFFFFFFFu, true},
        {"fails in the second chunk", 2 * memory_dump_chunk, memory_dump_chunk + 9, false},
        {"fails at once", 16, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<DumpCore>();
        DumpCore& core = *owned;
        core.size = c.size;
        core.readable_until = c.readable_until;
        entity_ = h.app().make<Debugger>([&](Debugger::Cx& cx) {
            return Debugger::make(std::move(owned), GameKey{std::string(40, 'd'), System::Gba}, buffer, dedup, cx);
        });
        core.reads.clear();
        dialogs->saved.clear();
        with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.dump_memory_to_file(cx); });
        // One chunk per pass of the frame loop: what is left waits for the next one.
        if (c.size > memory_dump_chunk && c.written) {
            EXPECT_TRUE(ent().read().memory.dump);
            EXPECT_TRUE(std::string(ent().read().summary.status.view()).starts_with("reading ram: "));
        }
        for (int pass = 0; pass < 100 && ent().read().memory.dump; ++pass) h.run();
        for (const std::size_t length : core.reads) EXPECT_LE(length, memory_dump_chunk);
        EXPECT_FALSE(ent().read().memory.dump) << "the read ended";
        const std::string status(ent().read().summary.status.view());
        if (!c.written) {
            EXPECT_TRUE(dialogs->saved.empty()) << "no file is offered for a failed read";
            EXPECT_TRUE(status.starts_with("dump failed: ram could not be read at ")) << status;
            continue;
        }
        EXPECT_EQ(core.reads.size(), (c.size + memory_dump_chunk - 1) / memory_dump_chunk);
        ASSERT_EQ(dialogs->saved.size(), 1u);
        const fs::path out = data_ / "dump.bin";
        dialogs->answer(std::optional<fs::path>{out});
        ASSERT_TRUE(h.app().wait_for_background(std::chrono::seconds(60)));
        h.run();
        EXPECT_EQ(std::string(ent().read().summary.status.view()),
                  fmt::format("dumped {} bytes to {}", c.size, save::display_path(out)));
        std::ifstream in(out, std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(file.size(), c.size);
        for (std::size_t i = 0; i < file.size(); i += 4093) ASSERT_EQ(file[i], static_cast<std::uint8_t>(i * 31)) << i;
        EXPECT_EQ(file.back(), static_cast<std::uint8_t>((c.size - 1) * 31));
    }
}

TEST_F(MemoryPanel, ADumpWhileRunningHoldsTheMemoryOfOneMoment) {
    // 16 MiB of the GBA bus where IWRAM repeats every 32 KiB, read in several chunks while the demo runs: every
    // repetition in the file is the same, so no frame ran between two chunks.
    entity_ = make_demo(ZELVO_DEMO_GBA);
    show(ent());
    with(ent(), [](Debugger& d, Debugger::Cx& cx) {
        d.memory_press(0x03000000, false, cx);
        d.memory_press(0x03FFFFFF, true, cx);
        d.set_running(true, cx);
    });
    ASSERT_EQ(ent().read().memory.view.region.id.view(), "gba.bus");
    ASSERT_EQ(ent().read().memory.view.selection, (std::pair<std::uint32_t, std::uint32_t>{0x03000000, 0x03FFFFFF}));
    run_for(std::chrono::milliseconds(200));
    const auto cycles = [&] { return dynamic_cast<gba::debug::GbaDebugCore&>(*ent().read().core).machine().cycles; };
    const std::uint64_t cycles_before = cycles();
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.dump_memory_to_file(cx); });
    // The frame loop's passes come with the run loop's ticks due between them.
    for (int i = 0; i < 1000 && ent().read().memory.dump; ++i) {
        h.advance_clock(std::chrono::milliseconds(20));
        h.run();
    }
    ASSERT_FALSE(ent().read().memory.dump);
    EXPECT_EQ(cycles(), cycles_before) << "frames ran while the dump was read";
    ASSERT_EQ(dialogs->saved.size(), 1u);
    const fs::path out = data_ / "iwram.bin";
    dialogs->answer(std::optional<fs::path>{out});
    ASSERT_TRUE(h.app().wait_for_background(std::chrono::seconds(60)));
    h.run();
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(file.size(), 0x1000000u);
    for (std::size_t at = 0x8000; at < file.size(); at += 0x8000)
        ASSERT_TRUE(std::equal(file.begin(), file.begin() + 0x8000, file.begin() + static_cast<std::ptrdiff_t>(at)))
            << "the repetition at " << at << " differs";
    // Afterwards the run goes on.
    run_for(std::chrono::milliseconds(100));
    EXPECT_GT(cycles(), cycles_before);
}

// A press on the jump field gives it the keyboard (the debugger view's own focus listener runs first), so the
// typed address and Enter jump there.
TEST_F(MemoryPanel, AClickedJumpFieldTakesTheTypedAddressAndEnter) {
    entity_ = make_demo(ZELVO_DEMO_SNES);
    show(ent());
    choose_region("bus");
    const std::optional<ui::Bounds> go = h.bounds(ui::ElementId("mem-jump-go"));
    ASSERT_TRUE(go);
    h.click({go->origin.x - 50, go->origin.y + go->size.height / 2});
    h.run();
    EXPECT_TRUE(ent().read().fields.goto_input.read().focus_handle().is_focused(h.window()));
    h.type_text("7E0100");
    h.run();
    EXPECT_EQ(ent().read().fields.goto_input.read().text().view(), "7E0100");
    EXPECT_TRUE(h.key_down("enter"));
    h.run();
    EXPECT_EQ(ent().read().memory.view.selection, (std::pair<std::uint32_t, std::uint32_t>{0x7E0100, 0x7E0100}));
    EXPECT_EQ(ent().read().memory.view.window_first_row, 0x7E010u - 2048);
    EXPECT_TRUE(ent().read().fields.goto_input.read().text().view().empty());

    // A press elsewhere in the view (the column header) gives the keyboard back to the debugger view.
    const std::optional<ui::Bounds> list = h.bounds(ui::ElementId("mem-list"));
    ASSERT_TRUE(list);
    h.click({list->origin.x + 20, list->origin.y - 10});
    h.run();
    EXPECT_TRUE(ent().read().focus.is_focused(h.window()));
}

TEST_F(MemoryPanel, FollowAccessWhileRunningStaysInTheShownRegion) {
    entity_ = make_demo(ZELVO_DEMO_SNES);
    show(ent());
    choose_region("bus");
    submit_jump("7E0100");
    ASSERT_TRUE(h.find(ui::ElementId("mem-follow")));
    h.click(h.centre(ui::ElementId("mem-follow")));
    h.run();
    ASSERT_TRUE(ent().read().memory.view.follow_access);
    const auto run = [&] {
        with(ent(), [](Debugger& d, Debugger::Cx& cx) {
            d.run.audio.open_failed = true;
            d.set_running(true, cx);
        });
        run_for(std::chrono::milliseconds(30));
        with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.set_running(false, cx); });
    };
    run();
    auto last = ent().read().core->last_access();
    ASSERT_TRUE(last);
    // The demo's last access is a PPU register, which the core reports in its own region: the bus view stays.
    ASSERT_EQ(last->first.view(), "ppu");
    EXPECT_EQ(ent().read().memory.view.window_first_row, 0x7E010u - 2048);

    // Shown in the region of the core's last access (paused now, so it stays put), the "Follow access" toggle
    // and a step move the view to it.
    choose_region(last->first.view());
    submit_jump(fmt::format("{:X}", ent().read().memory.view.region.base));  // its first address
    h.click(h.centre(ui::ElementId("mem-follow")));
    h.click(h.centre(ui::ElementId("mem-follow")));
    h.run();
    const MemoryView& m = ent().read().memory.view;
    ASSERT_TRUE(m.follow_access);
    EXPECT_EQ(m.window_first_row, window_for(m.row_count(), (last->second - m.region.base) / 16));
    EXPECT_EQ(m.selection, (std::pair<std::uint32_t, std::uint32_t>{m.region.base, m.region.base}))
        << "following moves the view, not the selection";
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.step(cx); });
    EXPECT_TRUE(ent().read().core->last_access());
}

TEST_F(MemoryPanel, MouseGesturesOnTheHexRowsSelectBytes) {
    entity_ = make_demo(ZELVO_DEMO_SNES);
    show(ent());
    choose_region("wram");
    const std::optional<ui::Bounds> list = h.bounds(ui::ElementId("mem-list"));
    ASSERT_TRUE(list);
    const float y0 = list->origin.y + 10;  // the middle of the first row
    // The hex block's first cell: the leftmost point of the first row whose press selects byte 0.
    std::optional<float> x0;
    for (float x = list->origin.x; x < list->origin.x + 400 && !x0; x += 1) {
        h.mouse_down({x, y0});
        h.mouse_up({x, y0});
        if (ent().read().memory.view.selection == std::pair<std::uint32_t, std::uint32_t>{0, 0}) x0 = x;
    }
    ASSERT_TRUE(x0) << "no cell of the first row took a press";
    const auto cell = [&](std::uint32_t row, std::uint32_t k) {
        return ui::Point{*x0 + 2 + static_cast<float>(k) * torvel::memory::hex_cell_width +
                             (k >= 8 ? torvel::memory::group_gap : 0.0f),
                         y0 + static_cast<float>(row) * torvel::memory::row_height};
    };
    // Press on byte 0, drag to the last byte of a row well inside the list (the panel at its minimum height
    // shows fewer than 16 whole rows unclipped).
    const auto last_row =
        static_cast<std::uint32_t>(std::min(15.0f, std::floor(list->size.height / torvel::memory::row_height) - 3));
    ASSERT_GE(last_row, 3u);
    h.mouse_down(cell(0, 0));
    h.mouse_move(cell(2, 3), ui::MouseButton::Left);
    EXPECT_EQ(ent().read().memory.view.selection, (std::pair<std::uint32_t, std::uint32_t>{0, 0x23}));
    h.mouse_move(cell(last_row, 15), ui::MouseButton::Left);
    h.mouse_up(cell(last_row, 15));
    EXPECT_EQ(ent().read().memory.view.selection, (std::pair<std::uint32_t, std::uint32_t>{0, last_row * 16 + 15}));
    // Shift extends from the anchor.
    h.mouse_down(cell(2, 4), ui::MouseButton::Left, ui::Modifiers{.shift = true});
    h.mouse_up(cell(2, 4));
    EXPECT_EQ(ent().read().memory.view.selection, (std::pair<std::uint32_t, std::uint32_t>{0, 0x24}));
    // A right click inside keeps it and opens the menu over it.
    h.click(cell(1, 1), ui::MouseButton::Right);
    h.run();
    ASSERT_TRUE(ent().read().memory.view.context_menu);
    EXPECT_EQ(ent().read().memory.view.context_menu->first, 0u);
    EXPECT_EQ(ent().read().memory.view.context_menu->last, 0x24u);
    EXPECT_EQ(ent().read().memory.view.context_menu->start_text.view(), "7E:0000");
}

// In the default 1600x960 window the memory slot is shorter than the list would like (shorter still with the log
// bar below the dock): every row the list counts as shown lies inside the panel's frame and takes a press, down to
// the region's last row once scrolled to the end.
TEST_F(MemoryPanel, EveryRowTheListShowsTakesAPressInTheDefaultWindow) {
    for (const bool log_bar : {false, true}) {
        SCOPED_TRACE(log_bar ? "with the log bar" : "without the log bar");
        entity_ = make_demo(ZELVO_DEMO_SNES);
        with(ent(), [&](Debugger& d, Debugger::Cx&) { d.prefs.show_log = log_bar; });
        show(ent());
        EXPECT_EQ(h.find(ui::ElementId("log")) != nullptr, log_bar);
        choose_region("wram");
        const ui::Element* header = h.find(ui::ElementId("memory"));
        ASSERT_TRUE(header && header->parent());
        const ui::Bounds frame = header->parent()->bounds();
        const std::optional<ui::Bounds> list = h.bounds(ui::ElementId("mem-list"));
        ASSERT_TRUE(list);
        EXPECT_LE(list->bottom(), frame.bottom() - 1) << "the list reaches past its frame's clip";

        const float row_height = torvel::memory::row_height;
        std::optional<float> x0;
        for (float x = list->origin.x; x < list->origin.x + 400 && !x0; x += 1) {
            h.mouse_down({x, list->origin.y + row_height / 2});
            h.mouse_up({x, list->origin.y + row_height / 2});
            if (ent().read().memory.view.selection == std::pair<std::uint32_t, std::uint32_t>{0, 0}) x0 = x + 2;
        }
        ASSERT_TRUE(x0) << "no cell of the first row took a press";
        const auto rows = static_cast<std::uint32_t>(list->size.height / row_height);
        ASSERT_GE(rows, 8u);
        for (std::uint32_t k = 1; k < rows; ++k) {
            const ui::Point at{*x0, list->origin.y + (static_cast<float>(k) + 0.5f) * row_height};
            h.mouse_down(at);
            h.mouse_up(at);
            EXPECT_EQ(ent().read().memory.view.selection, (std::pair<std::uint32_t, std::uint32_t>{16 * k, 16 * k}))
                << k;
        }

        // At the end of the region the last row sits at the list's bottom edge.
        submit_jump("1FFFF");
        h.run();
        const ui::Point last{*x0, list->bottom() - row_height / 2};
        h.mouse_down(last);
        h.mouse_up(last);
        EXPECT_EQ(ent().read().memory.view.selection, (std::pair<std::uint32_t, std::uint32_t>{0x1FFF0, 0x1FFF0}));
        if (log_bar) {
            EXPECT_TRUE(h.save_png(h.render(), output_dir() / "snes-memory-rows-with-log.png"));
        }
    }
}

TEST_F(MemoryPanel, GbaWholeRangeMenuOpensAtOnceAndRefusesTheCopy) {
    entity_ = make_demo(ZELVO_DEMO_GBA);
    show(ent());
    with(ent(), [](Debugger& d, Debugger::Cx& cx) {
        d.memory_press(0, false, cx);
        d.memory_press(0x0FFFFFFF, true, cx);
        d.open_memory_menu(0x100, ui::Point{600, 500}, cx);
    });
    ASSERT_TRUE(ent().read().memory.view.context_menu);
    EXPECT_EQ(ent().read().memory.view.context_menu->last, 0x0FFFFFFFu);
    h.click(h.centre(ui::ElementId("menu-item", 1)));
    h.run();
    EXPECT_FALSE(h.platform().clipboard);
    EXPECT_EQ(std::string(ent().read().summary.status.view()).substr(0, 40),
              "selection too large to copy (max 16 MiB)");
    EXPECT_FALSE(ent().read().memory.view.context_menu);
}

}  // namespace
}  // namespace zelvo::debugger::app
