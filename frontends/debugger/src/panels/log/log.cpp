// The log panel: the captured log through its three filters, its target and level choosers, and the clear
// button. Its entries are rebuilt from the buffer on refresh; the panel is drawn again only when they changed.

#include "panels/log/log.hpp"

#include <limits>
#include <string_view>

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/widgets/debugger/log.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

namespace {

// The chooser's id of the target filter: "all", "cores" or the target.
std::string_view log_target_id(const logging::LogTargetFilter& target) {
    using Kind = logging::LogTargetFilter::Kind;
    // For a single target the view points into the filter's own string, so it must not be used
    // after the filter changes or goes away.
    return target.kind == Kind::All     ? std::string_view("all")
           : target.kind == Kind::Cores ? std::string_view("cores")
                                        : target.target.view();
}

// The label shows a target with its most specific part first, as "ppu::gba" for "gba::ppu", while
// the id keeps the target as recorded.
SharedString log_target_label(const logging::LogTargetFilter& target) {
    using Kind = logging::LogTargetFilter::Kind;
    return target.kind == Kind::All     ? SharedString("All")
           : target.kind == Kind::Cores ? SharedString("Cores")
                                        : SharedString(torvel::log::display_target(target.target.view()));
}

}  // namespace

void LogPanel::keep_list_at_end() {
    // Before the first call kept_at_end is absent, which differs even from revision 0, so that
    // call always goes on.
    if (kept_at_end == revision) return;
    // Stored before the position is tested, so a list that is scrolled up is also left alone until
    // the next revision.
    kept_at_end = revision;
    const ui::ScrollState& scroll = *list->scroll;
    // The offset grows negative as the list scrolls down, and half a pixel of rounding is allowed.
    // With a maximum of 500, an offset of -499.6 counts as the end and -400 doesn't.
    const bool at_end = scroll.max.height <= 0 || -scroll.offset.y >= scroll.max.height - 0.5f;
    if (at_end) list->scroll_to_item(std::numeric_limits<std::size_t>::max());  // clamped to the last row
}

void Debugger::refresh_log() {
    // Every change of a filter or of the buffer made in this file comes through here, so the
    // revision in the panel's key moves whenever the rebuilt view is reported as changed.
    if (logging::refresh_log(log.view)) ++log.revision;
}

void Debugger::clear_log(Cx& cx) {
    log.view.buffer->clear();
    // The refresh must follow the clear, or the view would keep the entries just removed.
    refresh_log();
    cx.notify();
}

void Debugger::set_log_filter(std::string text, Cx& cx) {
    log.view.filter_text = std::move(text);
    refresh_log();
    cx.notify();
}

// "all" and "cores" are the ids of the two group choices; any other id is taken as the one target
// to show. The id is moved into the filter there and not read afterwards.
void Debugger::choose_log_target(SharedString id, Cx& cx) {
    if (id.view() == "all")
        log.view.target_filter = logging::LogTargetFilter::all();
    else if (id.view() == "cores")
        log.view.target_filter = logging::LogTargetFilter::cores();
    else
        log.view.target_filter = logging::LogTargetFilter::only(std::move(id));
    log.target_menu_at.reset();
    refresh_log();
    cx.notify();
}

void Debugger::choose_log_level(SharedString id, Cx& cx) {
    // Starting from all_levels covers "all", which matches none of the level ids. A level's index
    // is the filter's value, so "info" gives 2.
    log.view.level_filter = logging::all_levels;
    for (std::uint8_t level = 0; level < log_level_ids.size(); ++level)
        if (id.view() == log_level_ids[level]) log.view.level_filter = level;
    log.level_menu_at.reset();
    refresh_log();
    cx.notify();
}

void Debugger::open_log_target_menu(ui::Point at, Cx& cx) {
    log.target_menu_at = at;
    // Opening one chooser closes the other, so at most one anchor is set by these two methods.
    log.level_menu_at.reset();
    cx.notify();
}

void Debugger::open_log_level_menu(ui::Point at, Cx& cx) {
    log.level_menu_at = at;
    log.target_menu_at.reset();
    cx.notify();
}

// The flag comes first so that render can bind it and leave the click event to be supplied later.
// The menu is anchored where the button was released.
void Debugger::open_log_menu(bool level, const ui::ClickEvent& event, Cx& cx) {
    if (level)
        open_log_level_menu(event.up.position, cx);
    else
        open_log_target_menu(event.up.position, cx);
}

bool Debugger::close_log_menus() {
    // Read before the anchors are reset, so the result tells the caller whether a menu was really
    // closed.
    const bool open = log.target_menu_at || log.level_menu_at;
    log.target_menu_at.reset();
    log.level_menu_at.reset();
    return open;
}

