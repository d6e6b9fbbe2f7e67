#pragma once
// The file dialogs on Qt Widgets' own QFileDialog (not the desktop's native one, so every desktop shows
// the same dialog and offscreen tests can drive it). It needs a QApplication: the program makes one
// before anything starts the GUI application (ensure_gui_application keeps an existing one). One dialog
// at a time; a second request while one is shown is answered with an error.

#include <QtCore/QPointer>

#include "zelvo/ui/file_dialog.hpp"

#include <QtWidgets/QFileDialog>

namespace zelvo::ui {

inline constexpr std::string_view no_widget_application_text = "File dialogs need a QApplication";
inline constexpr std::string_view dialog_busy_text = "A file dialog is already open";

class QtFileDialogs final : public FileDialogs {
public:
    explicit QtFileDialogs(App& app) : app_(app) {}
    // Closes a dialog still shown; its request is then not answered.
    ~QtFileDialogs() override;
    QtFileDialogs(const QtFileDialogs&) = delete;
    QtFileDialogs& operator=(const QtFileDialogs&) = delete;

    void open_file(OpenFileRequest request, DialogCallback done) override;
    void save_file(SaveFileRequest request, DialogCallback done) override;

    // The dialog being shown (tests press its buttons).
    QFileDialog* current() const { return current_.data(); }

private:
    void show(QFileDialog* dialog, DialogCallback done);
    std::optional<std::string> refuse();

    App& app_;
    QPointer<QFileDialog> current_;
};

}  // namespace zelvo::ui
