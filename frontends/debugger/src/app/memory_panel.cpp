// The memory panel: its commands on the memory view and the hex view built from it on every render. The list
// reads rows from the page cache only; pages it finds missing are loaded in a task after the frame, so drawing
// never asks the core for bytes.

#include <algorithm>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/widgets/debugger/log.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

namespace {

// "$7E:0000" for one byte, "$7E:0000...7E:000F" for a range.
SharedString menu_address_label(const MemoryMenu& menu) {
    // A menu opened on one byte has equal ends, so the end text is left out.
    if (menu.first >= menu.last) return SharedString(fmt::format("${}", menu.start_text.view()));
    return SharedString(fmt::format("${}...{}", menu.start_text.view(), menu.end_text.view()));
}

// A choice list over the panel: a pick goes to `choose`, and closing it clears the anchor `at` finds.
ui::Element choice_menu(const torvel::Theme& theme, std::span<const torvel::combobox::ComboOption> options,
                        std::string_view selected, ui::Point anchor, const ui::WeakEntity<Debugger>& weak,
                        void (Debugger::*choose)(SharedString, Debugger::Cx&),
                        std::optional<ui::Point>& (*at)(Debugger&)) {
    return torvel::combobox::menu(
        theme, options, selected,
        [weak, choose](const SharedString& value, ui::Window&, ui::App& app) {
            (void)weak.update(app, [&](Debugger& d, Debugger::Cx& c) { (d.*choose)(value, c); });
        },
        anchor,
        [weak, at](ui::Window&, ui::App& app) {
            (void)weak.update(app, [at](Debugger& d, Debugger::Cx& c) {
                // exchange clears the anchor and returns its old value, so a notify follows only
                // if the menu was still open. The anchor is found through a function, not a stored
                // reference, because this runs later and must reach the debugger through the weak
                // handle again.
                if (std::exchange(at(d), std::nullopt)) c.notify();
            });
        });
}

}  // namespace

void Debugger::reload_memory_pages() {
    // Last first: each reload goes to the front, so the region's pages keep their order ahead of other regions'.
    std::vector<std::uint64_t> rows;
    // Holding the shared pointers keeps the old rows alive through the reload, so they can be
    // compared with the new ones. The entry at an index here belongs to the row at the same index
    // in rows.
    std::vector<std::shared_ptr<const std::vector<torvel::MemoryRow>>> before;
    for (const CachedPage& page : memory.pages)
        if (page.page_region.view() == memory.region.id.view()) {
            rows.push_back(page.page_first_row);
            before.push_back(page.page_rows);
        }
    // Rows are collected first because load_page changes the list the loop above walks. For pages
    // A, B, C the loads run C, B, A, and since each goes to the front the order ends as A, B, C
    // again.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) memory.load_page(*it, *core);
    // A page read back equal keeps the snapshot the panel drew, so its memo keeps what it built of it.
    for (CachedPage& page : memory.pages) {
        if (page.page_region.view() != memory.region.id.view()) continue;
        const auto at = std::ranges::find(rows, page.page_first_row);
        if (at == rows.end()) continue;
        const auto& old = before[static_cast<std::size_t>(at - rows.begin())];
        // This compares the contents, not the pointers. Equal rows put the old pointer back; if a
        // single byte differs, the new page stays and is drawn afresh.
        if (*old == *page.page_rows) page.page_rows = old;
    }
}

void Debugger::jump_to_typed_address(Cx& cx) {
    const std::string text(fields.goto_input.read().text().view());
    (void)memory::jump_to_text(memory, text);
    // The result of the jump is not looked at, so the field is cleared whether or not the text led
    // anywhere. The text was copied into its own string beforehand.
    fields.goto_input.update(cx.app(), [](torvel::TextInput& input, auto& c) { input.clear(c); });
    cx.notify();
}

void Debugger::select_memory_region(SharedString id, Cx& cx) {
    (void)memory::select_region(memory, *core, id.view());
    cx.notify();
}

void Debugger::open_memory_menu(std::uint32_t address, ui::Point at, Cx& cx) {
    memory::open_menu(memory, *core, address, at);
    cx.notify();
}

