// The savestate slots: saving, loading, deleting and choosing a slot, the rows after each, and the panel that
// lists them; a savestate file the user opens is loaded here too.

#include "panels/savestates/savestates.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/torvel/widgets/debugger/savestates.hpp"
#include "zelvo/ui/bind.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

namespace savestates_panel {
// The target the other file and game-data commands log under.
const log::Target slots_log("zelvo_debugger::app::actions");
}  // namespace savestates_panel

// Moves only the selection: no file is read and the core is left alone. The new slot takes effect
// when save_selected_state or load_selected_state next runs.
void Debugger::select_slot(bool forward, Cx& cx) {
    savestates.selected = save::step_slot(savestates.selected, forward);
    set_status(fmt::format("{} selected", storage::slot_label(savestates.selected)));
    cx.notify();
}

// Taking the state from the core and writing it to the data folder can each fail; both feed the
// one failure string, so a single branch below reports either. The write is not tried when the
// core gives no state.
void Debugger::save_state(storage::SaveSlot slot, Cx& cx) {
    auto state = core->save_state();
    std::string failure;
    if (!state) {
        failure = state.error().message();
    } else if (auto written = storage::write_file(data_dir, game_key, storage::GameFile::state(slot), *state);
               !written) {
        failure = written.error().message();
    }
    if (failure.empty()) {
        set_status(fmt::format("saved {}", storage::slot_label(slot)));
        // The bytes just written build the new row, so the file is not read back. The span borrows
        // from state, which lives until the end of this method.
        refresh_slots(slot, std::span<const std::uint8_t>(*state));
    } else {
        // The storage text names the file and the system's reason, which is what the user can act on.
        set_status(fmt::format("save state failed: {}", failure));
        ZELVO_LOG(savestates_panel::slots_log, log::Level::error, "save state: {}", failure);
    }
    // The slot becomes the selected one even when the save failed, unlike load_state, which moves
    // the selection only after a successful load.
    savestates.selected = slot;
    cx.notify();
}

void Debugger::load_state(storage::SaveSlot slot, Cx& cx) {
    // The result has two layers: the outer one fails on a read error, the inner optional is empty
    // when the slot has no file. Hence the double dereference when the bytes go to the core.
    auto read = storage::read_file(data_dir, game_key, storage::GameFile::state(slot));
    std::string failure;
    if (!read) {
        failure = read.error().message();
    } else if (!read->has_value()) {
        // An empty slot is not an error: failure stays empty, so nothing is logged and the
        // selection does not move.
        set_status(fmt::format("{} is empty", storage::slot_label(slot)));
    } else if (auto loaded = core->load_state(**read); !loaded) {
        failure = loaded.error().message();
    } else {
        on_state_loaded(storage::slot_label(slot), cx);
        savestates.selected = slot;
    }
    if (!failure.empty()) {
        set_status("load state failed");
        ZELVO_LOG(savestates_panel::slots_log, log::Level::error, "load state: {}", failure);
    }
    cx.notify();
}

// Loads bytes that belong to no slot, so the selection and the slot rows stay as they are and name
// stands where load_state passes the slot label.
void Debugger::load_state_file(std::span<const std::uint8_t> bytes, std::string_view name, Cx& cx) {
    if (auto loaded = core->load_state(bytes); loaded) {
        on_state_loaded(name, cx);
    } else {
        set_status("load state failed");
        ZELVO_LOG(savestates_panel::slots_log, log::Level::error, "loading state: {}", loaded.error().message());
    }
    cx.notify();
}

// The selected slot at the time of the click, not of the render that drew the button.
void Debugger::save_selected_state(Cx& cx) { save_state(savestates.selected, cx); }
void Debugger::load_selected_state(Cx& cx) { load_state(savestates.selected, cx); }

// The row is emptied only once the file is gone; after a failed delete it still shows the state.
// The selection is not moved in either case.
void Debugger::delete_state(storage::SaveSlot slot, Cx& cx) {
    if (auto deleted = storage::delete_file(data_dir, game_key, storage::GameFile::state(slot)); deleted) {
        set_status(fmt::format("cleared {}", storage::slot_label(slot)));
        refresh_slots(slot, std::nullopt);
    } else {
        ZELVO_LOG(savestates_panel::slots_log, log::Level::error, "deleting state: {}", deleted.error().message());
        set_status("delete failed");
    }
    cx.notify();
}

// Rebuilds one row and swaps in a whole new record. The held record is const and may be shared, so
// it is copied, changed and replaced; the new pointer is what makes the panel's key differ. No
// bytes means the slot is now empty, with size 0.
void Debugger::refresh_slots(storage::SaveSlot slot, std::optional<std::span<const std::uint8_t>> bytes) {
    save::SlotRow row = save::slot_entry(slot, bytes.has_value(), bytes ? bytes->size() : 0, bytes);
    auto next = std::make_shared<SlotRows>();
    next->rows = savestates.rows->rows;
    next->picture_size = save::picture_size(core->frame());
    // The row is replaced in place, which keeps the list's order. A key with no match adds
    // nothing, so an empty list stays empty.
    if (auto it = std::ranges::find_if(next->rows, [&](const save::SlotRow& r) { return r.key == row.key; });
        it != next->rows.end()) {
        *it = std::move(row);
    }
    savestates.rows = std::move(next);
}

void Debugger::slot_row_action(torvel::SlotAction action, std::string_view key, Cx& cx) {
    // A key that does not parse is ignored, with no status text and no redraw.
    const std::optional<storage::SaveSlot> slot = save::parse_slot_key(key);
    if (!slot) return;
    switch (action) {
        case torvel::SlotAction::Select:
            // Selecting has no method of its own to call, so it notifies here; the other actions
            // notify inside theirs.
            savestates.selected = *slot;
            cx.notify();
            break;
        case torvel::SlotAction::Save: save_state(*slot, cx); break;
        case torvel::SlotAction::Load: load_state(*slot, cx); break;
        case torvel::SlotAction::Delete: delete_state(*slot, cx); break;
    }
}

namespace savestates_panel {

// The rows (a new record for every change) and the highlighted slot.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    // The selection lives outside the rows record, so it needs its own part in the key; without it
    // select_slot would change nothing the key can see.
    key.add(d.savestates.rows).add(storage::slot_key(d.savestates.selected));
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    const SlotRows& shown = *d.savestates.rows;
    torvel::SavestatesWidget states = torvel::SavestatesWidget::make(shown.rows, shown.picture_size)
                                          .track_scroll(d.scroll_handle_for(decl.id.view()));
    states.selected = SharedString(storage::slot_key(d.savestates.selected));
    states.on_action = ui::bind(cx.weak_entity(), &Debugger::slot_row_action);
    states.header = dock_header(std::move(states.header), d, decl, cx);
    return std::move(states).into_element();
}

}  // namespace savestates_panel

// There is no refresh function: saves and deletes push their row through refresh_slots.
const PanelHome savestates_home{nullptr, &savestates_panel::key, &savestates_panel::render};

}  // namespace zelvo::debugger::app
