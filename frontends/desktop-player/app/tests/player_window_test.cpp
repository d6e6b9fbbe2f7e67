/*
 * Runs PlayerWindow with real cores and small test ROMs, and checks picture, input, save states,
 * save RAM, settings and menus. open_window() shows and pauses a window, after which ticks()
 * advances the game frame by frame and the test reads the result from the core, the video widget
 * or the disk. Files go to a data folder that the tests share, so several of them remove or
 * replace what an earlier one may have left. Save RAM is written when a window closes, which is
 * why many windows live in an inner scope that ends before the file is checked.
 */
#include "player_window.hpp"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QtTest/QTest>

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data_dir.hpp"
#include "support.hpp"
#include "video_widget.hpp"
#include "zelvo/test-support/file_size_limit.hpp"
#include "zelvo/test-support/special_files.hpp"
#include "zelvo/test-support/wait.hpp"

namespace {

using zelvo::player::PlayerWindow;
using zelvo::player::System;
namespace t = zelvo::player::testing;

#if defined(ZELVO_DEMO_SNES)
const QString demo_snes = QStringLiteral(ZELVO_DEMO_SNES);
const QString demo_gba = QStringLiteral(ZELVO_DEMO_GBA);
const QString battery_snes = QStringLiteral(ZELVO_BATTERY_SNES);
#else
// Without the ROM paths from the build, the names still have to exist so that the tests compile.
const QString demo_snes, demo_gba, battery_snes;
#endif

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the test running. The argument is 0 for SNES and 1 for GBA.
#define REQUIRE_CORE(system)                                                    \
    do {                                                                        \
        if (const auto why = t::core_unavailable(system)) GTEST_SKIP() << *why; \
    } while (false)

// The ball of the SNES demo is the only thing drawn in orange (obj colour $033F).
std::optional<QRect> find_ball(const zelvo::player::FrameView& frame) {
    // The bounds start inverted, so the first matching pixel sets all four, and right stays -1
    // when nothing matches.
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            const auto* p = &frame.rgba[(y * frame.width + x) * 4];
            // The colour $033F holds five bits per channel: red 31, green 25, blue 0. Scaled to
            // eight bits that is 255, 206 and 0, since 25 * 255 / 31 is about 206.
            if (p[0] != 255 || p[1] != 206 || p[2] != 0) continue;
            left = std::min(left, static_cast<int>(x));
            right = std::max(right, static_cast<int>(x));
            top = std::min(top, static_cast<int>(y));
            bottom = std::max(bottom, static_cast<int>(y));
        }
    }
    if (right < 0) return std::nullopt;
    // A QRect built from two points includes both corners. Callers compare whole rectangles or
    // their left and top edges.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Opens a shown, paused window. The frame timer may already have run some frames while the window
// was being exposed, so tests compare against a frame they read afterwards and do not count from
// zero.
std::unique_ptr<PlayerWindow> open_window(System system, const QString& path) {
    auto window = std::make_unique<PlayerWindow>(system, path, QStringLiteral("Test game"));
    window->show();
    window->activateWindow();
    EXPECT_TRUE(t::wait_exposed(window.get()));
    window->pause_action()->setChecked(true);
    return window;
}

// tick() runs a frame even while the window is paused, which is what lets the tests step the game
// by hand.
void ticks(PlayerWindow& window, int count) {
    for (int i = 0; i < count; ++i) window.tick();
}

TEST(PlayerWindow, UnreadableRomThrowsTheOpenError) {
    try {
        // The constructor itself throws, so a window without a readable ROM does not come into
        // being; the caller gets the text to show.
        PlayerWindow window(System::Snes, QStringLiteral("/nonexistent/zelvo/game.sfc"), QStringLiteral("x"));
        FAIL() << "constructed";
    } catch (const zelvo::Error& error) {
        EXPECT_STREQ(error.what(), "Unable to open ROM: No such file or directory");
    }
}

