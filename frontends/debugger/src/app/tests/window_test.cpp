// The window as a whole: every workspace's panels whole at the smallest window the program allows, and the
// pop-ups over the dock closing on a press outside them and coming in their fixed order.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger.hpp"
#include "app/tests/demo_debugger.hpp"
#include "zelvo/ui/harness.hpp"

namespace zelvo::debugger::app {
namespace {

namespace fs = std::filesystem;

class Window : public test::DemoDebuggerTest {
protected:
    Window() : DemoDebuggerTest("dbgwin") {}
};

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

// Every requested panel drawn inside the window, none over another, and those of a fixed content width whole.
void expect_panels_whole(const ui::HeadlessHarness& h, const Debugger& d, ui::Size size) {
    const auto frames = panel_frames(h, d.requested_panel_ids());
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

TEST_F(Window, AtTheMinimumWindowSizeEveryWorkspaceShowsEveryPanelWhole) {
    // At 800x600 panels vanished and overlapped, at 1280x720 the memory view showed 10 of its 16 columns.
    const ui::Size sizes[] = {minimum_window_size,
                              {minimum_window_size.width, minimum_window_size.height + 400},
                              {minimum_window_size.width + 400, minimum_window_size.height}};
    // The default layout, then with every panel open and the log shown.
    for (const bool everything : {false, true}) {
        for (const char* rom : {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA}) {
            const ui::Entity<Debugger> e = make_demo(rom);
            if (everything) {
                with(e, [](Debugger& d, Debugger::Cx&) {
                    d.prefs.show_log = true;
                    d.panels.hidden_panels.clear();
                });
            }
            show(e);
            std::vector<SharedString> workspaces;
            for (const auto& w : e.read().panels.registry->layout().workspaces) workspaces.push_back(w.id);
            for (const ui::Size size : sizes) {
                h.window().set_size(size);
                for (const SharedString& workspace : workspaces) {
                    SCOPED_TRACE(fmt::format("{} {} at {}x{}{}", rom, workspace.view(), size.width, size.height,
                                             everything ? ", every panel open" : ""));
                    with(e, [&](Debugger& d, Debugger::Cx& cx) { d.select_workspace(workspace, cx); });
                    expect_panels_whole(h, e.read(), size);
                    if (!everything && size == minimum_window_size && workspace.view() == "cpu") {
                        const std::string name =
                            fmt::format("minimum-{}.png", fs::path(rom).extension().string().substr(1));
                        EXPECT_TRUE(h.save_png(h.render(), test_output("debugger") / name));
                    }
                }
            }
        }
    }
}

TEST_F(Window, PopupsCloseOnAPressOutsideAndTwoCanBeOpen) {
    const ui::Entity<Debugger> e = make_demo(ZELVO_DEMO_SNES);
    show(e);
    const ui::Point outside{1590, 950};

    h.click(h.centre(ui::ElementId("mem-region")));
    h.run();
    ASSERT_TRUE(e.read().memory.view.region_menu_at);
    with(e, [](Debugger& d, Debugger::Cx& cx) { d.open_breakpoint_kind_menu(ui::Point{300, 300}, cx); });
    EXPECT_TRUE(e.read().memory.view.region_menu_at) << "the kind chooser leaves the region chooser open";
    EXPECT_TRUE(h.find(ui::ElementId("combo-option", e.read().memory.view.regions.size() - 1)));
    h.mouse_down(outside);
    h.mouse_up(outside);
    h.run();
    EXPECT_FALSE(e.read().memory.view.region_menu_at);
    EXPECT_FALSE(e.read().breakpoints.kind_menu);

    // The kind chooser's options set the kind.
    with(e, [](Debugger& d, Debugger::Cx& cx) { d.open_breakpoint_kind_menu(ui::Point{300, 300}, cx); });
    h.click(h.centre(ui::ElementId("combo-option", 1)));
    h.run();
    EXPECT_EQ(e.read().breakpoints.kind, 1);
    EXPECT_FALSE(e.read().breakpoints.kind_menu);

    with(e, [](Debugger& d, Debugger::Cx& cx) { d.open_memory_menu(0x10, ui::Point{600, 500}, cx); });
    ASSERT_TRUE(e.read().memory.view.context_menu);
    h.mouse_down(outside);
    h.mouse_up(outside);
    h.run();
    EXPECT_FALSE(e.read().memory.view.context_menu);

    // Opening the region chooser closes the context menu.
    with(e, [](Debugger& d, Debugger::Cx& cx) { d.open_memory_menu(0x10, ui::Point{600, 500}, cx); });
    h.click(h.centre(ui::ElementId("mem-region")));
    h.run();
    EXPECT_FALSE(e.read().memory.view.context_menu);
    EXPECT_TRUE(e.read().memory.view.region_menu_at);
}

// The pop-ups follow the window content (title bar, dock, status bar): the settings page, then each shown panel's
// in the layout's order of the panels, each told apart by the texts it shows. All seven are set open at once,
// which the commands never do (the region chooser and the context menu close each other, as do the two log
// choosers); the settings page and a log chooser are opened by their commands. A panel that is not shown draws
// none of its pop-ups.
TEST_F(Window, OverlaysComeInTheirFixedOrder) {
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
            out.emplace_back(t.contains("Show log panel")     ? "settings"
                             : t.contains("Copy Disassembly") ? "line menu"
                             : t.contains("Copy Hex")         ? "context menu"
                             : t.contains("Write")            ? "kind"
                             : t.contains("WRAM")             ? "region"
                             : t.contains("Cores")            ? "log target"
                             : t.contains("All")              ? "log level"
                                                              : "?");
        }
        return out;
    };
    const ui::Entity<Debugger> e = make_demo(ZELVO_DEMO_SNES);
    with(e, [](Debugger& d, Debugger::Cx&) { d.prefs.show_log = true; });
    show(e);
    EXPECT_EQ(kinds(), std::vector<std::string>{});

    with(e, [](Debugger& d, Debugger::Cx& cx) {
        d.open_log_level_menu(ui::Point{400, 400}, cx);
        d.open_settings(ui::Point{1300, 40}, cx);
    });
    EXPECT_EQ(kinds(), (std::vector<std::string>{"settings", "log level"}));

    with(e, [](Debugger& d, Debugger::Cx& cx) {
        d.open_memory_menu(0x10, ui::Point{600, 500}, cx);
        d.memory.view.region_menu_at = ui::Point{100, 600};
        d.breakpoints.kind_menu = ui::Point{200, 300};
        d.log.target_menu_at = ui::Point{300, 700};
        d.processors.views.front().context_menu =
            DisasmMenu{SharedString("$8000"), SharedString("A9 00"), SharedString("LDA #$00"), {500, 300}, 0x8000, 2};
    });
    EXPECT_EQ(kinds(), (std::vector<std::string>{"settings", "kind", "line menu", "region", "context menu",
                                                 "log target", "log level"}));

    // In the video workspace none of those panels is shown: their pop-ups stay open but are not drawn.
    with(e, [](Debugger& d, Debugger::Cx& cx) { d.select_workspace(SharedString("video"), cx); });
    EXPECT_EQ(kinds(), (std::vector<std::string>{"settings"}));
    with(e, [](Debugger& d, Debugger::Cx& cx) { d.select_workspace(SharedString("cpu"), cx); });
    EXPECT_EQ(kinds().size(), 7u);
}

}  // namespace
}  // namespace zelvo::debugger::app
