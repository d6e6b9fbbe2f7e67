/*
 * Builds the ROM browser window and leads both ways of choosing a game, a double-clicked table row
 * and a file picked in the dialog, into open_rom. That method identifies the game by its cartridge
 * record and either raises the window already playing it or makes a new child PlayerWindow. An
 * edited artwork key goes from the settings dialog to a background saver, and held_key_ keeps it
 * in memory meanwhile. The saver's worker queues show_key_reports onto the UI thread, which drops
 * the held key, updates the status bar and reloads the banners.
 */
#include "main_window.hpp"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QUrl>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "player_window.hpp"
#include "rom_list_model.hpp"
#include "zelvo/core-api/metadata.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::player {

namespace {

// The desktop theme's icon wins when the theme has that name; the style's standard icon stands in
// on desktops without one.
QIcon themed_icon(const QString& name, QStyle::StandardPixmap fallback, const QWidget* widget) {
    return QIcon::fromTheme(name, widget->style()->standardIcon(fallback));
}

// The flush makes the line appear at once even when stdout is a pipe or a file, where it would
// otherwise sit in the buffer.
void print_line(const std::string& line) {
    fmt::print("{}\n", line);
    std::fflush(stdout);
}

// How long the close waits for another program's lock to store a key still held.
constexpr std::chrono::milliseconds key_close_wait{2000};

}  // namespace

