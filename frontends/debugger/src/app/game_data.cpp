#include "app/game_data.hpp"

#include <fmt/format.h>

#include "zelvo/common/log.hpp"
#include "zelvo/common/text.hpp"

namespace zelvo::debugger::app {

namespace {
const log::Target actions_log("zelvo_debugger::app::actions");
const log::Target save_log("zelvo_debugger::save");

bool blank(std::string_view text) {
    // Unicode white space: the ASCII set plus the spaces a pasted script may carry.
    static constexpr std::string_view wide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                                "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    while (!text.empty()) {
        const char c = text.front();
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            text.remove_prefix(1);
            continue;
        }
        bool matched = false;
        for (std::string_view w : wide) {
            if (text.starts_with(w)) {
                text.remove_prefix(w.size());
                matched = true;
                break;
            }
        }
        if (!matched) return false;
    }
    return true;
}
}  // namespace

void load_game_data(Debugger& d, Debugger::Cx& cx) {
    // What an earlier run stopped midway through a save left beside this game's files.
    storage::clear_stale_temporaries(d.data_dir, d.game_key);

    // Save RAM. A backup that cannot be restored must never be overwritten by the fresh cartridge RAM.
    if (auto restored = storage::restore_save_ram(d.data_dir, d.game_key, *d.core, d.save_ram_persistence); !restored) {
        const std::string reason = restored.error().message();
        d.set_status(fmt::format("save RAM not saved: {}", reason));
        ZELVO_LOG(save_log, log::Level::warn, "save RAM not saved: {}", reason);
    }

    // The eleven slot rows; a listing failure shows every slot empty.
    std::vector<storage::StoredSlot> stored;
    if (auto listed = storage::list_slots(d.data_dir, d.game_key); listed) {
        stored = std::move(*listed);
    } else {
        ZELVO_LOG(actions_log, log::Level::error, "listing slots: {}", listed.error().message());
    }
    auto rows = std::make_shared<SlotRows>();
    rows->rows.reserve(storage::slot_list.size());
    for (storage::SaveSlot slot : storage::slot_list) {
        auto it = std::ranges::find_if(stored, [&](const storage::StoredSlot& s) { return s.slot == slot; });
        if (it == stored.end()) {
            rows->rows.push_back(save::slot_entry(slot, false, 0, std::nullopt));
            continue;
        }
        auto bytes = storage::read_file(d.data_dir, d.game_key, storage::GameFile::state(slot));
        if (bytes && *bytes) {
            rows->rows.push_back(save::slot_entry(slot, true, it->size, std::span<const std::uint8_t>(**bytes)));
        } else {
            rows->rows.push_back(save::slot_entry(slot, true, it->size, std::nullopt));
        }
    }
    // The slots' picture size follows the core's frame.
    rows->picture_size = save::picture_size(d.core->frame());
    d.savestates.rows = std::move(rows);

    // The saved script, only over the editor's untouched starting text.
    const std::string_view initial = d.game_key.system == System::Gba ? std::string_view{} : starter_script;
    if (d.script.editor.read().text == initial) {
        auto stored_script = storage::read_file(d.data_dir, d.game_key, storage::GameFile::script());
        if (!stored_script) d.append_host_line(fmt::format("saved script not restored: {}", stored_script.error()));
        if (stored_script && *stored_script) {
            std::string text = text::decode_utf8_lossy(std::span<const std::uint8_t>(**stored_script));
            if (!blank(text)) {
                d.script.clean_text = text;
                d.script.editor.update(cx.app(), [&](torvel::CodeEditor& e, torvel::CodeEditor::Cx& ecx) {
                    e.replace_all(std::move(text), ecx);
                });
                d.script.name = SharedString("script.lua");
                d.script.path.reset();
                d.script.note_text(d.script.editor.read().text);
                d.append_host_line("restored the script saved for this game");
            }
        }
    }

    // The game's data is in: from now on a flush may write the save RAM back.
    d.game_data_restored = true;
    cx.notify();
}

}  // namespace zelvo::debugger::app