TEST(PlayerWindow, RefusedRomThrowsTheCoresText) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray(0x7FDF, '\0'));
    // The window opens the file by name, so the buffered bytes have to reach the disk first.
    file.flush();
    EXPECT_THROW(PlayerWindow(System::Snes, file.fileName(), QStringLiteral("x")), zelvo::Error);
}

TEST(PlayerWindow, FramesReachTheVideoWidgetPixelDoubledWithBlackBars) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    ticks(*window, 5);
    EXPECT_EQ(window->video()->size(), QSize(512, 448)) << "scale 2 fits the picture exactly";
    // The expected width is computed from the current one before the resize, because the layout
    // changes the widget only later, in the event loop.
    const int widened = window->video()->width() + 200;
    window->resize(window->width() + 200, window->height());
    ASSERT_TRUE(
        t::process_events_until([&] { return window->video()->width() == widened; }, "the widened video widget"));
    const QImage image = window->video()->grab_frame();
    const auto frame = window->core().frame();
    ASSERT_EQ(frame.width, 256u);
    // The scale comes from the height, and the rest of the width is split into two equal bars.
    // With an image of 712 by 448, s is 2 and view_x is (712 - 512) / 2 = 100.
    const int s = image.height() / 224;
    ASSERT_GE(s, 2);
    const int view_x = (image.width() - s * 256) / 2;
    ASSERT_GT(view_x, 0);
    // Samples the middle of each bar, well away from the picture's edge.
    EXPECT_EQ(image.pixel(view_x / 2, image.height() / 2) & 0xFFFFFF, 0u) << "left bar";
    EXPECT_EQ(image.pixel(image.width() - 1 - view_x / 2, image.height() / 2) & 0xFFFFFF, 0u) << "right bar";
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{128, 112}, std::pair{200, 50}}) {
        const auto* p = &frame.rgba[(y * 256 + x) * 4];
        // Walks the diagonal of the scaled block, so a wrong offset or scale shows up in either
        // direction.
        for (int d = 0; d < s; ++d) {
            const QRgb pixel = image.pixel(view_x + x * s + d, y * s + d);
            EXPECT_EQ(qRed(pixel), p[0]);
            EXPECT_EQ(qGreen(pixel), p[1]);
            EXPECT_EQ(qBlue(pixel), p[2]);
        }
    }
}

TEST(PlayerWindow, HeldKeyMovesTheBallAndDeactivationReleasesIt) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    ticks(*window, 3);
    const auto start = find_ball(window->core().frame());
    ASSERT_TRUE(start) << "the ball is not on screen";
    QTest::keyPress(window->video(), Qt::Key_Right);
    ticks(*window, 20);
    const auto moved = find_ball(window->core().frame());
    ASSERT_TRUE(moved);
    // Only a lower bound, so the test does not depend on the exact frame in which the key takes
    // effect. The unchanged top edge shows that no other direction was pressed.
    EXPECT_GE(moved->left() - start->left(), 15);
    EXPECT_EQ(moved->top(), start->top());
    // Losing the window releases the held key even without its release event.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(window.get(), &deactivate);
    // These frames let the release take effect before the reference position is read; the ten that
    // follow must not move the ball.
    ticks(*window, 3);
    const auto after = find_ball(window->core().frame())->left();
    ticks(*window, 10);
    EXPECT_EQ(find_ball(window->core().frame())->left(), after);
    // Completes the key press for QTest; the window has already dropped the key by now.
    QTest::keyRelease(window->video(), Qt::Key_Right);
}

