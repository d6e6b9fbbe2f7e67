// The memory panel in a real Debugger on the demo programs: the region chooser, the typed jump, the page loads
// after the frame, the context menu's copies and dump, follow access while running, and the pop-ups closing on
// a press outside them.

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
#include "app/tests/quiet_core.hpp"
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
    static fs::path output_dir() {
        auto out = fs::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "memory";
        fs::create_directories(out);
        return out;
    }
    template <class F>
    void with(const ui::Entity<Debugger>& d, F&& f) {
        d.update(h.app(), [&](Debugger& self, Debugger::Cx& cx) {
            f(self, cx);
            cx.notify();
        });
        h.run();
    }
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

    void save_frame_as(const std::string& name) { EXPECT_TRUE(h.save_png(h.render(), output_dir() / name)); }
    // Every requested panel drawn inside the window, none over another, and those of a fixed content width whole.
    void expect_panels_whole(ui::Size size);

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

// Every panel's frame in the drawn dock: the header carries the panel's id, the frame is its parent.
std::vector<std::pair<std::string, ui::Bounds>> panel_frames(const ui::HeadlessHarness& h,
                                                             const torvel::PanelIdSet& requested) {
    std::vector<std::pair<std::string, ui::Bounds>> out;
    for (const SharedString& id : requested) {
        const ui::Element* header = h.find(ui::ElementId(id));
        if (!header) {
            out.emplace_back(std::string(id.view()), ui::Bounds{});
            continue;
        }
        const ui::Element* frame = header->parent() ? header->parent() : header;
        out.emplace_back(std::string(id.view()), frame->bounds());
    }
    return out;
}

// The rightmost edge of anything drawn inside the element, text and boxes alike.
float content_right(const ui::Element& e) {
    float right = e.bounds().size.width > 0 ? e.bounds().right() : 0;
    for (const ui::Element& child : e.child_elements()) right = std::max(right, content_right(child));
    return right;
}

// The panels whose content has a fixed width the window must make room for: the memory rows' 16 columns, the
// listings and the graphics grids. (The sidebars' tables and trees have a fixed width of their own.)
bool must_show_whole(std::string_view id) {
    return id == "memory" || id.ends_with(".disasm") || id == "tileset" || id == "tilemap" || id == "sprites" ||
           id == "bitmap" || id == "palette";
}

void MemoryPanel::expect_panels_whole(ui::Size size) {
    const auto frames = panel_frames(h, ent().read().requested_panel_ids());
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& [id, b] = frames[i];
        EXPECT_GT(b.size.width, 0) << id;
        EXPECT_GT(b.size.height, 0) << id;
        EXPECT_GE(b.left(), 0) << id;
        EXPECT_GE(b.top(), 0) << id;
        EXPECT_LE(b.right(), size.width + 0.5f) << id;
        EXPECT_LE(b.bottom(), size.height + 0.5f) << id;
        for (std::size_t j = i + 1; j < frames.size(); ++j) {
            const ui::Bounds both = b.intersect(frames[j].second);
            EXPECT_TRUE(both.size.width <= 0.5f || both.size.height <= 0.5f)
                << id << " and " << frames[j].first << " overlap";
        }
        if (!must_show_whole(id)) continue;
        if (const ui::Element* header = h.find(ui::ElementId(SharedString(id))); header && header->parent()) {
            EXPECT_LE(content_right(*header->parent()), b.right() + 0.5f) << id << " is cut";
        }
    }
}

TEST_F(MemoryPanel, AtTheMinimumWindowSizeEveryWorkspaceShowsEveryPanelWhole) {
    // At 800x600 panels vanished and overlapped, at 1280x720 the memory view showed 10 of its 16 columns.
    const ui::Size sizes[] = {minimum_window_size,
                              {minimum_window_size.width, minimum_window_size.height + 400},
                              {minimum_window_size.width + 400, minimum_window_size.height}};
    // The default layout, then with every panel open and the log shown.
    for (const bool everything : {false, true}) {
        for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
            entity_ = make_demo(rom);
            if (everything) {
                with(ent(), [](Debugger& d, Debugger::Cx&) {
                    d.prefs.show_log = true;
                    d.panels.hidden_panels.clear();
                });
            }
            show(ent());
            std::vector<SharedString> workspaces;
            for (const auto& w : ent().read().panels.registry->layout().workspaces) workspaces.push_back(w.id);
            for (const ui::Size size : sizes) {
                h.window().set_size(size);
                for (const SharedString& workspace : workspaces) {
                    SCOPED_TRACE(fmt::format("{} {} at {}x{}{}", rom, workspace.view(), size.width, size.height,
                                             everything ? ", every panel open" : ""));
                    with(ent(), [&](Debugger& d, Debugger::Cx& cx) { d.select_workspace(workspace, cx); });
                    expect_panels_whole(size);
                    if (!everything && size == minimum_window_size && workspace.view() == "cpu")
                        save_frame_as(
                            fmt::format("minimum-{}.png", std::filesystem::path(rom).extension().string().substr(1)));
                }
            }
        }
    }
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

