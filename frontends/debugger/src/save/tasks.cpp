/*
 * Asks the user for a path through the installed dialogs and writes bytes to a path in the
 * background. The dialogs live in a global of the app, so they must be installed before an open or
 * save is asked for. Saving chains the two halves: the dialog's answer hands the path, the bytes
 * and the continuation on to the background write.
 */
#include "save/tasks.hpp"

#include <utility>

#include "save/files.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::debugger::save {

namespace {
const log::Target save_log("zelvo_debugger::save");

ui::FileDialogs* dialogs_of(ui::App& app) {
    // A missing service and a service holding a null pointer are treated alike: the error is
    // logged here, so callers just return on null.
    DialogService* service = app.try_global<DialogService>();
    if (service == nullptr || !service->dialogs) {
        ZELVO_LOG(save_log, log::Level::error, "no file dialogs are installed");
        return nullptr;
    }
    return service->dialogs.get();
}
}  // namespace

void install_dialogs(ui::App& app, std::shared_ptr<ui::FileDialogs> dialogs) {
    app.set_global(DialogService{std::move(dialogs)});
}

void spawn_open(ui::App& app, std::move_only_function<void(std::filesystem::path, ui::App&)> take) {
    ui::FileDialogs* dialogs = dialogs_of(app);
    if (dialogs == nullptr) return;
    dialogs->open_file({}, [take = std::move(take)](ui::DialogAnswer answer, ui::App& a) mutable {
        // The answer has two levels: the outer one is empty when the dialog failed, the inner one
        // when the user cancelled. Hence the double dereference below to reach the path.
        if (!answer || !*answer) return;
        take(std::move(**answer), a);
    });
}

void spawn_write_bytes(ui::App& app, std::filesystem::path path, std::vector<std::uint8_t> bytes,
                       std::move_only_function<void(const std::filesystem::path&, WriteResult, ui::App&)> done) {
    // The shared pointer lets the continuation below be copied, although `done` itself can only be
    // moved.
    auto shared_done = std::make_shared<decltype(done)>(std::move(done));
    // The background task owns the bytes and its own copy of the path, since this function returns
    // before the write has to be finished. The continuation keeps a second copy of the path for
    // the log and for `done`.
    app.spawn_background([path, bytes = std::move(bytes)] { return write_atomically(path, bytes); },
                         [path, shared_done](WriteResult result, ui::App& a) {
                             // A failure is logged and still handed on, so `done` runs after a
                             // failed write as well as after a good one.
                             if (!result) {
                                 ZELVO_LOG(save_log, log::Level::error, "failed to write {}: {}", display_path(path),
                                           result.error());
                             }
                             (*shared_done)(path, std::move(result), a);
                         })
        .detach();
}

void spawn_save_bytes(ui::App& app, std::filesystem::path folder, std::string suggested_name,
                      std::vector<std::uint8_t> bytes,
                      std::move_only_function<void(const std::filesystem::path&, WriteResult, ui::App&)> done) {
    ui::FileDialogs* dialogs = dialogs_of(app);
    // Without dialogs `done` is not called, and the same holds for a failed or cancelled dialog
    // below; a caller can't count on it to release or reset something.
    if (dialogs == nullptr) return;
    ui::SaveFileRequest request;
    request.start_folder = std::move(folder);
    request.suggested_name = std::move(suggested_name);
    dialogs->save_file(std::move(request),
                       [bytes = std::move(bytes), done = std::move(done)](ui::DialogAnswer answer, ui::App& a) mutable {
                           if (!answer) {
                               ZELVO_LOG(save_log, log::Level::error, "save dialog failed: {}", answer.error());
                               return;
                           }
                           if (!*answer) return;
                           // The bytes and `done` are moved out of the closure, which is why it is
                           // mutable and good for one chosen path.
                           spawn_write_bytes(a, std::move(**answer), std::move(bytes), std::move(done));
                       });
}

}  // namespace zelvo::debugger::save