TEST(PlayerWindow, QuickSlotSavesAndRestores) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), static_cast<int>(zelvo::test_support::wait_bound.count())))
        << "shortcuts need an active window";
    ticks(*window, 3);
    // Slot 0 is the quick slot. section() drops everything before the first slash of the game key,
    // so a key of the form a/b contributes b as the folder name.
    const QString quick = window->state_file(0);
    EXPECT_TRUE(quick.endsWith(QStringLiteral("/states/") + window->game_key().section(QLatin1Char('/'), 1) +
                               QStringLiteral("/quick.sav")));
    EXPECT_TRUE(quick.startsWith(t::data_folder() + QStringLiteral("/snes/")));
    const auto saved_at = find_ball(window->core().frame());
    QTest::keyClick(window->video(), Qt::Key_F5);
    // No wait is needed: the key click is delivered directly, and the state file has to exist when
    // it returns.
    ASSERT_TRUE(QFileInfo::exists(quick));
    EXPECT_TRUE(t::read_file(quick).startsWith("ZVST"));

    // Moves the ball away from the saved position; otherwise a load that did nothing would pass as
    // well.
    QTest::keyPress(window->video(), Qt::Key_Down);
    ticks(*window, 12);
    QTest::keyRelease(window->video(), Qt::Key_Down);
    ASSERT_NE(find_ball(window->core().frame()), saved_at);
    QTest::keyClick(window->video(), Qt::Key_F8);
    // The restored picture shows at once, though the window is paused.
    EXPECT_EQ(find_ball(window->core().frame()), saved_at);
    EXPECT_EQ(window->video()->frame_size(), QSize(256, 224));
}

TEST(PlayerWindow, EmptySlotSaysSo) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    t::ModalAnswerer answerer;
    // The tests in this file write no state to slot 4, so the load finds no file and has to
    // explain that instead of failing.
    window->load_slot(4);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Load State"));
    EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("This slot is empty."));
}

TEST(PlayerWindow, CorruptStateIsRefusedWithTheCoresMessage) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    // write_file_atomically() returns the error text, so an empty result means that the file is in
    // place.
    ASSERT_TRUE(zelvo::player::write_file_atomically(window->state_file(2), QByteArray("not a state")).isEmpty());
    t::ModalAnswerer answerer;
    window->load_slot(2);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Load State Failed"));
    // Only the fixed first line is compared; the reason after the line break comes from the core.
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(QStringLiteral("Unable to load the state:\n")));
}

// What the player shows when the disk refuses a save: the file and the system's reason. The file size limit stands
// in for a full disk (root ignores file modes).
TEST(PlayerWindow, AFailedSaveNamesTheFileAndTheReason) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    const QString quick = window->state_file(0);
    const QString folder = QFileInfo(quick).absolutePath();
    // What a save killed midway in an earlier run left; opening the game clears it.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Named like the temporary file of a quick save: the error text further down shows the same
    // .quick.sav.tmp prefix.
    const QString left = folder + QStringLiteral("/.quick.sav.tmpKILLED");
    {
        QFile partial(left);
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        partial.write("partial");
    }
    // The old window has to go first. Assigning directly would construct the new one, and with it
    // the cleanup under test, while the old one was still open.
    window.reset();
    window = open_window(System::Snes, demo_snes);
    EXPECT_FALSE(QFileInfo::exists(left));
    // Removes a quick save left by another test, so that the check after the failed save proves
    // that none was created.
    QFile::remove(quick);

    {
        t::ModalAnswerer answerer;
        {
            // The inner scope confines the limit to the save, so the checks and their output run
            // without it.
            const zelvo::test_support::FileSizeLimit full(1);
            window->save_slot(0);
        }
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Save State Failed"));
        const QString text = answerer.seen()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to save the state:\nI/O error on ") + folder +
                                    QStringLiteral("/.quick.sav.tmp")))
            << text.toStdString();
        // This is the system's text for EFBIG, the error of a write that goes past the file size
        // limit.
        EXPECT_TRUE(text.endsWith(QStringLiteral(": File too large"))) << text.toStdString();
        // The failure hit the temporary file, so nothing may appear under the final name.
        EXPECT_FALSE(QFileInfo::exists(quick));
    }

    // A file where the game's folder goes: the folder and the system's reason.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        // An ordinary file now holds the folder's name, so creating the directory has to fail.
        QFile in_the_way(folder);
        ASSERT_TRUE(in_the_way.open(QIODevice::WriteOnly));
    }
    t::ModalAnswerer answerer;
    window->save_slot(0);
    // Removed before the first ASSERT, so that an early return cannot block the folder for later
    // tests.
    QFile::remove(folder);
    ASSERT_EQ(answerer.seen().size(), 1u);
    const QString text = answerer.seen()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to save the state:\nUnable to create directory: ") + folder +
                                QStringLiteral(": ")))
        << text.toStdString();
}