TEST_F(MemoryPanel, PopupsCloseOnAPressOutsideAndTwoCanBeOpen) {
    entity_ = make_demo(ZELVO_DEMO_SNES);
    show(ent());
    const ui::Point outside{1590, 950};

    h.click(h.centre(ui::ElementId("mem-region")));
    h.run();
    ASSERT_TRUE(ent().read().memory.view.region_menu_at);
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.open_breakpoint_kind_menu(ui::Point{300, 300}, cx); });
    EXPECT_TRUE(ent().read().memory.view.region_menu_at) << "the kind chooser leaves the region chooser open";
    EXPECT_TRUE(h.find(ui::ElementId("combo-option", ent().read().memory.view.regions.size() - 1)));
    h.mouse_down(outside);
    h.mouse_up(outside);
    h.run();
    EXPECT_FALSE(ent().read().memory.view.region_menu_at);
    EXPECT_FALSE(ent().read().breakpoints.kind_menu);

    // The kind chooser's options set the kind.
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.open_breakpoint_kind_menu(ui::Point{300, 300}, cx); });
    h.click(h.centre(ui::ElementId("combo-option", 1)));
    h.run();
    EXPECT_EQ(ent().read().breakpoints.kind, 1);
    EXPECT_FALSE(ent().read().breakpoints.kind_menu);

    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.open_memory_menu(0x10, ui::Point{600, 500}, cx); });
    ASSERT_TRUE(ent().read().memory.view.context_menu);
    h.mouse_down(outside);
    h.mouse_up(outside);
    h.run();
    EXPECT_FALSE(ent().read().memory.view.context_menu);

    // Opening the region chooser closes the context menu.
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.open_memory_menu(0x10, ui::Point{600, 500}, cx); });
    h.click(h.centre(ui::ElementId("mem-region")));
    h.run();
    EXPECT_FALSE(ent().read().memory.view.context_menu);
    EXPECT_TRUE(ent().read().memory.view.region_menu_at);
}

// The pop-ups follow the window content (title bar, dock, status bar) in their fixed order, each told apart by
// the texts it shows. All six are set open at once, which the commands never do (the region chooser and the
// context menu close each other, as do the two log choosers); the settings page and a log chooser are opened by
// their commands.
TEST_F(MemoryPanel, OverlaysComeInTheirFixedOrder) {
    const auto kinds = [&] {
        std::vector<std::string> out;
        const ui::Element* root = h.find(ui::ElementId("debugger"));
        if (root == nullptr) return out;
        const auto texts = [](const ui::Element& e) {
            std::set<std::string> all;
            const auto walk = [&all](const ui::Element& x, const auto& self) -> void {
                if (x.kind() == ui::Element::Kind::Text) all.emplace(x.text_content().view());
                for (const ui::Element& c : x.child_elements()) self(c, self);
            };
            walk(e, walk);
            return all;
        };
        for (const ui::Element& overlay : root->child_elements().subspan(3)) {
            const std::set<std::string> t = texts(overlay);
            out.emplace_back(t.contains("Show log panel") ? "settings"
                             : t.contains("Copy Hex")     ? "context menu"
                             : t.contains("Write")        ? "kind"
                             : t.contains("WRAM")         ? "region"
                             : t.contains("Cores")        ? "log target"
                             : t.contains("All")          ? "log level"
                                                          : "?");
        }
        return out;
    };
    entity_ = make_demo(ZELVO_DEMO_SNES);
    show(ent());
    EXPECT_EQ(kinds(), std::vector<std::string>{});

    with(ent(), [](Debugger& d, Debugger::Cx& cx) {
        d.open_log_level_menu(ui::Point{400, 400}, cx);
        d.open_settings(ui::Point{1300, 40}, cx);
    });
    EXPECT_EQ(kinds(), (std::vector<std::string>{"settings", "log level"}));

    with(ent(), [](Debugger& d, Debugger::Cx& cx) {
        d.open_memory_menu(0x10, ui::Point{600, 500}, cx);
        d.memory.view.region_menu_at = ui::Point{100, 600};
        d.breakpoints.kind_menu = ui::Point{200, 300};
        d.log.target_menu_at = ui::Point{300, 700};
    });
    EXPECT_EQ(kinds(),
              (std::vector<std::string>{"settings", "kind", "region", "context menu", "log target", "log level"}));
}