void Debugger::open_memory_region_menu(ui::Point at, Cx& cx) {
    memory.region_menu_at = at;
    // Opening the region chooser closes the context menu, so the two are not shown together.
    memory.context_menu.reset();
    cx.notify();
}

void Debugger::dump_from_memory_menu(Cx& cx) {
    dump_memory_to_file(cx);
    dismiss_memory_menu(cx);
}

void Debugger::copy_from_memory_menu(memory::CopyKind kind, Cx& cx) {
    if (!memory.context_menu) return;
    // This reference points into context_menu itself, so the range must be read before
    // dismiss_memory_menu runs below.
    const MemoryMenu& menu = *memory.context_menu;
    // copy_text returns either the text or an error message. The message goes to the status line
    // and leaves the clipboard as it was; the menu closes in both cases.
    std::expected<std::string, std::string> text =
        memory::copy_text(*core, memory.region.id.view(), menu.first, menu.last, kind);
    if (text)
        cx.app().write_to_clipboard(ui::ClipboardItem::plain(std::move(*text)));
    else
        set_status(text.error());
    dismiss_memory_menu(cx);
    cx.notify();
}

void Debugger::toggle_memory_follow(Cx& cx) {
    // The flag is flipped before the two calls below because neither is told the new state as an
    // argument.
    memory.follow_access = !memory.follow_access;
    update_access_tracking();
    follow_memory_access();
    cx.notify();
}

void Debugger::memory_press(std::uint32_t address, bool extend, Cx& cx) {
    memory::on_press(memory, address, extend);
    cx.notify();
}

void Debugger::memory_drag(std::uint32_t address, Cx& cx) {
    // A drag sends many events, so a render is asked for only when on_drag reports true.
    if (memory::on_drag(memory, address)) cx.notify();
}

// Runs in the task that on_scroll starts. The first row it carries is that of the window the
// widget was drawn with, so the request can be matched to that window.
void Debugger::memory_recenter(std::uint64_t first, float row_height, Cx& cx) {
    if (memory::apply_recenter(memory, first, row_height)) cx.notify();
}

// Runs in the task that fetch_rows starts, and is where missing pages are read from the core. The
// notify brings another render, which then finds the rows in the cache.
void Debugger::load_memory_pages(std::vector<std::uint64_t> page_rows, Cx& cx) {
    for (const std::uint64_t row : page_rows) memory.load_page(row, *core);
    cx.notify();
}

