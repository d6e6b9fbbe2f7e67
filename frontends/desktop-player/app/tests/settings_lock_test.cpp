// The player while another process holds settings.toml.lock: the window's scale is saved in the background, the
// status bar says the settings are not saved yet, the latest scale lands with every other program's keys once the
// lock is free, and what still waits when the window closes is written then or named on standard error. The
// artwork key's dialog closes at once and the key is stored the same way.

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "main_window.hpp"
#include "player_window.hpp"
#include "support.hpp"
#include "zelvo/core-handle/core_handle.hpp"
#include "zelvo/test-support/lock_holder.hpp"

namespace {

using zelvo::player::MainWindow;
using zelvo::player::PlayerWindow;
using zelvo::player::System;
namespace t = zelvo::player::testing;

#if defined(ZELVO_DEMO_SNES)
// Empty when the demo ROMs are not built. SetUp skips the tests in that configuration, before any
// window is opened with it.
const QString lock_demo_snes = QStringLiteral(ZELVO_DEMO_SNES);
#else
const QString lock_demo_snes;
#endif

// Every test starts from a settings file with two tables: one of another program, which must
// survive each save, and the player's own with scale 2, which shows whether a save has landed.
class SettingsLock : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = t::core_unavailable(0)) GTEST_SKIP() << *why;
        settings = QDir(t::data_folder()).filePath(QStringLiteral("settings.toml")).toStdString();
        lock = QDir(t::data_folder()).filePath(QStringLiteral("settings.toml.lock")).toStdString();
        // Another program's table, and the player's own as the window reads it at its start.
        zelvo::player::save_frontend_json("launcher", R"({"recent":3})");
        zelvo::player::save_frontend_json("classic", R"({"fullscreen":false,"scale":2})");
    }
    // Reads the file afresh without taking the lock, so it also works while the other process
    // holds it.
    std::string file() const { return t::read_file(QString::fromStdString(settings)).toStdString(); }
    // Uses EXPECT and not ASSERT, since a function that returns a value cannot contain a fatal
    // assertion.
    std::unique_ptr<PlayerWindow> open() {
        auto window = std::make_unique<PlayerWindow>(System::Snes, lock_demo_snes, QStringLiteral("Locked"));
        window->show();
        EXPECT_TRUE(t::wait_exposed(window.get()));
        window->pause_action()->setChecked(true);
        return window;
    }
    std::string settings;
    std::string lock;
};

TEST_F(SettingsLock, TheScaleWaitsForTheLockWhileTheWindowGoesOnAndTheLatestLandsOnceItIsFree) {
    auto window = open();
    ::zelvo::test_support::OtherProcessLock holder(lock);
    // Without the lock really being held, the save would go through at once and the checks for a
    // waiting save would mean nothing.
    ASSERT_TRUE(holder.held());
    window->set_scale(3);  // returns at once: the save waits on its own thread
    // The picture is 256 pixels wide at scale 1, so 3 × 256 = 768 right after the call shows that
    // the window did not wait for the save.
    EXPECT_EQ(window->width(), 3 * 256);
    const QString waiting = QString::fromStdString("Settings not saved yet: " + lock + " is held by another program");
    EXPECT_TRUE(t::process_events_until([&] { return window->statusBar()->currentMessage() == waiting; },
                                        "the status bar saying the settings are not saved yet"))
        << window->statusBar()->currentMessage().toStdString();
    // A second change while the first is still waiting. The window follows at once, and it is this
    // value, not 3, that is looked for after the release.
    window->set_scale(4);
    EXPECT_EQ(window->width(), 4 * 256);
    EXPECT_NE(file().find("scale = 2"), std::string::npos) << "written while another program held the lock";

    holder.release();
    EXPECT_TRUE(t::process_events_until(
        [&] { return window->statusBar()->currentMessage() == QStringLiteral("Settings saved"); },
        "the status bar saying the settings are saved"));
    // Read only after the status bar has reported the save; before that the file may still hold
    // the old scale.
    const std::string text = file();
    EXPECT_NE(text.find("scale = 4"), std::string::npos) << text;
    EXPECT_NE(text.find("recent = 3"), std::string::npos) << text;
}

TEST_F(SettingsLock, WhatStillWaitsAtTheCloseIsWrittenThenOrNamedOnStandardError) {
    for (const bool free_at_close : {true, false}) {
        SCOPED_TRACE(free_at_close ? "free at the close" : "held past the close");
        // Called by hand for each round: the first one leaves scale 3 in the file, and the second
        // needs scale 2 back to show that nothing was written.
        SetUp();
        auto window = open();
        ::zelvo::test_support::OtherProcessLock holder(lock);
        ASSERT_TRUE(holder.held());
        window->set_scale(3);
        // Waits until the save is known to be stuck on the lock, so the close that follows really
        // meets a pending save.
        EXPECT_TRUE(t::process_events_until(
            [&] { return window->statusBar()->currentMessage().startsWith(QStringLiteral("Settings not saved yet")); },
            "the status bar saying the settings are not saved yet"));
        if (free_at_close) holder.release();
        ::testing::internal::CaptureStderr();
        // Destroying the window settles the waiting save, so standard error is captured around
        // exactly this step.
        window.reset();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string text = file();
        if (free_at_close) {
            EXPECT_NE(text.find("scale = 3"), std::string::npos) << text;
            // The shorter text matches the final message and the "not saved yet" one alike, so
            // neither may appear.
            EXPECT_EQ(err.find("Settings not saved"), std::string::npos) << err;
        } else {
            // The holder still has the lock here: the close came back without it and left the file
            // as it was.
            EXPECT_NE(text.find("scale = 2"), std::string::npos) << text;
            EXPECT_NE(err.find("Settings not saved: " + lock + " is held by another program"), std::string::npos)
                << err;
        }
        EXPECT_NE(text.find("recent = 3"), std::string::npos) << text;
    }
}