TEST_F(MemoryPanel, AFramebufferShownAgainIsRefreshedAndACompanionTogglesItsHost) {
    entity_ = make_demo(ZELVO_DEMO_SNES);
    show(ent());
    with(ent(), [](Debugger& d, Debugger::Cx& cx) {
        d.toggle_panel_id(SharedString("framebuffer"), cx);
        d.framebuffer.image.reset();
    });
    EXPECT_TRUE(ent().read().is_hidden("framebuffer"));
    EXPECT_FALSE(ent().read().framebuffer.image);
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.toggle_panel_id(SharedString("framebuffer"), cx); });
    EXPECT_FALSE(ent().read().is_hidden("framebuffer"));
    EXPECT_TRUE(ent().read().framebuffer.image) << "shown again with the core's current frame";

    // A companion's toggle goes to its host in this workspace.
    const WorkspaceLayout& layout = ent().read().panels.registry->layout();
    const std::string_view ws = ent().read().panels.active_workspace.view();
    bool found = false;
    for (const auto& decl : layout.panels) {
        const auto host = layout.host_of(ws, decl.id.view());
        if (!host) continue;
        found = true;
        const std::string companion(decl.id.view()), host_id(host->view());
        with(ent(), [&](Debugger& d, Debugger::Cx& cx) { d.toggle_panel_id(SharedString(companion), cx); });
        EXPECT_TRUE(ent().read().panels.hidden_panels.contains(std::string_view(host_id))) << companion;
        EXPECT_FALSE(ent().read().panels.hidden_panels.contains(std::string_view(companion)));
        EXPECT_TRUE(ent().read().is_hidden(companion));
        with(ent(), [&](Debugger& d, Debugger::Cx& cx) { d.toggle_panel_id(SharedString(companion), cx); });
        EXPECT_FALSE(ent().read().is_hidden(host_id));
        break;
    }
    EXPECT_TRUE(found) << "the SNES layout composes a companion in its first workspace";
}