TEST(PlayerWindow, ScaleIsStoredInTheClassicTable) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    window->set_scale(3);
    EXPECT_EQ(window->scale(), 3);
    // The window follows the picture: 3 * 256 = 768 pixels wide.
    EXPECT_EQ(window->width(), 3 * 256);
    const QString path = QDir(t::data_folder()).filePath(QStringLiteral("settings.toml"));
    // Saved in the background.
    EXPECT_TRUE(t::process_events_until(
        [&] { return QString::fromUtf8(t::read_file(path)).contains(QStringLiteral("scale = 3")); },
        "the saved scale"));
    const QString toml = QString::fromUtf8(t::read_file(path));
    EXPECT_TRUE(toml.contains(QStringLiteral("[frontends.classic]"))) << toml.toStdString();
    EXPECT_TRUE(toml.contains(QStringLiteral("scale = 3"))) << toml.toStdString();
    // The frontend's settings are stored together, so saving the scale writes the fullscreen flag
    // too.
    EXPECT_TRUE(toml.contains(QStringLiteral("fullscreen = false"))) << toml.toStdString();
}

// One stored settings object, the scale a window has to open with, and the suffix for the test's
// name.
struct StoredScale {
    const char* json;
    int scale;
    const char* name;
};

class StoredScaleTest : public ::testing::TestWithParam<StoredScale> {};

TEST_P(StoredScaleTest, OpensAtTheClampedScale) {
    REQUIRE_CORE(0);
    // Has to come before the window is opened, because the window takes its scale from the stored
    // settings as it opens.
    zelvo::player::save_frontend_json("classic", GetParam().json);
    auto window = open_window(System::Snes, demo_snes);
    EXPECT_EQ(window->scale(), GetParam().scale);
    EXPECT_EQ(window->width(), GetParam().scale * 256);
}

// Valid scales run from 1 to 4: 0 is raised to 1, 7 is lowered to 4 and 3 is kept. A text or the
// fraction 2.5 must not stop the window from opening, and both give 2.
INSTANTIATE_TEST_SUITE_P(Settings, StoredScaleTest,
                         ::testing::Values(StoredScale{R"({"fullscreen":false,"scale":0})", 1, "Zero"},
                                           StoredScale{R"({"fullscreen":false,"scale":7})", 4, "Seven"},
                                           StoredScale{R"({"fullscreen":false,"scale":"big"})", 2, "Text"},
                                           StoredScale{R"({"fullscreen":false,"scale":2.5})", 2, "Fraction"},
                                           StoredScale{R"({"fullscreen":false,"scale":3})", 3, "Three"}),
                         [](const ::testing::TestParamInfo<StoredScale>& case_info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // the names are spelled out instead of being built from the JSON.
                             return std::string(case_info.param.name);
                         });

TEST(PlayerWindow, WithoutSoundTheGameStillPlays) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    if (window->has_audio()) GTEST_SKIP() << "this machine has an audio output";
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(QStringLiteral("Playing without sound: ")))
        << window->statusBar()->currentMessage().toStdString();
    const auto before = window->core().frame().rgba;
    // Copies the pixels, so the comparison keeps the old picture whatever the next frames do to
    // the core's frame buffer.
    const std::vector<std::uint8_t> first(before.begin(), before.end());
    ticks(*window, 2);
    const auto after = window->core().frame().rgba;
    EXPECT_NE(first, std::vector<std::uint8_t>(after.begin(), after.end())) << "the background scrolls";
}