bool is_key_dialog(QDialog* dialog) { return dialog->windowTitle() == QStringLiteral("Settings"); }
// The exact complement of is_key_dialog, so the two answerers in save_key never both take the same
// dialog.
bool is_message_box(QDialog* dialog) { return !is_key_dialog(dialog); }

// Opens the artwork key's dialog and saves `key` in it; the message boxes shown meanwhile.
std::vector<t::ModalRecord> save_key(MainWindow& window, const QString& key, QString* shown = nullptr) {
    // Both answerers must be running before open_settings is called, because they handle the
    // dialogs from their timers while that call is still in progress.
    t::ModalAnswerer dialog(
        [&](QDialog* settings) {
            auto* field = settings->findChild<QLineEdit*>(QStringLiteral("artwork-key"));
            // Taken before setText replaces it, so the caller sees what the dialog was filled with
            // on opening.
            if (shown != nullptr) *shown = field->text();
            field->setText(key);
            settings->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            EXPECT_FALSE(settings->isVisible()) << "the dialog closes at once";
            // Closes the dialog even when the check above has failed, so that a modal window does
            // not block the test.
            if (settings->isVisible()) settings->reject();
        },
        is_key_dialog);
    // With no answer function each message box is recorded and rejected. Callers expect an empty
    // list, meaning that saving the key raised no box.
    t::ModalAnswerer boxes({}, is_message_box);
    window.open_settings();
    return boxes.seen();
}

TEST_F(SettingsLock, TheArtworkKeyDialogClosesAtOnceAndTheKeyLandsOnceTheLockIsFree) {
    MainWindow window(QStringLiteral("no-such-roms-folder"));
    ::zelvo::test_support::OtherProcessLock holder(lock);
    ASSERT_TRUE(holder.held());
    // The key is typed with a blank on either side. The reopened dialog shows "new-key" further
    // down, so the blanks are gone by the time the key is waiting.
    EXPECT_TRUE(save_key(window, QStringLiteral(" new-key ")).empty());
    const QString waiting = QString::fromStdString("Settings not saved yet: " + lock + " is held by another program");
    EXPECT_TRUE(t::process_events_until([&] { return window.statusBar()->currentMessage() == waiting; },
                                        "the status bar saying the key is not saved yet"))
        << window.statusBar()->currentMessage().toStdString();
    // A waiting key does not count as stored yet: api_key() stays empty until the save has gone
    // through.
    EXPECT_EQ(zelvo::player::api_key(), "");
    EXPECT_EQ(file().find("new-key"), std::string::npos) << "written while another program held the lock";

    // Opened again meanwhile, the dialog shows the key that waits; a newer one takes its place.
    QString shown;
    EXPECT_TRUE(save_key(window, QStringLiteral("newer-key"), &shown).empty());
    EXPECT_EQ(shown, QStringLiteral("new-key"));

    holder.release();
    EXPECT_TRUE(t::process_events_until(
        [&] { return window.statusBar()->currentMessage() == QStringLiteral("Settings saved"); },
        "the status bar saying the key is saved"))
        << window.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(zelvo::player::api_key(), "newer-key");
    const std::string text = file();
    EXPECT_NE(text.find("newer-key"), std::string::npos) << text;
    EXPECT_NE(text.find("recent = 3"), std::string::npos) << text;
    // The data folder is shared by all tests of the process and SetUp does not reset the key, so
    // it is cleared here for tests that expect an empty one.
    zelvo::player::set_api_key("");
}

TEST_F(SettingsLock, AKeyStillWaitingAtTheCloseIsStoredThenOrNamedOnStandardError) {
    for (const bool free_at_close : {true, false}) {
        SCOPED_TRACE(free_at_close ? "free at the close" : "held past the close");
        auto window = std::make_unique<MainWindow>(QStringLiteral("no-such-roms-folder"));
        ::zelvo::test_support::OtherProcessLock holder(lock);
        ASSERT_TRUE(holder.held());
        EXPECT_TRUE(save_key(*window, QStringLiteral("closing-key")).empty());
        EXPECT_TRUE(t::process_events_until(
            [&] { return window->statusBar()->currentMessage().startsWith(QStringLiteral("Settings not saved yet")); },
            "the status bar saying the key is not saved yet"));
        if (free_at_close) holder.release();
        ::testing::internal::CaptureStderr();
        window.reset();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Must come after the window is gone, or the waiting key could still be written in the
        // round that keeps the lock. It must come before the end of the round, where set_api_key
        // needs the lock free.
        holder.release();
        const std::string text = file();
        if (free_at_close) {
            EXPECT_EQ(zelvo::player::api_key(), "closing-key");
            EXPECT_EQ(err.find("Settings not saved"), std::string::npos) << err;
        } else {
            // Relies on the previous round having cleared its key at the end; otherwise
            // "closing-key" would still be found here.
            EXPECT_EQ(zelvo::player::api_key(), "");
            EXPECT_EQ(text.find("closing-key"), std::string::npos) << text;
            EXPECT_NE(err.find("Settings not saved: " + lock + " is held by another program"), std::string::npos)
                << err;
        }
        EXPECT_NE(text.find("recent = 3"), std::string::npos) << text;
        zelvo::player::set_api_key("");
    }
}

}  // namespace
