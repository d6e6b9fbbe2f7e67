// The memory panel: the hex view of one region through a window of rows, its page cache read on refresh, the
// pointer selection, the typed jump, Follow access, the region chooser, the context menu's copies and
// breakpoints, and the dump to a file. The list reads rows from the page cache only; pages it finds missing are
// loaded in a task after the frame, so drawing never asks the core for bytes.

#include "panels/memory/memory.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "save/files.hpp"
#include "save/tasks.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

namespace {

// "$7E:0000" for one byte, "$7E:0000...7E:000F" for a range.
SharedString memory_menu_address_label(const MemoryMenu& menu) {
    if (menu.first >= menu.last) return SharedString(fmt::format("${}", menu.start_text.view()));
    return SharedString(fmt::format("${}...{}", menu.start_text.view(), menu.end_text.view()));
}

}  // namespace

void Debugger::reload_memory_pages() {
    MemoryView& view = memory.view;
    const std::string_view id = view.region.id.view();
    const auto shown = [&](const CachedPage& page) { return page.page_region.view() == id; };
    // Last first: each reload goes to the front, so the region's last page in the cache is always the last one not
    // yet read, and the region's pages keep their order ahead of other regions'. A page read back equal keeps the
    // snapshot the panel drew, so its memo keeps what it built of it.
    const auto count = static_cast<std::size_t>(std::ranges::count_if(view.pages, shown));
    for (std::size_t k = 0; k < count; ++k) {
        const auto last = std::ranges::find_if(view.pages.rbegin(), view.pages.rend(), shown);
        if (last == view.pages.rend()) break;
        view.load_page(last->page_first_row, *core);
    }
}

void Debugger::follow_memory_access() {
    if (!memory.view.follow_access) return;
    const std::optional<std::pair<SharedString, std::uint32_t>> last = core->last_access();
    if (!last || last->first.view() != memory.view.region.id.view()) return;
    memory.followed = memory.view.scroll_to(last->second);
}

void Debugger::jump_to_typed_address(Cx& cx) {
    const std::string text(fields.goto_input.read().text().view());
    if (memory::jump_to_text(memory.view, *core, text) == memory::JumpOutcome::OutsideRegion)
        set_status(memory::outside_region_text(*core, memory.view.region, text));
    fields.goto_input.update(cx.app(), [](torvel::TextInput& input, auto& c) { input.clear(c); });
    cx.notify();
}

void Debugger::select_memory_region(SharedString id, Cx& cx) {
    (void)memory::select_region(memory.view, *core, id.view());
    cx.notify();
}

void Debugger::open_memory_menu(std::uint32_t address, ui::Point at, Cx& cx) {
    memory::open_menu(memory.view, *core, address, at);
    cx.notify();
}

void Debugger::open_memory_menu_at(std::uint32_t address, float x, float y, Cx& cx) {
    open_memory_menu(address, ui::Point{x, y}, cx);
}

void Debugger::open_memory_region_menu(const ui::ClickEvent& event, Cx& cx) {
    memory.view.region_menu_at = event.up.position;
    memory.view.context_menu.reset();
    cx.notify();
}

bool Debugger::close_memory_region_menu() {
    return std::exchange(memory.view.region_menu_at, std::nullopt).has_value();
}

bool Debugger::dismiss_memory_menu() { return std::exchange(memory.view.context_menu, std::nullopt).has_value(); }

void Debugger::dump_from_memory_menu(Cx& cx) {
    dump_memory_to_file(cx);
    (void)dismiss_memory_menu();
    cx.notify();
}

void Debugger::copy_from_memory_menu(memory::CopyKind kind, Cx& cx) {
    if (!memory.view.context_menu) return;
    const MemoryMenu& menu = *memory.view.context_menu;
    std::expected<std::string, std::string> text =
        memory::copy_text(*core, memory.view.region.id.view(), menu.first, menu.last, kind);
    if (text)
        cx.app().write_to_clipboard(ui::ClipboardItem::plain(std::move(*text)));
    else
        set_status(text.error());
    (void)dismiss_memory_menu();
    cx.notify();
}

