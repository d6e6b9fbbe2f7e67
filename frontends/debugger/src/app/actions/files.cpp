// Scripts and savestates handed to a loaded game, and the keyboard pad.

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
                case save::SlotKey::Save: save_state(savestates.selected, cx); break;
                case save::SlotKey::Load: load_state(savestates.selected, cx); break;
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

void Debugger::dump_memory_to_file(Cx& cx) {
    const MemoryRegion& region = memory.region;
    if (region.size == 0) return;
    if (memory_dump) {
        set_status("dump already being read");
        cx.notify();
        return;
    }
    std::uint32_t first = region.base;
    auto last = static_cast<std::uint32_t>(region.end() - 1);
    if (memory.selection) {
        first = std::min(memory.selection->first, memory.selection->second);
        last = std::max(memory.selection->first, memory.selection->second);
    }
    MemoryDump& dump = memory_dump.emplace();
    dump.region = region.id;
    dump.first = first;
    // Counted in 64 bits, so a dump of all 2^32 addresses is not a dump of none.
    dump.length = std::uint64_t{last} - first + 1;
    dump.name = fmt::format("{}_{:06X}-{:06X}.bin", region.id.view(), first, last);
    dump.bytes.reserve(static_cast<std::size_t>(dump.length));
    read_memory_dump_chunk(cx);
}

void Debugger::read_memory_dump_chunk(Cx& cx) {
    if (!memory_dump) return;
    MemoryDump& dump = *memory_dump;
    const std::uint64_t done = dump.bytes.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(dump.length - done, memory_dump_chunk));
    const auto address = static_cast<std::uint32_t>(dump.first + done);
    std::optional<std::vector<std::uint8_t>> chunk = core->peek_memory(dump.region.view(), address, want);
    if (!chunk || chunk->size() != want) {
        // Nothing is written from a read that failed part way: a short file would pass for the whole range.
        set_status(fmt::format("dump failed: {} could not be read at {}", dump.region.view(),
                               core->format_address(dump.region.view(), address)));
        memory_dump.reset();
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
    MemoryDump dump = std::move(*memory_dump);
    memory_dump.reset();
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

void Debugger::dismiss_memory_menu(Cx& cx) {
    if (std::exchange(memory.context_menu, std::nullopt)) cx.notify();
}

}  // namespace zelvo::debugger::app
