#pragma once
// The platform's file dialogs and the writes of user-chosen files. A dialog answers later on the UI thread; a
// write runs on the background executor and reports back on the UI thread. Nothing here holds a view: callers
// pass continuations that reach their view through a weak handle.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zelvo/ui/app.hpp"
#include "zelvo/ui/file_dialog.hpp"

namespace zelvo::debugger::save {

// The application's dialogs: the Qt ones in the program, a fake in tests.
struct DialogService {
    std::shared_ptr<ui::FileDialogs> dialogs;
};
void install_dialogs(ui::App& app, std::shared_ptr<ui::FileDialogs> dialogs);

using WriteResult = std::expected<void, std::string>;

// One existing file; the path goes to `take`. A cancelled dialog or one that could not be shown does nothing.
void spawn_open(ui::App& app, std::move_only_function<void(std::filesystem::path, ui::App&)> take);
// Writes the bytes atomically on the background executor, then calls `done` with the outcome on the UI thread.
// The write is detached: it completes even when nobody waits for the answer.
void spawn_write_bytes(ui::App& app, std::filesystem::path path, std::vector<std::uint8_t> bytes,
                       std::move_only_function<void(const std::filesystem::path&, WriteResult, ui::App&)> done);
// The save dialog in `folder` with the suggested name, then spawn_write_bytes to the chosen path. A dialog error
// is logged; cancelling does nothing.
void spawn_save_bytes(ui::App& app, std::filesystem::path folder, std::string suggested_name,
                      std::vector<std::uint8_t> bytes,
                      std::move_only_function<void(const std::filesystem::path&, WriteResult, ui::App&)> done);

}  // namespace zelvo::debugger::save