TEST_F(MemoryPanel, GbaLogPanelListsCoreWarningsUnderTheDefaultFilter) {
    entity_ = make_demo(ZELVO_DEMO_GBA);
    logging::CaptureLayer capture(buffer, dedup);
    capture.record("gba::ppu", log::Level::warn, "sprite limit exceeded");
    capture.record("zelvo_debugger::app", log::Level::warn, "frame late");
    capture.record("gba::bus", log::Level::info, "open bus read");
    with(ent(), [](Debugger& d, Debugger::Cx& cx) {
        d.prefs.show_log = true;
        d.panels.hidden_panels.erase("log");
        d.refresh_log();
        (void)cx;
    });
    show(ent());
    ASSERT_TRUE(h.find(ui::ElementId("log-list")));
    ASSERT_TRUE(h.find(ui::ElementId(SharedString("log-row"), 0)));
    EXPECT_FALSE(h.find(ui::ElementId(SharedString("log-row"), 1))) << "Cores and WARN leave one row";
    ASSERT_EQ(ent().read().log.view.entries.size(), 1u);
    EXPECT_EQ(ent().read().log.view.entries[0].target.view(), "gba::ppu");
    EXPECT_TRUE(h.save_png(h.render(), output_dir() / "gba-log.png"));

    // The target chooser: All, Cores, then the targets seen, labelled most specific first.
    h.click(h.centre(ui::ElementId("log-target")));
    h.run();
    ASSERT_TRUE(ent().read().log.target_menu_at);
    const std::vector<torvel::combobox::ComboOption> targets = ent().read().log_target_options();
    std::vector<std::string> ids, labels;
    for (const auto& o : targets) {
        ids.emplace_back(o.value.view());
        labels.emplace_back(o.label.view());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"all", "cores", "gba::bus", "gba::ppu", "zelvo_debugger::app"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"All", "Cores", "bus::gba", "ppu::gba", "app::zelvo_debugger"}));
    h.click(h.centre(ui::ElementId("combo-option", 4)));
    h.run();
    EXPECT_FALSE(ent().read().log.target_menu_at);
    ASSERT_EQ(ent().read().log.view.entries.size(), 1u);
    EXPECT_EQ(ent().read().log.view.entries[0].target.view(), "zelvo_debugger::app");

    // The level chooser: opening it closes the target chooser; "info" lets the info record through.
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.open_log_target_menu(ui::Point{200, 800}, cx); });
    h.click(h.centre(ui::ElementId("log-level")));
    h.run();
    EXPECT_FALSE(ent().read().log.target_menu_at);
    ASSERT_TRUE(ent().read().log.level_menu_at);
    std::vector<std::string> level_ids;
    for (const auto& o : Debugger::log_level_options()) level_ids.emplace_back(o.value.view());
    EXPECT_EQ(level_ids, (std::vector<std::string>{"all", "error", "warn", "info", "debug", "trace"}));
    with(ent(), [](Debugger& d, Debugger::Cx& cx) {
        d.choose_log_target(SharedString("cores"), cx);
        d.choose_log_level(SharedString("info"), cx);
    });
    EXPECT_EQ(ent().read().log.view.level_filter, 2);
    EXPECT_EQ(ent().read().log.view.entries.size(), 2u);
    with(ent(), [](Debugger& d, Debugger::Cx& cx) { d.choose_log_level(SharedString("all"), cx); });
    EXPECT_EQ(ent().read().log.view.level_filter, 255);

    // A filter of 10,000 characters matches nothing.
    ent().read().fields.log_filter_input.update(h.app(), [](torvel::TextInput& input, auto& c) {
        input.set_text(std::string(10000, 'q'), c);
        c.emit_event(torvel::TextInputEvent::Changed);
    });
    h.run();
    EXPECT_TRUE(ent().read().log.view.entries.empty());
}

TEST_F(MemoryPanel, TheLogListKeepsItsNewestLineInViewUntilScrolledUp) {
    entity_ = make_demo(ZELVO_DEMO_GBA);
    logging::CaptureLayer capture(buffer, dedup);
    int written = 0;
    const auto add_lines = [&](int n) {
        for (int i = 0; i < n; ++i, ++written)
            capture.record("gba::ppu", log::Level::warn, fmt::format("line {}", written));
        with(ent(), [](Debugger& d, Debugger::Cx&) { d.refresh_log(); });
    };
    with(ent(), [](Debugger& d, Debugger::Cx&) {
        d.prefs.show_log = true;
        d.panels.hidden_panels.erase("log");
    });
    show(ent());
    const ui::ScrollState& scroll = *ent().read().log.list->scroll;
    const auto at_end = [&] { return std::abs(-scroll.offset.y - scroll.max.height) < 0.5f; };
    add_lines(3);
    add_lines(200);
    ASSERT_GT(scroll.max.height, 0) << "the lines overflow the list";
    EXPECT_TRUE(at_end());
    add_lines(5);
    EXPECT_TRUE(at_end()) << "new lines are followed";

    // Scrolled up, the list stays where the user put it while lines arrive.
    h.scroll_wheel(h.centre(ui::ElementId("log-list")), ui::Point{0, 200});
    h.run();
    const float offset = scroll.offset.y;
    ASSERT_FALSE(at_end());
    add_lines(5);
    EXPECT_EQ(scroll.offset.y, offset);
    // Back at the end, it follows again.
    h.scroll_wheel(h.centre(ui::ElementId("log-list")), ui::Point{0, -100000});
    h.run();
    ASSERT_TRUE(at_end());
    add_lines(5);
    EXPECT_TRUE(at_end());
}

}  // namespace
}  // namespace zelvo::debugger::app