TEST(PlayerWindow, GbaPlaysWithoutAudioSpec) {
    REQUIRE_CORE(1);
    ::testing::internal::CaptureStdout();
    {
        auto window = open_window(System::Gba, demo_gba);
        ticks(*window, 2);
        // The GBA core offers no audio spec, so the window must open and play without an audio
        // output instead of failing. The message is printed while the window opens, hence the
        // capture from before that point.
        EXPECT_FALSE(window->has_audio());
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("No audio spec available, skipping audio initialization\n"), std::string::npos) << out;
}

TEST(PlayerWindow, ClosingWritesBatterySaveRam) {
    REQUIRE_CORE(0);
    QString path;
    {
        // The window closes at the end of this scope and writes the file then; path is declared
        // outside so that it can still be read afterwards.
        auto window = open_window(System::Snes, battery_snes);
        ASSERT_NE(window->save_ram_timer(), nullptr);
        path = window->save_ram_path();
        EXPECT_TRUE(path.endsWith(QStringLiteral("/sram.bin")));
        EXPECT_TRUE(path.contains(QStringLiteral("/snes/saves/")));
        ticks(*window, 5);
        // Running frames alone creates no file.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    const QByteArray saved = t::read_file(path);
    ASSERT_EQ(saved.size(), 2048);
    // Bytes 1 to 3 are a fixed pattern in the save RAM, which shows that real contents were
    // written and not just a file of the right size.
    EXPECT_EQ(saved.mid(1, 3), QByteArray("\x5A\xA5\xC3"));
    // Byte 0 has a lower bound only, since the timer may have run frames before the pause. The
    // cast matters because char may be signed, and values from 128 up would then compare as
    // negative.
    EXPECT_GE(static_cast<unsigned char>(saved[0]), 4);

    // The next window restores it (not shown, so no frame runs before the check).
    PlayerWindow again(System::Snes, battery_snes, QStringLiteral("again"));
    // Compared with the complete file, so the restored memory has to match in size and in each
    // byte.
    const auto restored = again.core().persistable_save_ram();
    ASSERT_EQ(restored.size(), 2048u);
    EXPECT_TRUE(std::equal(restored.begin(), restored.end(), reinterpret_cast<const std::uint8_t*>(saved.constData())));
}

TEST(PlayerWindow, RomWithoutBatteryKeepsNoSaveFile) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    // A null timer together with an empty path is how the window shows that this game has nothing
    // to persist.
    EXPECT_EQ(window->save_ram_timer(), nullptr);
    EXPECT_TRUE(window->save_ram_path().isEmpty());
}

TEST(PlayerWindow, ClosingWritesTheGbaBackupMemory) {
    REQUIRE_CORE(1);
    QString path;
    {
        auto window = open_window(System::Gba, demo_gba);
        path = window->save_ram_path();
        // An empty path means that the core offers no save memory, so there is no file to check.
        if (path.isEmpty()) GTEST_SKIP() << "the GBA core hands out no save memory";
        ticks(*window, 2);
    }
    EXPECT_TRUE(path.contains(QStringLiteral("/gba/saves/")));
    // The whole 64 KB are written, whether or not the game changed them.
    EXPECT_EQ(t::read_file(path).size(), 65536);
}

