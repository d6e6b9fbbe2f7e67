#pragma once
// The Debugger's own file tasks: the script panel's open dialog and the script write that adopts the file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/debugger.hpp"

namespace zelvo::debugger::app {

// The open dialog of the script panel; the chosen file is read as UTF-8 and opened as the script.
void spawn_open_script(ui::WeakEntity<Debugger> debugger, ui::App& app);
// Writes the script in the background; on success the file becomes the script's name and path.
void spawn_write(std::filesystem::path path, std::vector<std::uint8_t> bytes, Debugger::Cx& cx);
// The save dialog in `folder`, then the same write to the chosen path; a dialog error is logged, a cancel is silent.
void spawn_save_script_as(std::filesystem::path folder, std::string suggested_name, std::vector<std::uint8_t> bytes,
                          Debugger::Cx& cx);

}  // namespace zelvo::debugger::app