void Debugger::toggle_memory_follow(Cx& cx) {
    memory.view.follow_access = !memory.view.follow_access;
    if (!memory.view.follow_access) memory.followed.reset();
    update_access_tracking();
    follow_memory_access();
    cx.notify();
}

void Debugger::memory_press(std::uint32_t address, bool extend, Cx& cx) {
    memory::on_press(memory.view, address, extend);
    cx.notify();
}

bool Debugger::memory_drag(std::uint32_t address, Cx& cx) {
    if (!memory::on_drag(memory.view, address)) return false;
    cx.notify();
    return true;
}

void Debugger::memory_recenter(std::uint64_t first, float row_height, Cx& cx) {
    if (memory::apply_recenter(memory.view, first, row_height)) cx.notify();
}

void Debugger::load_memory_pages(std::vector<std::uint64_t> page_rows, Cx& cx) {
    for (const std::uint64_t row : page_rows) memory.view.load_page(row, *core);
    cx.notify();
}

void Debugger::dump_memory_to_file(Cx& cx) {
    const MemoryRegion& region = memory.view.region;
    if (region.size == 0) return;
    if (memory.dump) {
        set_status("dump already being read");
        cx.notify();
        return;
    }
    std::uint32_t first = region.base;
    auto last = static_cast<std::uint32_t>(region.end() - 1);
    if (const auto& selection = memory.view.selection) {
        first = std::min(selection->first, selection->second);
        last = std::max(selection->first, selection->second);
    }
    MemoryDump& dump = memory.dump.emplace();
    dump.region = region.id;
    dump.first = first;
    // Counted in 64 bits, so a dump of all 2^32 addresses is not a dump of none.
    dump.length = std::uint64_t{last} - first + 1;
    dump.name = fmt::format("{}_{:06X}-{:06X}.bin", region.id.view(), first, last);
    dump.bytes.reserve(static_cast<std::size_t>(dump.length));
    read_memory_dump_chunk(cx);
}

void Debugger::read_memory_dump_chunk(Cx& cx) {
    if (!memory.dump) return;
    MemoryDump& dump = *memory.dump;
    const std::uint64_t done = dump.bytes.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(dump.length - done, memory_dump_chunk));
    const auto address = static_cast<std::uint32_t>(dump.first + done);
    std::optional<std::vector<std::uint8_t>> chunk = core->peek_memory(dump.region.view(), address, want);
    if (!chunk || chunk->size() != want) {
        // Nothing is written from a read that failed part way: a short file would pass for the whole range.
        set_status(fmt::format("dump failed: {} could not be read at {}", dump.region.view(),
                               core->format_address(dump.region.view(), address)));
        memory.dump.reset();
        cx.notify();
        return;
    }
    dump.bytes.insert(dump.bytes.end(), chunk->begin(), chunk->end());
    if (dump.bytes.size() < dump.length) {
        // The next chunk on the next pass of the frame loop, so no frame waits for more than one chunk.
        set_status(fmt::format("reading {}: {}%", dump.region.view(), dump.bytes.size() * 100 / dump.length));
        dump.next = cx.app().spawn([weak = cx.weak_entity()](ui::App& app) {
            (void)weak.update(app, [](Debugger& self, Cx& c) { self.read_memory_dump_chunk(c); });
        });
        cx.notify();
        return;
    }
    finish_memory_dump(cx);
}

void Debugger::finish_memory_dump(Cx& cx) {
    MemoryDump dump = std::move(*memory.dump);
    memory.dump.reset();
    set_status(fmt::format("read {} bytes of {}", dump.bytes.size(), dump.region.view()));
    cx.notify();
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::current_path(ignored);
    if (folder.empty()) folder = ".";
    const std::size_t count = dump.bytes.size();
    save::spawn_save_bytes(
        cx.app(), std::move(folder), std::move(dump.name), std::move(dump.bytes),
        [weak = cx.weak_entity(), count](const std::filesystem::path& path, save::WriteResult result, ui::App& app) {
            weak.update(app, [&](Debugger& self, Cx& c) {
                self.set_status(result ? fmt::format("dumped {} bytes to {}", count, save::display_path(path))
                                       : fmt::format("dump failed: {}", result.error()));
                c.notify();
            });
        });
}