void Debugger::render_auxiliary_panels(const torvel::PanelIdSet& requested, ui::Window& window, Cx& cx,
                                       std::unordered_map<std::string, ui::Element>& map) {
    static constexpr std::string_view id = builtin::memory.id;
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());

    if (requested.contains(id)) {
        torvel::MemoryWidget widget;
        // The list holds the breakpoints of all regions; only those of the region on show are
        // marked, since equal addresses in two regions are different bytes.
        for (const Breakpoint& b : memory.all_breakpoints)
            if (b.region.view() == memory.region.id.view())
                widget.breakpoint_marks.push_back({b.first, b.last, static_cast<std::uint8_t>(b.kind)});
        widget.region_label = memory.region.name;
        const std::uint64_t first = memory.window_first_row;
        const std::uint64_t rows = memory.row_count();
        // The list shows a window of the region, cut off at its end: with 1000 rows in the region
        // and the window starting at 990, at most 10 are left. The comparison with rows comes
        // first because the unsigned subtraction would wrap to a huge count if the window began
        // past the end.
        widget.row_count = first < rows ? std::min(rows, first + MemoryView::window_rows) - first : 0;
        widget.scroll = memory.list_scroll;
        // The widget asks with row numbers counted from the window's start, so first is added:
        // with first at 4096, row 10 is row 4106 of the region. The value is captured, so the
        // numbers keep the meaning they had when this widget was built.
        widget.fetch_rows = shared<std::vector<torvel::MemoryRow>(std::uint64_t, std::uint64_t, ui::App&)>(
            [weak, first](std::uint64_t a, std::uint64_t b, ui::App& app) {
                std::vector<torvel::MemoryRow> out;
                const std::optional<ui::Entity<Debugger>> self = weak.upgrade();
                // If the debugger is gone, the list simply gets no rows.
                if (!self) return out;
                const MemoryView& view = self->read().memory;
                bool missing = false;
                out = view.rows(first + a, first + b, missing);
                // One missing page drops the whole answer, so a half-filled range is not drawn;
                // the render after the load asks for it again.
                if (missing) out.clear();
                std::vector<std::uint64_t> pages = memory::missing_pages(view, first, a, b);
                if (!pages.empty()) {
                    // The load waits for a task because this callback only reads the debugger,
                    // while load_memory_pages changes the cache and notifies. The pages are moved
                    // into the task, which is why the lambda is mutable.
                    app.spawn([weak, pages = std::move(pages)](ui::App& later) mutable {
                           (void)weak.update(later,
                                             [&](Debugger& d, Cx& c) { d.load_memory_pages(std::move(pages), c); });
                       })
                        .detach();
                }
                return out;
            });
        widget.on_scroll = shared<void(float, ui::App&)>([weak, first](float row_height, ui::App& app) {
            const std::optional<ui::Entity<Debugger>> self = weak.upgrade();
            // This only asks whether the window should move, so ordinary scrolling starts no task.
            // The move itself happens in memory_recenter.
            if (!self || !self->read().memory.recenter_window(first, row_height)) return;
            app.spawn([weak, first, row_height](ui::App& later) {
                   (void)weak.update(later, [&](Debugger& d, Cx& c) { d.memory_recenter(first, row_height, c); });
               })
                .detach();
        });
        widget.on_press = ui::bind(weak, &Debugger::memory_press);
        widget.on_drag = shared<void(std::uint32_t, ui::Window&, ui::App&)>(
            [weak](std::uint32_t address, ui::Window&, ui::App& app) {
                (void)weak.update(app, [&](Debugger& d, Cx& c) { d.memory_drag(address, c); });
            });
        widget.on_context_menu = shared<void(std::uint32_t, float, float, ui::Window&, ui::App&)>(
            [weak](std::uint32_t address, float x, float y, ui::Window&, ui::App& app) {
                (void)weak.update(app, [&](Debugger& d, Cx& c) { d.open_memory_menu(address, ui::Point{x, y}, c); });
            });
        // The chooser opens where the button was released, not where it was pressed.
        widget.on_region_click = ui::ClickListener([weak](const ui::ClickEvent& event, ui::Window&, ui::App& app) {
            (void)weak.update(app, [&](Debugger& d, Cx& c) { d.open_memory_region_menu(event.up.position, c); });
        });
        if (memory.selection)
            widget.selection = torvel::MemorySelection{1, memory.selection->first, memory.selection->second};

        // The typed text is not passed to the command; jump_to_typed_address reads it from
        // fields.goto_input, the same input that is rendered here.
        ui::Element jump = ui::div()
                               .flex_row()
                               .items_center()
                               .width(ui::px(150))
                               .child(torvel::TextInput::render(fields.goto_input, window, cx.app()).flex_grow(1))
                               .child(torvel::primitives::icon_button(
                                   *theme, "mem-jump-go", SharedString("icons/lucide/chevron-right.svg"),
                                   ui::bind(weak, &Debugger::jump_to_typed_address)));
        widget.toolbar =
            ui::div()
                .flex_row()
                .items_center()
                .gap(ui::rems(0.5f))
                .child(torvel::primitives::icon_button(*theme, "mem-dump", SharedString("icons/lucide/download.svg"),
                                                       ui::bind(weak, &Debugger::dump_memory_to_file)))
                .child(torvel::primitives::checkbox(
                    *theme, torvel::primitives::CheckboxItem{"mem-follow", "Follow access", memory.follow_access,
                                                             ui::SharedCallback<void(ui::Window&, ui::App&)>(
                                                                 ui::bind(weak, &Debugger::toggle_memory_follow))}))
                .child(std::move(jump));
        widget.header.collapsed = is_hidden(id);
        widget.header.on_toggle = ui::bind(weak, &Debugger::toggle_panel_id, SharedString(id));
        map.insert_or_assign(std::string(id), std::move(widget).into_element());
    }
}

