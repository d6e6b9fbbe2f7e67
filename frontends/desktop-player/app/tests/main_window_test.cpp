/*
 * Exercises the ROM browser window and its settings dialog through real widgets. The Browser
 * fixture builds a temporary roms tree and makes it the current directory, because most tests let
 * MainWindow find its folder from there. Dialogs are answered by ModalAnswerer objects, which have
 * to exist before the call that opens the dialog and which record what was shown. The settings
 * tests need no ROMs and share the stored key, which is written in the background and therefore
 * awaited instead of read at once.
 */
#include "main_window.hpp"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "player_window.hpp"
#include "rom_list_model.hpp"
#include "support.hpp"

namespace {

using zelvo::player::MainWindow;
using zelvo::player::PlayerWindow;
using zelvo::player::RomListModel;
namespace t = zelvo::player::testing;

// QDesktopServices calls the handler's slot by name, so this has to be a real QObject with a
// meta-object. As the class is declared in a .cpp file, the generated .moc is included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

// Compares the complete label, including any mnemonic ampersand, and searches nested children as
// well. The result is null if no label matches, and the callers use it without a check.
QPushButton* button_with_text(QDialog* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

// Relies on the dialog having a button box that contains the requested button; either lookup gives
// null otherwise.
QPushButton* standard(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    return dialog->findChild<QDialogButtonBox*>()->button(which);
}

// These two filters are exact complements, so with one ModalAnswerer for each, a dialog is handled
// by one of them and not by both.
bool is_settings(QDialog* dialog) { return dialog->windowTitle() == QStringLiteral("Settings"); }
bool is_message(QDialog* dialog) { return !is_settings(dialog); }

// A working directory with roms/snes and roms/gba, as the program expects.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(ZELVO_DEMO_SNES)
        // The skip leaves previous_ empty, which tells TearDown that the current directory was not
        // changed.
        GTEST_SKIP() << "the demo ROMs are not built in this configuration";
#else
        ASSERT_TRUE(dir_.isValid());
        put(QStringLiteral(ZELVO_DEMO_SNES), "roms/snes/zelvo-demo.sfc");
        // This copy sits in a subfolder and has an upper-case extension, so the three rows
        // expected below also prove that the scan descends and ignores the case of extensions.
        put(QStringLiteral(ZELVO_BATTERY_SNES), "roms/snes/saves/BATTERY.SFC");
        put(QStringLiteral(ZELVO_DEMO_GBA), "roms/gba/zelvo-demo.gba");
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
#endif
    }
    void TearDown() override {
        // Leaves the temporary directory before dir_ is destroyed and removes it.
        if (!previous_.isEmpty()) QDir::setCurrent(previous_);
    }
    // QFile::copy creates no folders and refuses to overwrite, so the parent is made first and
    // each target has to be new. A failed ASSERT returns from this helper only, not from SetUp.
    void put(const QString& from, const char* to) {
        const QString target = dir_.filePath(QString::fromLatin1(to));
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(from, target)) << to;
    }

    QTemporaryDir dir_;
    QString previous_;
};

TEST_F(Browser, ListsTheRomsSortedByTitle) {
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zelvo Classic"));
    EXPECT_EQ(window.minimumSize(), QSize(900, 500));
    QSortFilterProxyModel* proxy = window.proxy();
    ASSERT_EQ(proxy->rowCount(), 3);
    QStringList titles;
    for (int r = 0; r < 3; ++r) titles << proxy->index(r, 1).data().toString().trimmed();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("ZELVO BATTERY"), QStringLiteral("ZELVO DEMO"),
                                   QStringLiteral("ZELVO DEMO")}));
    for (int r = 0; r < 3; ++r) {
        // The tooltip of the first column carries the file's path, which gives the test the real
        // size to compare with the text in column 4.
        const QString path = proxy->index(r, 0).data(Qt::ToolTipRole).toString();
        EXPECT_EQ(proxy->index(r, 4).data().toString(),
                  RomListModel::size_text(static_cast<std::uint64_t>(QFileInfo(path).size())));
    }
    // Clicking "Size" sorts by the byte count.
    window.table()->sortByColumn(RomListModel::ColumnSize, Qt::AscendingOrder);
    // Compares the numbers behind the sort role and not the displayed text: as text, 1024 would
    // come before 256.
    for (int r = 1; r < 3; ++r) {
        EXPECT_LE(proxy->index(r - 1, 4).data(RomListModel::sort_role).toULongLong(),
                  proxy->index(r, 4).data(RomListModel::sort_role).toULongLong());
    }
    // The request is far below the minimum size, so the window has to stop at 900 by 500.
    window.resize(100, 100);
    EXPECT_GE(window.width(), 900);
    EXPECT_GE(window.height(), 500);
}