namespace memory_panel {

using models::workspace::PanelDecl;

void refresh(Debugger& d, const PanelDecl&, RefreshPass&) { d.reload_memory_pages(); }

// What the hex view draws: the region and its window, the pages of the region (a page read back equal keeps its
// pointer), the selection, the breakpoint marks in the region, the Follow switch and where following scrolled.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    const MemoryView& view = d.memory.view;
    key.add(view.region.id.view())
        .add(view.region.name.view())
        .add(std::uint64_t{view.region.base})
        .add(std::uint64_t{view.region.size})
        .add(view.window_first_row);
    for (const CachedPage& page : view.pages)
        if (page.page_region.view() == view.region.id.view()) key.add(page.page_first_row).add(page.page_rows);
    key.add(std::uint64_t{view.selection.has_value()});
    if (view.selection) key.add(std::uint64_t{view.selection->first}).add(std::uint64_t{view.selection->second});
    for (const Breakpoint& b : view.all_breakpoints)
        if (b.region.view() == view.region.id.view())
            key.add(std::uint64_t{b.first}).add(std::uint64_t{b.last}).add(static_cast<std::uint64_t>(b.kind));
    key.add(std::uint64_t{view.follow_access});
    if (view.follow_access && d.memory.followed) key.add(std::uint64_t{*d.memory.followed} + 1);
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    const MemoryView& view = d.memory.view;

    torvel::MemoryWidget widget;
    for (const Breakpoint& b : view.all_breakpoints)
        if (b.region.view() == view.region.id.view())
            widget.breakpoint_marks.push_back({b.first, b.last, static_cast<std::uint8_t>(b.kind)});
    widget.region_label = view.region.name;
    const std::uint64_t first = view.window_first_row;
    const std::uint64_t rows = view.row_count();
    widget.row_count = first < rows ? std::min(rows, first + MemoryView::window_rows) - first : 0;
    widget.scroll = view.list_scroll;
    // Plain listeners where a bound command cannot serve: the rows are the listener's answer, read from the page
    // cache as the list lays out, and the scroll listener is called without a window; both leave what changes
    // the Debugger (page loads, the window's move) to a task after the event.
    widget.fetch_rows = shared<std::vector<torvel::MemoryRow>(std::uint64_t, std::uint64_t, ui::App&)>(
        [weak, first](std::uint64_t a, std::uint64_t b, ui::App& app) {
            std::vector<torvel::MemoryRow> out;
            const std::optional<ui::Entity<Debugger>> self = weak.upgrade();
            if (!self) return out;
            const MemoryView& shown = self->read().memory.view;
            bool missing = false;
            out = shown.rows(first + a, first + b, missing);
            if (missing) out.clear();
            std::vector<std::uint64_t> pages = memory::missing_pages(shown, first, a, b);
            if (!pages.empty()) {
                app.spawn([weak, pages = std::move(pages)](ui::App& later) mutable {
                       (void)weak.update(
                           later, [&](Debugger& dd, Debugger::Cx& c) { dd.load_memory_pages(std::move(pages), c); });
                   })
                    .detach();
            }
            return out;
        });
    widget.on_scroll = shared<void(float, ui::App&)>([weak, first](float row_height, ui::App& app) {
        const std::optional<ui::Entity<Debugger>> self = weak.upgrade();
        if (!self || !self->read().memory.view.recenter_window(first, row_height)) return;
        app.spawn([weak, first, row_height](ui::App& later) {
               (void)weak.update(later,
                                 [&](Debugger& dd, Debugger::Cx& c) { dd.memory_recenter(first, row_height, c); });
           })
            .detach();
    });
    widget.on_press = ui::bind(weak, &Debugger::memory_press);
    widget.on_drag = ui::bind(weak, &Debugger::memory_drag);
    widget.on_context_menu = ui::bind(weak, &Debugger::open_memory_menu_at);
    widget.on_region_click = ui::bind(weak, &Debugger::open_memory_region_menu);
    if (view.selection) widget.selection = torvel::MemorySelection{1, view.selection->first, view.selection->second};