void Debugger::render_popups(ui::Window& window, Cx& cx, std::vector<ui::Element>& overlays) {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    // The pop-ups in their fixed order: the settings page, the breakpoint kind chooser, the region chooser, the
    // memory context menu, then the log choosers.
    if (settings_position) overlays.push_back(render_settings(*theme, window, *settings_position, cx));
    if (breakpoints.kind_menu) {
        static const torvel::combobox::ComboOption kinds[] = {{SharedString("execute"), SharedString("PC")},
                                                              {SharedString("read"), SharedString("Read")},
                                                              {SharedString("write"), SharedString("Write")}};
        // The kind is used as an index, so it is held to 2, the last of the three entries: 1 shows
        // Read as selected, and anything above 2 shows Write.
        overlays.push_back(torvel::combobox::menu(*theme, kinds,
                                                  kinds[std::min<std::size_t>(breakpoints.kind, 2)].value.view(),
                                                  ui::bind(weak, &Debugger::select_breakpoint_kind),
                                                  *breakpoints.kind_menu, [weak](ui::Window&, ui::App& app) {
                                                      (void)weak.update(app, [](Debugger& d, Cx& c) {
                                                          if (std::exchange(d.breakpoints.kind_menu, std::nullopt))
                                                              c.notify();
                                                      });
                                                  }));
    }
    if (memory.region_menu_at) {
        std::vector<torvel::combobox::ComboOption> options;
        options.reserve(memory.regions.size());
        // The region's id is the value and its name the label, so a pick hands
        // select_memory_region the id it expects.
        for (const MemoryRegion& r : memory.regions) options.push_back({r.id, r.name});
        overlays.push_back(choice_menu(
            *theme, options, memory.region.id.view(), *memory.region_menu_at, weak, &Debugger::select_memory_region,
            [](Debugger& d) -> std::optional<ui::Point>& { return d.memory.region_menu_at; }));
    }
    if (memory.context_menu) {
        const MemoryMenu& menu = *memory.context_menu;
        // Makes one listener per copy format. The range is not captured: copy_from_memory_menu
        // reads it from the open menu at the time of the click.
        const auto copy = [weak](memory::CopyKind kind) {
            return ui::ClickListener([weak, kind](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                (void)weak.update(app, [&](Debugger& d, Cx& c) { d.copy_from_memory_menu(kind, c); });
            });
        };
        std::vector<torvel::menu::MenuEntry> entries = {
            {SharedString("Copy Address"), copy(memory::CopyKind::Address)},
            {SharedString("Copy Hex"), copy(memory::CopyKind::Hex)},
            {SharedString("Copy Raw"), copy(memory::CopyKind::Raw)},
            {SharedString("Copy ASCII"), copy(memory::CopyKind::Ascii)},
            {SharedString("Dump to File"), ui::bind(weak, &Debugger::dump_from_memory_menu)},
        };
        // A region that lists no CPUs gets no breakpoint entries, only the copy and dump ones.
        if (!memory.region.cpus.empty()) {
            const SharedString label = menu_address_label(menu);
            // The last argument is the breakpoint kind, numbered like the chooser's table above: 0
            // execute, 1 read, 2 write. Label and range are bound now, so these entries do not
            // need the menu's state when clicked.
            entries.push_back(
                {SharedString("Add read breakpoint"),
                 ui::bind(weak, &Debugger::add_memory_breakpoint, label, menu.first, menu.last, std::uint8_t{1})});
            entries.push_back(
                {SharedString("Add write breakpoint"),
                 ui::bind(weak, &Debugger::add_memory_breakpoint, label, menu.first, menu.last, std::uint8_t{2})});
        }
        overlays.push_back(
            torvel::menu::context_menu(*theme, menu.at, std::move(entries), [weak](ui::Window&, ui::App& app) {
                (void)weak.update(app, [](Debugger& d, Cx& c) { d.dismiss_memory_menu(c); });
            }));
    }
    render_log_popups(*this, cx, overlays);
}

}  // namespace zelvo::debugger::app
