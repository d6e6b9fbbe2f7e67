// The Qt Widgets file dialogs in a program that made its QApplication first: the dialog is Qt's own,
// answers the chosen path or a cancel, and refuses a second request while it is shown.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/qt_file_dialog.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::ui {
namespace {

QApplication& widget_application() {
    static int argc = 1;
    static char name[] = "zelvo-dialog-test";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // an X display when the runner gives one
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::filesystem::path temp_folder() {
    auto dir = std::filesystem::temp_directory_path() / ("zelvo-dialog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(QtFileDialog, OpenAnswersTheChosenFileOrACancelAndOneDialogAtATime) {
    QApplication& qapp = widget_application();
    ensure_gui_application();  // keeps the QApplication made first
    ASSERT_EQ(QCoreApplication::instance(), &qapp);
    HeadlessHarness h({50, 50});
    const auto dir = temp_folder();
    const auto rom = dir / "game.sfc";
    std::ofstream(rom) << "x";

    QtFileDialogs dialogs(h.app());
    std::vector<DialogAnswer> answers;
    auto record = [&](DialogAnswer a, App&) { answers.push_back(std::move(a)); };
    dialogs.open_file({"Open ROM", dir, {}}, record);
    QFileDialog* dialog = dialogs.current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);  // one file, never a folder
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);

    dialogs.open_file({"Again", dir, {}}, record);  // refused while the first is shown
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_FALSE(answers[0].has_value());
    EXPECT_EQ(answers[0].error(), dialog_busy_text);

    dialog->selectFile(QString::fromStdString(rom.string()));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides the public slot
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[1].has_value() && answers[1]->has_value());
    EXPECT_EQ(std::filesystem::canonical(**answers[1]), std::filesystem::canonical(rom));
    EXPECT_EQ(dialogs.current(), nullptr);

    dialogs.open_file({"Open ROM", dir, {"ROM files (*.sfc *.smc *.gba)"}}, record);
    ASSERT_NE(dialogs.current(), nullptr);
    dialogs.current()->reject();
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_TRUE(answers[2].has_value());
    EXPECT_FALSE(answers[2]->has_value());  // cancelled
    std::filesystem::remove_all(dir);
}

TEST(QtFileDialog, SaveStartsInTheFolderWithTheSuggestedName) {
    widget_application();
    HeadlessHarness h({50, 50});
    const auto dir = temp_folder();
    QtFileDialogs dialogs(h.app());
    std::optional<DialogAnswer> answer;
    dialogs.save_file({"Save dump", dir, "wram_7E0000-7FFFFF.bin"},
                      [&](DialogAnswer a, App&) { answer = std::move(a); });
    QFileDialog* dialog = dialogs.current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(std::filesystem::canonical(dialog->directory().absolutePath().toStdString()),
              std::filesystem::canonical(dir));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides the public slot
    ASSERT_TRUE(answer && answer->has_value() && (*answer)->has_value());
    EXPECT_EQ((**answer)->filename(), "wram_7E0000-7FFFFF.bin");
    EXPECT_EQ(std::filesystem::canonical((**answer)->parent_path()), std::filesystem::canonical(dir));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelvo::ui