// The order matters in the second half: the table needs its model before setup_table can address
// columns, and the rows come last, once sorting and layout are in place.
MainWindow::MainWindow(const QString& roms_folder) : QMainWindow(nullptr) {
    setWindowTitle(tr("Zelvo Classic"));
    // The worker asks the UI thread to read its reports; it is joined before the window goes.
    key_saver_ = std::make_unique<ApiKeySaver>(
        [this] { QMetaObject::invokeMethod(this, &MainWindow::show_key_reports, Qt::QueuedConnection); });
    setMinimumSize(900, 500);
    resize(1180, 720);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* load = file->addAction(themed_icon(QStringLiteral("document-open"), QStyle::SP_DialogOpenButton, this),
                                    tr("&Load ROM"));
    connect(load, &QAction::triggered, this, &MainWindow::load_rom);
    QAction* quit = file->addAction(themed_icon(QStringLiteral("application-exit"), QStyle::SP_DialogCloseButton, this),
                                    tr("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    connect(file->addAction(tr("&Settings...")), &QAction::triggered, this, &MainWindow::open_settings);

    QMenu* cores = menuBar()->addMenu(tr("&Cores"));
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    // A system whose name lookup throws is left out of the menu and the loop goes on with the next
    // one.
    for (const System system : systems()) {
        QString name;
        try {
            name = QString::fromStdString(system_name(system));
        } catch (const std::exception&) {
            continue;
        }
        QAction* entry = cores->addAction(name);
        entry->setCheckable(true);
        entry->setChecked(system == System::Snes);
        group->addAction(entry);
        connect(entry, &QAction::triggered, this,
                [name] { print_line(fmt::format("load core stub: {}", name.toStdString())); });
    }

    // Model, proxy and table are children of the window, so Qt deletes them with it and the raw
    // member pointers need no cleanup.
    model_ = new RomListModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
    // Sorting goes by a role of its own, so the order of a column does not depend on the text it
    // displays.
    proxy_->setSortRole(RomListModel::sort_role);

    table_ = new QTableView(this);
    table_->setModel(proxy_);
    setup_table(table_);
    setCentralWidget(table_);
    connect(table_, &QTableView::doubleClicked, this, &MainWindow::open_player);

    // A relative folder counts from the working directory: "roms" in a program started from /games
    // is /games/roms. An absolute path is taken as it is.
    model_->set_rows(RomListModel::scan(QDir::current().filePath(roms_folder)));
}

// This body runs before the members and the child windows are destroyed, so the saver is still
// usable here and player windows that are still open do their own final writes after this wait. A
// key left unsaved is reported on stderr, since the status bar is going away.
MainWindow::~MainWindow() {
    if (auto left = key_saver_->finish(key_close_wait)) {
        fmt::print(stderr, "Settings not saved: {}\n", *left);
        std::fflush(stderr);
    }
}

// Expects a table that already has its model: the resize modes and the initial sort refer to
// columns by number, and without a model the header has none.
void MainWindow::setup_table(QTableView* table) {
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setSortingEnabled(true);
    table->setWordWrap(false);
    // A view does not own its delegate, so the table is made its parent to have it deleted along
    // with the table.
    table->setItemDelegate(new RowDelegate(table));
    table->setIconSize(QSize(RomListModel::banner_width, RomListModel::banner_height));
    // The file column stretches over whatever width the others leave, so the columns normally fill
    // the view without scrolling sideways.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(36);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(72);
    struct ColumnRule {
        int column;
        QHeaderView::ResizeMode mode;
        int width;
    };
    // A width of 0 leaves the size to the resize mode. Title, region and size ask for 220 + 200 +
    // 96 = 516 pixels, the banner column for its picture plus 16, and the file column gets the
    // rest.
    constexpr ColumnRule rules[] = {
        {RomListModel::ColumnBanner, QHeaderView::Fixed, RomListModel::banner_width + 16},
        {RomListModel::ColumnTitle, QHeaderView::Interactive, 220},
        {RomListModel::ColumnFile, QHeaderView::Stretch, 0},
        {RomListModel::ColumnRegion, QHeaderView::Interactive, 200},
        {RomListModel::ColumnSize, QHeaderView::Fixed, 96},
    };
    for (const ColumnRule& rule : rules) {
        header->setSectionResizeMode(rule.column, rule.mode);
        if (rule.width > 0) table->setColumnWidth(rule.column, rule.width);
    }
    table->sortByColumn(RomListModel::ColumnTitle, Qt::AscendingOrder);
}

// The window's own child list serves as the register of running games: open_rom parents each
// player window here, and a deleted one leaves the list by itself. Returns null when no window
// plays the game.
PlayerWindow* MainWindow::window_for_game(const QString& game_key) const {
    for (PlayerWindow* window : findChildren<PlayerWindow*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (window->game_key() == game_key) return window;
    }
    return nullptr;
}

// Returns the window that plays the ROM, new or already open, or null after showing the failure in
// a message box. The file is read here just to identify the game; a new PlayerWindow reads it
// again for itself.
PlayerWindow* MainWindow::open_rom(int system_index, const QString& path, const QString& title) {
    try {
        const System system = system_from_index(static_cast<std::size_t>(system_index));
        // Two windows on one game would overwrite each other's save RAM, so the game's own
        // window comes to the front instead.
        auto bytes = core_factory::read_rom_limited(QFile::encodeName(path).toStdString());
        if (!bytes) throw Error(fmt::format("Unable to open ROM: {}", bytes.error()));
        const CartridgeRecord cartridge = inspect_cartridge(system, *bytes);
        // Must be put together exactly as PlayerWindow builds its game_key_, system, slash, SHA-1,
        // or the lookup would never match. The path plays no part, so the same game found under
        // another file name still leads to the open window.
        const QString key =
            QString::fromStdString(cartridge.system) + QLatin1Char('/') + QString::fromStdString(cartridge.sha1);
        if (PlayerWindow* open = window_for_game(key); open != nullptr) {
            // Raising a window does not restore a minimised one, so that comes first. Other
            // states, such as full screen, are left alone.
            if (open->isMinimized()) open->showNormal();
            open->raise();
            open->activateWindow();
            return open;
        }
        // The main window owns the player window, and closing it deletes it, which runs the
        // destructor that writes the save RAM a last time. If the constructor throws, for instance
        // on an unreadable ROM, the handler below reports it.
        auto* window = new PlayerWindow(system, path, title, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return window;
    } catch (const std::exception& failure) {
        QMessageBox::critical(this, tr("Unable to Load ROM"), QString::fromUtf8(failure.what()));
        return nullptr;
    }
}

// The view hands over a row of the sorted proxy, while entry() counts rows of the model: the first
// row on screen may be the model's row 7. Without the mapping a different game would open.
void MainWindow::open_player(const QModelIndex& proxy_index) {
    const QModelIndex source = proxy_->mapToSource(proxy_index);
    const RomEntry* row = model_->entry(source.row());
    if (!source.isValid() || row == nullptr) return;
    open_rom(row->system, row->path, row->title);
}

// Extensions carry no dot of their own. Each is listed in lower and upper case because file name
// matching can be case-sensitive: "sfc" gives "*.sfc *.SFC".
QString MainWindow::rom_file_filter() {
    QStringList patterns;
    for (const System system : systems()) {
        try {
            for (const auto& extension : system_extensions(system)) {
                const QString lower = QString::fromStdString(extension).toLower();
                patterns << QStringLiteral("*.%1").arg(lower) << QStringLiteral("*.%1").arg(lower.toUpper());
            }
        } catch (const std::exception&) {}
    }
    return tr("ROM files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// The first system in systems() order that lists the extension wins, and no other is tried even if
// opening fails. For "Game.v1.SFC" the suffix is "sfc" and the title "Game.v1", since just the
// last dot separates the extension.
PlayerWindow* MainWindow::open_rom_file(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    for (const System system : systems()) {
        try {
            for (const auto& extension : system_extensions(system)) {
                if (QString::fromStdString(extension).toLower() == suffix) {
                    // The enum value travels as the index that open_rom turns back into a System,
                    // so the two numberings have to agree.
                    return open_rom(static_cast<int>(system), info.absoluteFilePath(), info.completeBaseName());
                }
            }
        } catch (const std::exception&) {}
    }
    // Reached when no extension matched; a ROM that matched but failed to open has already had its
    // own message from open_rom.
    QMessageBox::critical(this, tr("Unable to Load ROM"),
                          tr("No supported console matches ROM file %1").arg(info.fileName()));
    return nullptr;
}

void MainWindow::load_rom() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Load ROM"), QDir::currentPath(), rom_file_filter());
    // A cancelled dialog gives an empty path and ends without a message.
    if (path.isEmpty()) return;
    open_rom_file(path);
}

// The base is a string_view, which need not end in a zero byte, so its length is passed along. The
// path is appended with its own slash, so the base is expected to end without one.
QString MainWindow::account_page() {
    const std::string_view base = metadata::artwork_base_url();
    return QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size())) + QStringLiteral("/account");
}

// The dialog lives on the stack and exec() returns before it goes, which keeps the references in
// the lambdas valid. Its nested event loop still delivers key reports while it is open.
void MainWindow::open_settings() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Settings"));
    auto* form = new QFormLayout(&dialog);

    auto* key_row = new QWidget(&dialog);
    auto* key_layout = new QHBoxLayout(key_row);
    key_layout->setContentsMargins(0, 0, 0, 0);
    auto* key_field = new QLineEdit(key_row);
    key_field->setObjectName(QStringLiteral("artwork-key"));
    key_field->setEchoMode(QLineEdit::Password);
    key_field->setPlaceholderText(tr("Anonymous"));
    auto* show = new QCheckBox(tr("Show"), key_row);
    show->setObjectName(QStringLiteral("artwork-key-show"));
    key_layout->addWidget(key_field);
    key_layout->addWidget(show);
    form->addRow(tr("Artwork key"), key_row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    // Neither the reset nor the help role closes the dialog. Clear just empties the field; nothing
    // changes in the stored key until Save.
    QPushButton* clear = buttons->addButton(tr("Clear"), QDialogButtonBox::ResetRole);
    QPushButton* get_key = buttons->addButton(tr("Get key"), QDialogButtonBox::HelpRole);
    form->addRow(buttons);

    // If the stored key cannot be read, the dialog still opens after the warning, with an empty
    // field.
    try {
        // A key still waiting for its write is the one the person last saved.
        key_field->setText(held_key_ ? *held_key_ : QString::fromStdString(api_key()));
    } catch (const std::exception& failure) {
        QMessageBox::warning(this, tr("Settings error"), QString::fromUtf8(failure.what()));
        key_field->clear();
    }

    connect(show, &QCheckBox::toggled, key_field,
            [key_field](bool visible) { key_field->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password); });
    connect(clear, &QPushButton::clicked, key_field, &QLineEdit::clear);
    connect(get_key, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(account_page())); });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Save goes through save_settings instead of straight to accept(), so a refused key leaves the
    // dialog open with its text.
    connect(buttons, &QDialogButtonBox::accepted, &dialog,
            [this, &dialog, key_field] { save_settings(&dialog, key_field); });

    dialog.exec();
}

