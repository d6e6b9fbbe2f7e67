#pragma once
// The ROM browser: a sortable table of the ROMs under ./roms, a file dialog for any other ROM,
// and the settings dialog for the artwork key. Each game opens in its own PlayerWindow; a game
// that already has one is brought to the front instead.

#include <QMainWindow>
#include <QString>

class QDialog;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace zelvo::player {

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
    void save_settings(QDialog* dialog, QLineEdit* key_field, RomListModel* model);

    // The name filter of the "Load ROM" dialog.
    static QString rom_file_filter();
    // The page where a person gets an artwork key.
    static QString account_page();

    RomListModel* model() const noexcept { return model_; }
    QSortFilterProxyModel* proxy() const noexcept { return proxy_; }
    QTableView* table() const noexcept { return table_; }

private:
    PlayerWindow* window_for_game(const QString& game_key) const;

    RomListModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace zelvo::player
