/*
 * Shows one Qt file dialog at a time, for opening or saving, and hands its outcome to a callback
 * run inside app_.update. Both entry points first ask refuse(), then configure a dialog and pass
 * it to show(), which records it in current_ until it finishes. A refusal arrives as an error, a
 * cancelled dialog as an empty optional, and a choice as a path.
 */
#include "zelvo/ui/qt_file_dialog.hpp"

#include <memory>

#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

namespace zelvo::ui {
namespace {

QString to_qt(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

QtFileDialogs::~QtFileDialogs() {
    // Disconnected before deletion, so that the finished handler, which captures this, cannot run
    // during teardown.
    if (current_) {
        current_->disconnect();
        delete current_.data();
    }
}

std::optional<std::string> QtFileDialogs::refuse() {
    // Widgets need a QApplication; a plain QGuiApplication fails this cast and is refused too.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return std::string(no_widget_application_text);
    }
    if (current_) return std::string(dialog_busy_text);
    return std::nullopt;
}

void QtFileDialogs::open_file(OpenFileRequest request, DialogCallback done) {
    if (auto why = refuse()) {
        // The lambda captures locals by reference, so it must run before update returns.
        app_.update([&](App& app) { done(std::unexpected(std::move(*why)), app); });
        return;
    }
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(request.title), to_qt(request.start_folder));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!request.name_filters.empty()) {
        QStringList filters;
        for (const std::string& f : request.name_filters) filters << QString::fromStdString(f);
        dialog->setNameFilters(filters);
    }
    show(dialog, std::move(done));
}

void QtFileDialogs::save_file(SaveFileRequest request, DialogCallback done) {
    if (auto why = refuse()) {
        app_.update([&](App& app) { done(std::unexpected(std::move(*why)), app); });
        return;
    }
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(request.title), to_qt(request.start_folder));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile admits a name that does not exist yet.
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.suggested_name.empty()) dialog->selectFile(QString::fromStdString(request.suggested_name));
    show(dialog, std::move(done));
}

void QtFileDialogs::show(QFileDialog* dialog, DialogCallback done) {
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    current_ = dialog;
    // Qt signals want copyable functors; the callback is shared by the one connection.
    auto callback = std::make_shared<DialogCallback>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, callback](int result) {
        DialogAnswer answer = std::optional<std::filesystem::path>();
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            answer = std::optional(std::filesystem::path(files.front().toStdString()));
        }
        // Cleared before the callback runs, so that the callback can open another dialog without
        // being told one is busy.
        current_ = nullptr;
        if (*callback) {
            // Moved to a local, so the running callback does not depend on the connection that
            // held it.
            DialogCallback call = std::move(*callback);
            app_.update([&](App& app) { call(std::move(answer), app); });
        }
    });
    dialog->open();
}

}  // namespace zelvo::ui