TEST(PlayerWindow, WrongSizeSaveRamIsNeverOverwritten) {
    REQUIRE_CORE(0);
    QString path;
    {
        // This window only serves to learn the path of the save file.
        auto probe = open_window(System::Snes, battery_snes);
        path = probe->save_ram_path();
        // Keeps the probe from writing its own save RAM on closing, so that the file holds just
        // what the test puts there.
        probe->core().inhibit_save_ram_persistence();
    }
    // 100 bytes cannot be the save of this ROM, which expects 2048, so the contents count as
    // foreign.
    const QByteArray foreign(100, '\x42');
    ASSERT_TRUE(zelvo::player::write_file_atomically(path, foreign).isEmpty());
    ::testing::internal::CaptureStderr();
    {
        auto window = open_window(System::Snes, battery_snes);
        ticks(*window, 3);
        // Both ways of writing are tried: this explicit flush and the closing of the window at the
        // end of the scope. Neither may touch the file.
        window->flush_save_ram();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Stored save RAM has the wrong size for this ROM: " + path.toStdString()), std::string::npos)
        << err;
    EXPECT_EQ(t::read_file(path), foreign);
}

TEST(PlayerWindow, SpecialSaveRamFilesAreRefusedUnreadAndKept) {
    REQUIRE_CORE(0);
    QString path;
    {
        auto probe = open_window(System::Snes, battery_snes);
        path = probe->save_ram_path();
        // As above, the probe must not leave a save file of its own behind.
        probe->core().inhibit_save_ram_persistence();
    }
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    // The probe wrote nothing, so the folder may not exist yet.
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        const char* label;
        std::string reason;
    };
    // A named pipe would block the window's open in the read (the test's time-out catches a hang).
    for (const Case& c : {Case{"fifo", "a named pipe is not a regular file"},
                          Case{"zero", "a character device is not a regular file"}}) {
        // Clears the place for each round. If it holds a symbolic link, the link itself is removed
        // and not its target.
        std::filesystem::remove(file);
        using zelvo::test_support::SpecialFile;
        ASSERT_TRUE(zelvo::test_support::make_special_file(
            std::string_view(c.label) == "fifo" ? SpecialFile::Fifo : SpecialFile::DevZero, file));
        ::testing::internal::CaptureStderr();
        {
            auto window = open_window(System::Snes, battery_snes);
            ticks(*window, 3);
            // An attempt to write here would replace or fill the special file, which the type
            // check below would reveal.
            window->flush_save_ram();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Failed to read save RAM from " + path.toStdString() + ": " + c.reason), std::string::npos)
            << c.label << ": " << err;
        // symlink_status() does not follow links, so the second case appears as the symbolic link
        // it is. The reason in the message still speaks of a character device, because the window
        // judged the link's target.
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), c.label == std::string_view("fifo")
                                                                    ? std::filesystem::file_type::fifo
                                                                    : std::filesystem::file_type::symlink)
            << c.label;
    }
    // Later tests open the same ROM and would otherwise find the special file at its save path.
    std::filesystem::remove(file);
}

TEST(PlayerWindow, MenusFollowTheLayout) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    QStringList menus;
    for (QAction* action : window->menuBar()->actions()) menus << action->text();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&Saves"), QStringLiteral("&Emulation"), QStringLiteral("&Video")}));
    QStringList saves;
    for (QAction* action : window->menuBar()->actions()[0]->menu()->actions()) saves << action->text();
    // The quick slot plus ten numbered slots; the entry's index is also the slot number.
    ASSERT_EQ(saves.size(), 11);
    EXPECT_EQ(saves[0], QStringLiteral("Quick Slot"));
    EXPECT_EQ(saves[1], QStringLiteral("Slot 1"));
    EXPECT_EQ(saves[10], QStringLiteral("Slot 10"));
}

TEST(PlayerWindow, PauseStopsTheFrameTimer) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    // open_window() has already paused the game, so the timer has to be idle here.
    EXPECT_TRUE(window->paused());
    EXPECT_FALSE(window->frame_timer()->isActive());
    int timeouts = 0;
    QObject::connect(window->frame_timer(), &QTimer::timeout, [&] { ++timeouts; });
    window->pause_action()->setChecked(false);
    EXPECT_TRUE(window->frame_timer()->isActive());
    // One timeout would only show that the timer was started; three show that it keeps being
    // rearmed.
    ASSERT_TRUE(t::process_events_until([&] { return timeouts >= 3; }, "three frame timeouts"));
    EXPECT_TRUE(window->frame_timer()->isActive()) << "each timeout schedules the next";
}

}  // namespace