std::vector<torvel::combobox::ComboOption> Debugger::log_target_options() const {
    std::vector<torvel::combobox::ComboOption> options = {{SharedString("all"), SharedString("All")},
                                                          {SharedString("cores"), SharedString("Cores")}};
    // The value is the full target, which choose_log_target stores in the filter; only the label
    // is rearranged.
    for (const SharedString& t : log.view.targets)
        options.push_back({t, SharedString(torvel::log::display_target(t.view()))});
    return options;
}

std::vector<torvel::combobox::ComboOption> Debugger::log_level_options() {
    std::vector<torvel::combobox::ComboOption> options = {{SharedString("all"), SharedString("All")}};
    // The ids and the names are read by the same index, so both tables must keep the same order.
    for (std::size_t level = 0; level < log_level_ids.size(); ++level)
        options.push_back({SharedString(log_level_ids[level]), SharedString(torvel::log::level_names[level])});
    return options;
}

namespace log_panel {

using models::workspace::PanelDecl;

void refresh(Debugger& d, const PanelDecl&, RefreshPass&) {
    // With the log turned off the entries stay as last built; the filter and clear commands still
    // rebuild them, since they call refresh_log directly.
    if (d.prefs.show_log) d.refresh_log();
}

// The entries change only where a refresh bumped the revision; the filters name the choosers' labels.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    // The choosers' anchors are left out because popups reads them, not render.
    const logging::LogTargetFilter& target = d.log.view.target_filter;
    key.add(d.log.revision)
        .add(std::uint64_t{static_cast<std::uint8_t>(target.kind)})
        .add(target.target.view())
        .add(std::uint64_t{d.log.view.level_filter});
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window& window, Debugger::Cx& cx) {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::vector<torvel::LogEntry> rows;
    rows.reserve(d.log.view.entries.size());
    for (const logging::LogEntry& e : d.log.view.entries) rows.push_back({e.target, e.message, e.level});
    torvel::LogWidget widget = torvel::LogWidget::make(std::move(rows), d.log.list);
    widget.target_label = log_target_label(d.log.view.target_filter);
    // The filter for all levels lies past the end of the level tables, so it must be caught before
    // indexing.
    widget.level_label = d.log.view.level_filter < Debugger::log_level_ids.size()
                             ? SharedString(torvel::log::level_names[d.log.view.level_filter])
                             : SharedString("All");
    widget.filter_input = torvel::TextInput::render(d.fields.log_filter_input, window, cx.app());
    widget.on_clear = ui::bind(weak, &Debugger::clear_log);
    widget.on_target_click = ui::bind(weak, &Debugger::open_log_menu, false);
    widget.on_level_click = ui::bind(weak, &Debugger::open_log_menu, true);
    widget.header = dock_header(std::move(widget.header), d, decl, cx);
    // Taken now because the widget is moved from on the next line.
    const bool hidden = widget.header.collapsed;
    ui::Element body = std::move(widget).into_element();
    // Only the shown panel has a fixed height; hidden, it shrinks to what the collapsed widget
    // draws. The zero minimum lets the layout make it smaller than its content.
    return hidden ? ui::div().flex_col().child(std::move(body))
                  : ui::div().flex_col().height(ui::px(180)).min_height(ui::px(0)).child(std::move(body));
}

// The choosers, the target's then the level's.
void popups(const Debugger& d, const PanelDecl&, Debugger::Cx& cx, std::vector<ui::Element>& overlays) {
    const ui::WeakEntity<Debugger> weak = cx.weak_entity();
    std::shared_ptr<const torvel::Theme> theme = torvel::GlobalTheme::get(cx.app());
    if (d.log.target_menu_at) {
        const std::vector<torvel::combobox::ComboOption> options = d.log_target_options();
        overlays.push_back(torvel::combobox::menu(*theme, options, log_target_id(d.log.view.target_filter),
                                                  ui::bind(weak, &Debugger::choose_log_target), *d.log.target_menu_at,
                                                  ui::bind(weak, &Debugger::close_log_menus)));
    }
    if (d.log.level_menu_at) {
        const std::vector<torvel::combobox::ComboOption> options = Debugger::log_level_options();
        const std::uint8_t level = d.log.view.level_filter;
        // The same bound as in render: a filter past the ids selects "all".
        const std::string_view selected =
            level < Debugger::log_level_ids.size() ? Debugger::log_level_ids[level] : "all";
        overlays.push_back(torvel::combobox::menu(*theme, options, selected,
                                                  ui::bind(weak, &Debugger::choose_log_level), *d.log.level_menu_at,
                                                  ui::bind(weak, &Debugger::close_log_menus)));
    }
}

}  // namespace log_panel

// The declaration in log.hpp gives this constant external linkage, so home_of can refer to it. The
// panel doesn't wait while hidden, so its entries keep up as long as the log is turned on.
const PanelHome log_home{
    .refresh = &log_panel::refresh, .key = &log_panel::key, .render = &log_panel::render, .popups = &log_panel::popups};

}  // namespace zelvo::debugger::app