    // The toolbar is a memo of the Follow switch (and of the jump field, whose entity it reads): the bytes
    // changing below it do not draw it again.
    ui::MemoKey toolbar_key;
    toolbar_key.add(theme).add(std::uint64_t{view.follow_access});
    widget.toolbar = ui::memo(std::move(toolbar_key), [weak, theme, follow = view.follow_access,
                                                       input = d.fields.goto_input](ui::Window& w, ui::App& app) {
        ui::Element jump = ui::div()
                               .flex_row()
                               .items_center()
                               .width(ui::px(150))
                               .child(torvel::TextInput::render(input, w, app).flex_grow(1))
                               .child(torvel::primitives::icon_button(
                                   *theme, "mem-jump-go", SharedString("icons/lucide/chevron-right.svg"),
                                   ui::bind(weak, &Debugger::jump_to_typed_address)));
        return ui::div()
            .flex_row()
            .items_center()
            .gap(ui::rems(0.5f))
            .child(torvel::primitives::icon_button(*theme, "mem-dump", SharedString("icons/lucide/download.svg"),
                                                   ui::bind(weak, &Debugger::dump_memory_to_file)))
            .child(torvel::primitives::checkbox(
                *theme, torvel::primitives::CheckboxItem{"mem-follow", "Follow access", follow,
                                                         ui::SharedCallback<void(ui::Window&, ui::App&)>(
                                                             ui::bind(weak, &Debugger::toggle_memory_follow))}))
            .child(std::move(jump));
    });
    widget.header = dock_header(std::move(widget.header), d, decl, cx);
    return std::move(widget).into_element();
}

// The region chooser, then the context menu.
void popups(const Debugger& d, const PanelDecl&, Debugger::Cx& cx, std::vector<ui::Element>& overlays) {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    const MemoryView& view = d.memory.view;
    if (view.region_menu_at) {
        std::vector<torvel::combobox::ComboOption> options;
        options.reserve(view.regions.size());
        for (const MemoryRegion& r : view.regions) options.push_back({r.id, r.name});
        overlays.push_back(torvel::combobox::menu(*theme, options, view.region.id.view(),
                                                  ui::bind(weak, &Debugger::select_memory_region), *view.region_menu_at,
                                                  ui::bind(weak, &Debugger::close_memory_region_menu)));
    }
    if (view.context_menu) {
        const MemoryMenu& menu = *view.context_menu;
        using memory::CopyKind;
        std::vector<torvel::menu::MenuEntry> entries = {
            {SharedString("Copy Address"), ui::bind(weak, &Debugger::copy_from_memory_menu, CopyKind::Address)},
            {SharedString("Copy Hex"), ui::bind(weak, &Debugger::copy_from_memory_menu, CopyKind::Hex)},
            {SharedString("Copy Raw"), ui::bind(weak, &Debugger::copy_from_memory_menu, CopyKind::Raw)},
            {SharedString("Copy ASCII"), ui::bind(weak, &Debugger::copy_from_memory_menu, CopyKind::Ascii)},
            {SharedString("Dump to File"), ui::bind(weak, &Debugger::dump_from_memory_menu)},
        };
        if (!view.region.cpus.empty()) {
            const SharedString label = memory_menu_address_label(menu);
            entries.push_back(
                {SharedString("Add read breakpoint"),
                 ui::bind(weak, &Debugger::add_memory_breakpoint, label, menu.first, menu.last, std::uint8_t{1})});
            entries.push_back(
                {SharedString("Add write breakpoint"),
                 ui::bind(weak, &Debugger::add_memory_breakpoint, label, menu.first, menu.last, std::uint8_t{2})});
        }
        overlays.push_back(torvel::menu::context_menu(*theme, menu.at, std::move(entries),
                                                      ui::bind(weak, &Debugger::dismiss_memory_menu)));
    }
}

}  // namespace memory_panel

const PanelHome memory_home{.refresh = &memory_panel::refresh,
                            .key = &memory_panel::key,
                            .render = &memory_panel::render,
                            .popups = &memory_panel::popups};

}  // namespace zelvo::debugger::app