namespace {

TEST(PlayerWindow, EscapeLeavesFullscreenAndStoresIt) {
    REQUIRE_CORE(0);
    auto window = open_window(System::Snes, demo_snes);
    const QString settings = QDir(t::data_folder()).filePath(QStringLiteral("settings.toml"));
    // Saved in the background.
    const auto stored = [&](const char* line) {
        return t::process_events_until(
            [&] { return QString::fromUtf8(t::read_file(settings)).contains(QString::fromLatin1(line)); }, line);
    };
    window->toggle_fullscreen();
    EXPECT_TRUE(window->isFullScreen());
    // Waiting for true first matters: a stored false from an earlier test could otherwise satisfy
    // the last check before anything was written.
    EXPECT_TRUE(stored("fullscreen = true"));
    QTest::keyClick(window->video(), Qt::Key_Escape);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(stored("fullscreen = false"));
}

TEST(PlayerWindow, StoredFullscreenOpensFullscreen) {
    REQUIRE_CORE(0);
    zelvo::player::save_frontend_json("classic", R"({"fullscreen":true,"scale":2})");
    // The destructor puts the windowed setting back even if the test leaves early. It is declared
    // before the window and therefore runs after the window is gone, so it has the last word on
    // the stored value.
    struct Restore {
        ~Restore() { zelvo::player::save_frontend_json("classic", R"({"fullscreen":false,"scale":2})"); }
    } restore;
    // Constructed directly, because the fullscreen state has to be there without a call to show().
    PlayerWindow window(System::Snes, demo_snes, QStringLiteral("full"));
    EXPECT_TRUE(window.isFullScreen());
}

TEST(PlayerWindow, RightStickClickSavesTheQuickSlotOnce) {
    REQUIRE_CORE(0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // The pad is attached before the window is opened, so that the window finds it from the start.
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(device);
    ASSERT_NE(stick, nullptr);
    {
        auto window = open_window(System::Snes, demo_snes);
        ASSERT_TRUE(
            QTest::qWaitForWindowActive(window.get(), static_cast<int>(zelvo::test_support::wait_bound.count())))
            << "the pad is read only in the active window";
        const QString quick = window->state_file(0);
        ::testing::internal::CaptureStdout();
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_PRESSED);
        // The stick stays pressed for four frames, but only the first may save; the two frames
        // after the release must not save again.
        ticks(*window, 4);
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_RELEASED);
        ticks(*window, 2);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(QFileInfo::exists(quick));
        const std::string line = "Saved state to " + quick.toStdString() + "\n";
        // The first and the last match being the same means at most one line. That also holds when
        // there is no match at all, so the next check requires one.
        EXPECT_EQ(out.find(line), out.rfind(line)) << out;
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
    // The window and its use of the pad have ended with the scope above; now the test's own handle
    // is closed, then the device is detached and the subsystem released.
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(device);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace

namespace {

TEST(PlayerWindow, UnreadableSaveRamIsNeverOverwritten) {
    REQUIRE_CORE(0);
    QString path;
    {
        // This window is not shown; the test needs only its path and makes sure that closing it
        // writes nothing.
        PlayerWindow probe(System::Snes, battery_snes, QStringLiteral("probe"));
        path = probe.save_ram_path();
        probe.core().inhibit_save_ram_persistence();
    }
    // A folder where the file should be: it exists, but cannot be read as save RAM.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    ::testing::internal::CaptureStderr();
    {
        PlayerWindow window(System::Snes, battery_snes, QStringLiteral("game"));
        window.tick();
        // The failed read has to block this flush as well as the write on closing, or the existing
        // entry could be replaced.
        window.flush_save_ram();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The text after the last colon is the system's reason and is not compared.
    EXPECT_NE(err.find("Failed to read save RAM from " + path.toStdString() + ": "), std::string::npos) << err;
    EXPECT_TRUE(QFileInfo(path).isDir());
}

}  // namespace
