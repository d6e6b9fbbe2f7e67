#pragma once
// The ROM browser: a sortable table of the ROMs under ./roms, a file dialog for any other ROM,
// and the settings dialog for the artwork key, which is stored off the UI thread. Each game opens in its own
// PlayerWindow; a game that already has one is brought to the front instead.

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QDialog;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace zelvo::player {

class ApiKeySaver;
class PlayerWindow;
class RomListModel;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(const QString& roms_folder = QStringLiteral("roms"));
    ~MainWindow() override;

    static void setup_table(QTableView* table);
    void open_player(const QModelIndex& proxy_index);
    // Opens a ROM file of any supported system (by its extension) in a player window.
    PlayerWindow* open_rom_file(const QString& path);
    PlayerWindow* open_rom(int system, const QString& path, const QString& title);
    void load_rom();
    void open_settings();
    // Hands the key to the key's writer and closes the dialog at once; a key that could never be stored keeps the
    // dialog open with a warning. The status bar tells when the key waits for another program's lock.
    void save_settings(QDialog* dialog, QLineEdit* key_field);
    // The outcomes of the key's writes: the status bar says whether a key that had to wait is saved, and the
    // banners load again with a key that is.
    void show_key_reports();

    // The name filter of the "Load ROM" dialog.
    static QString rom_file_filter();
    // The page where a person gets an artwork key.
    static QString account_page();

    RomListModel* model() const noexcept { return model_; }
    QSortFilterProxyModel* proxy() const noexcept { return proxy_; }
    QTableView* table() const noexcept { return table_; }

private:
    PlayerWindow* window_for_game(const QString& game_key) const;

    std::unique_ptr<ApiKeySaver> key_saver_;
    std::optional<QString> held_key_;  // given to the writer and not yet stored
    bool key_unsaved_said_ = false;
    RomListModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace zelvo::player