void MainWindow::save_settings(QDialog* dialog, QLineEdit* key_field) {
    try {
        // Keeps the string save() returns, not the field's text, because show_key_reports compares
        // it with the key read back from storage. If save() throws, the earlier held key stays.
        held_key_ = QString::fromStdString(key_saver_->save(key_field->text().toStdString()));
    } catch (const std::exception& failure) {
        QMessageBox::warning(dialog, tr("Settings error"), QString::fromUtf8(failure.what()));
        return;
    }
    // The banners ask the artwork service again once the key is stored.
    dialog->accept();
}

// Runs on the UI thread through the queued call. For the reports waiting, waiting, saved, the
// first shows "not saved yet", the second is silent and the third shows "Settings saved" for five
// seconds. A save that never had to wait shows no message and just reloads the banners.
void MainWindow::show_key_reports() {
    for (const ApiKeySaver::Report& report : key_saver_->take_reports()) {
        if (report.saved) {
            try {
                // A newer key given meanwhile stays held until its own write lands.
                if (held_key_ && QString::fromStdString(api_key()) == *held_key_) held_key_.reset();
            } catch (const std::exception&) {
                // Without a readable stored key there is nothing to compare, so the held key is
                // dropped and the next settings dialog reads storage again.
                held_key_.reset();
            }
            if (std::exchange(key_unsaved_said_, false)) statusBar()->showMessage(tr("Settings saved"), 5000);
            model_->load_banners();
        } else if (report.waiting) {
            // Said once while the lock stays held; the retries say nothing more.
            if (!std::exchange(key_unsaved_said_, true))
                statusBar()->showMessage(tr("Settings not saved yet: %1").arg(QString::fromStdString(report.text)));
        } else {
            // Setting the flag here lets a later successful write announce itself. The held key is
            // kept, so the dialog offers it again.
            key_unsaved_said_ = true;
            QMessageBox::warning(this, tr("Settings error"), QString::fromStdString(report.text));
        }
    }
}

}  // namespace zelvo::player
