#pragma once
// Asking the user for a file: an open dialog (one existing file, never a folder) and a save dialog (a
// start folder and a suggested name). Both answer later, on the UI thread inside an update: a path, none
// when the user cancelled, or an error text when no dialog could be shown. Programs use the Qt Widgets
// dialogs (zelvo/ui/qt_file_dialog.hpp); tests put FakeFileDialogs in their place.

#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zelvo/ui/app.hpp"

namespace zelvo::ui {

struct OpenFileRequest {
    std::string title;
    std::filesystem::path start_folder;     // empty: the dialog's own choice
    std::vector<std::string> name_filters;  // Qt notation, "ROM files (*.sfc *.smc *.gba)"; empty: all files
};

struct SaveFileRequest {
    std::string title;
    std::filesystem::path start_folder;
    std::string suggested_name;
};

using DialogAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;
using DialogCallback = std::move_only_function<void(DialogAnswer, App&)>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual void open_file(OpenFileRequest request, DialogCallback done) = 0;
    virtual void save_file(SaveFileRequest request, DialogCallback done) = 0;
};

// Keeps the requests; the test answers the oldest one when it chooses.
class FakeFileDialogs final : public FileDialogs {
public:
    explicit FakeFileDialogs(App& app) : app_(app) {}
    void open_file(OpenFileRequest request, DialogCallback done) override;
    void save_file(SaveFileRequest request, DialogCallback done) override;

    std::size_t pending() const { return pending_.size(); }
    // Answers the oldest open request; false when there is none.
    bool answer(DialogAnswer answer);

    std::vector<OpenFileRequest> opened;
    std::vector<SaveFileRequest> saved;

private:
    App& app_;
    std::deque<DialogCallback> pending_;
};

}  // namespace zelvo::ui
