#pragma once
// The table behind the ROM browser: one row per ROM file found under roms/<system slug>/ of a
// folder, with its wheel-logo banner loaded on Qt's thread pool and handed back to the GUI thread.

#include <QAbstractTableModel>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>
#include <QVector>

#include <cstdint>
#include <optional>

#include "zelvo/core-handle/core_handle.hpp"

namespace zelvo::player {

struct RomEntry {
    int system = 0;  // the System index whose folder holds the file
    QString title;
    QString file_name;
    QString path;  // absolute; identifies the row for banner results
    QString region;
    std::uint64_t size = 0;
    QPixmap banner;
};

class RomListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int sort_role = Qt::UserRole + 1;
    static constexpr int banner_width = 96;
    static constexpr int banner_height = 32;
    enum Column : int { ColumnBanner = 0, ColumnTitle, ColumnFile, ColumnRegion, ColumnSize, ColumnCount };

    explicit RomListModel(QObject* parent = nullptr);
    ~RomListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The rows for a roms folder, in the order found; the model is not touched.
    static QVector<RomEntry> scan(const QString& roms_folder);
    // Replaces every row, then starts the banner loads.
    void set_rows(QVector<RomEntry> rows);
    // One background load per row that still has no banner.
    void load_banners();

    const RomEntry* entry(int row) const;

    static std::optional<CartridgeRecord> inspect_file(System system, const QString& path);
    // Runs on a pool thread and touches no model state.
    static QImage load_banner(int system, const QString& path);
    static QImage fit_banner(const QImage& image);
    static QString size_text(std::uint64_t size);

signals:
    // Every banner load started so far has finished (applied or dropped).
    void banners_settled();

private:
    void apply_banner(int row, const QString& path, const QImage& image);

    QVector<RomEntry> rows_;
    int loads_running_ = 0;
};

// Rows without a focus frame, with the banner centred in its cell.
class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~RowDelegate() override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace zelvo::player
