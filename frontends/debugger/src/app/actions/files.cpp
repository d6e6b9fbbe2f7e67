// Scripts and savestates handed to a loaded game, the savestate slots and the keyboard pad.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/debugger.hpp"
#include "save/files.hpp"
#include "save/keys.hpp"
#include "save/tasks.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::debugger::app {

namespace {
const log::Target actions_log("zelvo_debugger::app::actions");
}  // namespace

void Debugger::open_script(std::filesystem::path path, std::string text, Cx& cx) {
    load_script_text(SharedString(save::file_name_text(path)), std::move(text), cx);
    script_path = std::move(path);
}

void Debugger::load_script_text(SharedString name, std::string text, Cx& cx) {
    const std::string_view clean = script_clean_text                ? std::string_view(*script_clean_text)
                                   : game_key.system == System::Gba ? std::string_view{}
                                                                    : starter_script;
    const bool unsaved = editor.read().text != clean;
    script_clean_text = text;
    editor.update(cx.app(),
                  [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) { e.replace_all_as_edit(text, ecx); });
    if (unsaved) append_host_line("replaced unsaved edits; undo brings them back");
    append_host_line(fmt::format("loaded {}", name.view()));
    script_name = std::move(name);
    script_path.reset();
    cx.notify();
}

void Debugger::load_state_file(std::span<const std::uint8_t> bytes, std::string_view name, Cx& cx) {
    if (auto loaded = core->load_state(bytes); loaded) {
        on_state_loaded(name, cx);
    } else {
        set_status("load state failed");
        ZELVO_LOG(actions_log, log::Level::error, "loading state: {}", loaded.error().message());
    }
    cx.notify();
}

bool Debugger::handle_key(const ui::Keystroke& keystroke, ui::PhysicalKey code, bool pressed,
                          std::optional<ui::FocusId> focused, Cx& cx) {
    if (!focused || *focused != focus.id()) return false;
    if (auto slot_key = save::slot_key_for(keystroke.key)) {
        if (pressed) {
            switch (*slot_key) {
                case save::SlotKey::Save: save_state(selected_slot, cx); break;
                case save::SlotKey::Load: load_state(selected_slot, cx); break;
                case save::SlotKey::Previous: select_slot(false, cx); break;
                case save::SlotKey::Next: select_slot(true, cx); break;
            }
        }
        return true;
    }
    const ui::Modifiers& mods = keystroke.modifiers;
    if (mods.control || mods.alt || mods.super) return false;
    const std::optional<Button> button = save::button_for_key(keystroke.key, code);
    if (!button) return false;
    const std::vector<ControllerInfo> controllers = core->controllers();
    if (controllers.empty() || !controllers.front().has_button(*button)) return false;
    core->set_button(controllers.front().port, *button, pressed);
    const auto id = static_cast<std::uint8_t>(*button);
    auto held = std::ranges::find(held_buttons, id);
    if (pressed && held == held_buttons.end()) held_buttons.push_back(id);
    if (!pressed && held != held_buttons.end()) held_buttons.erase(held);
    return true;
}

void Debugger::release_held_buttons_unless_focused(ui::Window& window) {
    if (focus.is_focused(window) || held_buttons.empty()) return;
    std::vector<std::uint8_t> taken = std::exchange(held_buttons, {});
    std::vector<ControllerInfo> controllers = core->controllers();
    if (controllers.empty()) return;
    for (std::uint8_t button : taken) core->set_button(controllers.front().port, static_cast<Button>(button), false);
}

void Debugger::select_slot(bool forward, Cx& cx) {
    selected_slot = save::step_slot(selected_slot, forward);
    set_status(fmt::format("{} selected", storage::slot_label(selected_slot)));
    cx.notify();
}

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
        refresh_slots(slot, std::span<const std::uint8_t>(*state));
    } else {
        set_status("save state failed");
        ZELVO_LOG(actions_log, log::Level::error, "save state: {}", failure);
    }
    selected_slot = slot;
    cx.notify();
}

void Debugger::load_state(storage::SaveSlot slot, Cx& cx) {
    auto read = storage::read_file(data_dir, game_key, storage::GameFile::state(slot));
    std::string failure;
    if (!read) {
        failure = read.error().message();
    } else if (!read->has_value()) {
        set_status(fmt::format("{} is empty", storage::slot_label(slot)));
    } else if (auto loaded = core->load_state(**read); !loaded) {
        failure = loaded.error().message();
    } else {
        on_state_loaded(storage::slot_label(slot), cx);
        selected_slot = slot;
    }
    if (!failure.empty()) {
        set_status("load state failed");
        ZELVO_LOG(actions_log, log::Level::error, "load state: {}", failure);
    }
    cx.notify();
}

void Debugger::delete_state(storage::SaveSlot slot, Cx& cx) {
    if (auto deleted = storage::delete_file(data_dir, game_key, storage::GameFile::state(slot)); deleted) {
        set_status(fmt::format("cleared {}", storage::slot_label(slot)));
        refresh_slots(slot, std::nullopt);
    } else {
        ZELVO_LOG(actions_log, log::Level::error, "deleting state: {}", deleted.error().message());
        set_status("delete failed");
    }
    cx.notify();
}

void Debugger::refresh_slots(storage::SaveSlot slot, std::optional<std::span<const std::uint8_t>> bytes) {
    save::SlotRow row = save::slot_entry(slot, bytes.has_value(), bytes ? bytes->size() : 0, bytes);
    auto next = std::make_shared<SlotRows>();
    next->rows = slot_rows->rows;
    next->picture_size = save::picture_size(core->frame());
    if (auto it = std::ranges::find_if(next->rows, [&](const save::SlotRow& r) { return r.key == row.key; });
        it != next->rows.end()) {
        *it = std::move(row);
    }
    slot_rows = std::move(next);
}

void Debugger::slot_row_action(torvel::SlotAction action, std::string_view key, Cx& cx) {
    const std::optional<storage::SaveSlot> slot = save::parse_slot_key(key);
    if (!slot) return;
    switch (action) {
        case torvel::SlotAction::Select:
            selected_slot = *slot;
            cx.notify();
            break;
        case torvel::SlotAction::Save: save_state(*slot, cx); break;
        case torvel::SlotAction::Load: load_state(*slot, cx); break;
        case torvel::SlotAction::Delete: delete_state(*slot, cx); break;
    }
}

}  // namespace zelvo::debugger::app