TEST_F(Browser, MenusFollowTheLayout) {
    MainWindow window;
    QStringList menus;
    for (QAction* action : window.menuBar()->actions()) menus << action->text();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&File"), QStringLiteral("&Cores")}));
    QStringList file;
    for (QAction* action : window.menuBar()->actions()[0]->menu()->actions()) file << action->text();
    EXPECT_EQ(file,
              (QStringList{QStringLiteral("&Load ROM"), QStringLiteral("&Quit"), QStringLiteral("&Settings...")}));
    // A new window starts with SNES as the checked core; the order of the two entries is part of
    // the expectation.
    const auto cores = window.menuBar()->actions()[1]->menu()->actions();
    ASSERT_EQ(cores.size(), 2);
    EXPECT_EQ(cores[0]->text(), QStringLiteral("SNES"));
    EXPECT_TRUE(cores[0]->isChecked());
    EXPECT_EQ(cores[1]->text(), QStringLiteral("GBA"));
    EXPECT_FALSE(cores[1]->isChecked());
}

TEST_F(Browser, NoRomsFolderGivesAnEmptyTable) {
    // Leaves the fixture's folder so that its roms tree cannot be picked up; TearDown still
    // restores the original directory.
    QDir::setCurrent(QDir::tempPath());
    MainWindow window(QStringLiteral("no-such-roms-folder"));
    EXPECT_EQ(window.proxy()->rowCount(), 0);
}

TEST_F(Browser, UnsupportedOrUnreadableFilesSayWhy) {
    MainWindow window;
    t::ModalAnswerer answerer;
    // Neither file exists, yet the first one is reported as unsupported. The extension is
    // therefore judged before the file is opened, and only the .sfc name gets as far as the
    // system's open error.
    EXPECT_EQ(window.open_rom_file(dir_.filePath(QStringLiteral("notes.txt"))), nullptr);
    EXPECT_EQ(window.open_rom_file(dir_.filePath(QStringLiteral("missing.sfc"))), nullptr);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Unable to Load ROM"));
    EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("No supported console matches ROM file notes.txt"));
    EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("Unable to open ROM: No such file or directory"));
}

TEST_F(Browser, LoadRomDialogOffersTheSupportedFilesAndPlaysTheChoice) {
    MainWindow window;
    window.show();
    QStringList filters;
    const QString chosen = dir_.filePath(QStringLiteral("roms/gba/zelvo-demo.gba"));
    // Two answerers share the work: this one takes the file dialog, and the one below records
    // other dialogs, which here means an error message.
    t::ModalAnswerer files(
        [&](QDialog* dialog) {
            // The filter lets only a QFileDialog through, so the static cast is valid.
            auto* picker = static_cast<QFileDialog*>(dialog);
            filters = picker->nameFilters();
            // The dialog's file name field takes the choice only without the focus, which the shown dialog
            // gives it as soon as its window is active.
            if (QWidget* focused = picker->focusWidget()) focused->clearFocus();
            picker->selectFile(chosen);
            dialog->accept();
        },
        [](QDialog* dialog) { return qobject_cast<QFileDialog*>(dialog) != nullptr; });
    t::ModalAnswerer messages({}, [](QDialog* dialog) { return qobject_cast<QFileDialog*>(dialog) == nullptr; });
    // The filters are checked as soon as this returns, so the dialog has to be answered while the
    // call is running.
    window.load_rom();
    ASSERT_EQ(filters.size(), 1);
    for (const char* pattern : {"*.sfc", "*.smc", "*.gba", "*.SFC"})
        EXPECT_TRUE(filters[0].contains(QLatin1String(pattern))) << pattern;
    // Index 1 stands for the GBA core and 0 for the SNES core. Without the core the same choice
    // has to end in exactly one error box, which is checked before the test is skipped.
    if (const auto why = t::core_unavailable(1)) {
        ASSERT_EQ(messages.seen().size(), 1u);
        EXPECT_EQ(messages.seen()[0].title, QStringLiteral("Unable to Load ROM"));
        GTEST_SKIP() << *why;
    }
    EXPECT_TRUE(messages.seen().empty());
    EXPECT_EQ(window.findChildren<PlayerWindow*>().size(), 1);
}

TEST_F(Browser, DoubleClickingAnOpenGameBringsItsWindowBack) {
    if (const auto why = t::core_unavailable(0)) GTEST_SKIP() << *why;
    MainWindow window;
    window.show();
    const QModelIndex row = window.proxy()->index(1, 1);  // sorted by title: the demo after the battery ROM
    window.open_player(row);
    ASSERT_EQ(window.findChildren<PlayerWindow*>().size(), 1);
    PlayerWindow* first = window.findChildren<PlayerWindow*>()[0];
    EXPECT_EQ(first->windowTitle(), row.data().toString());
    // A closed player deletes itself and so drops out of the children that this test counts.
    EXPECT_TRUE(first->testAttribute(Qt::WA_DeleteOnClose));
    window.open_player(row);
    EXPECT_EQ(window.findChildren<PlayerWindow*>().size(), 1) << "the same game opens once";
    window.open_player(window.proxy()->index(0, 1));
    EXPECT_EQ(window.findChildren<PlayerWindow*>().size(), 2) << "another game opens its own window";
}

// The four runs build on each other: store a key, cancel a change, refuse a bad key, clear the
// key. Each expects the value that the one before it left.
TEST(Settings, KeyIsStoredClearedAndCancelLeavesIt) {
    MainWindow window(QStringLiteral("no-such-roms-folder"));
    // Opens the settings once with the given answer and returns the message boxes that appeared
    // meanwhile. Both answerers live only for this call, so the runs do not see each other's
    // dialogs.
    auto run = [&](const std::function<void(QDialog*)>& answer) {
        t::ModalAnswerer settings(answer, is_settings);
        t::ModalAnswerer boxes({}, is_message);
        window.open_settings();
        return boxes.seen();
    };
    run([](QDialog* dialog) {
        // The blanks around the key have to be trimmed: the stored value is key-123 without them.
        dialog->findChild<QLineEdit*>(QStringLiteral("artwork-key"))->setText(QStringLiteral("  key-123  "));
        standard(dialog, QDialogButtonBox::Save)->click();
    });
    // Stored off the UI thread.
    EXPECT_TRUE(t::process_events_until([] { return zelvo::player::api_key() == "key-123"; }, "the key stored"));
    const QString toml =
        QString::fromUtf8(t::read_file(QDir(t::data_folder()).filePath(QStringLiteral("settings.toml"))));
    // TOML allows basic strings in double quotes and literal strings in single quotes, so the
    // pattern accepts either.
    EXPECT_TRUE(toml.contains(QRegularExpression(QStringLiteral("api_key = [\"']key-123[\"']")))) << toml.toStdString();

    QString shown;
    run([&](QDialog* dialog) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("artwork-key"));
        // Read before the field is overwritten, to show that the dialog opens with the stored key.
        shown = field->text();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Anonymous"));
        field->setText(QStringLiteral("other"));
        standard(dialog, QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(shown, QStringLiteral("key-123"));
    EXPECT_EQ(zelvo::player::api_key(), "key-123");

    const auto refused = run([](QDialog* dialog) {
        // The escape puts control character 1 in the middle of the key. It is ASCII but not
        // printable, so Save has to refuse it.
        dialog->findChild<QLineEdit*>(QStringLiteral("artwork-key"))->setText(QStringLiteral("bad\x01key"));
        standard(dialog, QDialogButtonBox::Save)->click();
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        // A refused Save does not close the dialog, so the test has to, or open_settings() would
        // keep waiting.
        dialog->reject();
    });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].title, QStringLiteral("Settings error"));
    EXPECT_EQ(refused[0].text, QStringLiteral("API key must contain printable ASCII characters only"));
    EXPECT_EQ(zelvo::player::api_key(), "key-123");

    run([](QDialog* dialog) {
        // Clear empties the field; the stored key goes once Save has been clicked and the
        // background write is done.
        button_with_text(dialog, QStringLiteral("Clear"))->click();
        EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("artwork-key"))->text().isEmpty());
        standard(dialog, QDialogButtonBox::Save)->click();
    });
    EXPECT_TRUE(t::process_events_until([] { return zelvo::player::api_key().empty(); }, "the key cleared"));
}

TEST(Settings, GetKeyOpensTheAccountPage) {
    MainWindow window(QStringLiteral("no-such-roms-folder"));
    UrlCatcher catcher;
    // Both schemes are caught, so clicking the button records the address and starts no browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    t::ModalAnswerer settings(
        [](QDialog* dialog) {
            auto* show = dialog->findChild<QCheckBox*>(QStringLiteral("artwork-key-show"));
            show->setChecked(true);
            // Ticking the box turns the password field into plain text.
            EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("artwork-key"))->echoMode(), QLineEdit::Normal);
            button_with_text(dialog, QStringLiteral("Get key"))->click();
            dialog->reject();
        },
        is_settings);
    window.open_settings();
    // URL handlers are process-wide. They are removed before the first ASSERT, so an early return
    // cannot leave them set for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(QStringLiteral("http://127.0.0.1:9/account")));
    EXPECT_EQ(MainWindow::account_page(), QStringLiteral("http://127.0.0.1:9/account"));
}

}  // namespace

#include "main_window_test.moc"
