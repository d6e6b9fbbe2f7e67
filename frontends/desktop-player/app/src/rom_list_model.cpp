/*
 * Turns a ROM folder tree into table rows, serves them to Qt views and fills in their banners in
 * the background. scan builds the rows without touching a model, and set_rows installs them and
 * starts the banner loads. Each load runs load_banner on a pool thread, and its result returns
 * through a watcher to apply_banner on the model's own thread. Only that thread touches rows_ and
 * loads_running_, so neither needs a lock.
 */
#include "rom_list_model.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPainter>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <limits>

#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::player {

namespace {

// Artwork this large cannot be handed to QImage, whose sizes are 32-bit.
constexpr std::uint64_t largest_artwork = 2'147'483'648ULL;
// Pixels with an alpha of 8 or less count as empty when a banner is trimmed, so a faint haze does
// not widen the box.
constexpr int banner_alpha_floor = 8;

std::optional<std::vector<std::uint8_t>> read_rom(const QString& path) {
    auto bytes = core_factory::read_rom_limited(QFile::encodeName(path).toStdString());
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

RomListModel::RomListModel(QObject* parent) : QAbstractTableModel(parent) {}

RomListModel::~RomListModel() = default;

// A table has no child rows, so a valid parent reports zero.
int RomListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RomListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Out-of-range rows give a null pointer. The result points into rows_, so it must not be kept
// across set_rows.
const RomEntry* RomListModel::entry(int row) const {
    if (row < 0 || row >= rows_.size()) return nullptr;
    return &rows_[row];
}

// Below 1 MiB the size is rounded to whole KiB, from there on to a tenth of a MiB: 524,288 bytes
// give 512 KiB and 1,572,864 give 1.5 MiB.
QString RomListModel::size_text(std::uint64_t size) {
    if (size < 1'048'576ULL) return tr("%1 KiB").arg(static_cast<double>(size) / 1024.0, 0, 'f', 0);
    return tr("%1 MiB").arg(static_cast<double>(size) / 1'048'576.0, 0, 'f', 1);
}

QVariant RomListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const RomEntry* row = entry(index.row());
    if (row == nullptr) return {};
    const int column = index.column();
    // Answered before the column switch so that each column shows the full path.
    if (role == Qt::ToolTipRole) return row->path;
    switch (column) {
        case ColumnBanner:
            if (role == Qt::DecorationRole) return row->banner;
            if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            // A picture has no order of its own, so sorting by banner falls back to the title.
            if (role == sort_role) return row->title.toCaseFolded();
            return {};
        case ColumnTitle:
        case ColumnFile:
        case ColumnRegion: {
            const QString& text = column == ColumnTitle  ? row->title
                                  : column == ColumnFile ? row->file_name
                                                         : row->region;
            if (role == Qt::DisplayRole) return text;
            if (role == Qt::TextAlignmentRole)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            if (role == sort_role) return text.toCaseFolded();
            return {};
        }
        case ColumnSize:
            if (role == Qt::DisplayRole) return size_text(row->size);
            if (role == Qt::TextAlignmentRole)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            // Sorting uses the byte count, because as text "1.5 MiB" would come before "512 KiB".
            if (role == sort_role) return QVariant::fromValue<qulonglong>(row->size);
            return {};
        default: return {};
    }
}

QVariant RomListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case ColumnBanner: return tr("Banner");
        case ColumnTitle: return tr("Title");
        case ColumnFile: return tr("File");
        case ColumnRegion: return tr("Region");
        case ColumnSize: return tr("Size");
        default: return {};
    }
}

// An unreadable file and one that inspect_cartridge rejects by throwing both give nullopt, which
// scan takes as a reason to skip the file.
std::optional<CartridgeRecord> RomListModel::inspect_file(System system, const QString& path) {
    const auto bytes = read_rom(path);
    if (!bytes) return std::nullopt;
    try {
        return inspect_cartridge(system, *bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QVector<RomEntry> RomListModel::scan(const QString& roms_folder) {
    QVector<RomEntry> rows;
    const QDir folder(roms_folder);
    if (!folder.exists()) return rows;
    for (const System system : systems()) {
        QString slug;
        QSet<QString> extensions;
        try {
            slug = QString::fromStdString(system_slug(system));
            for (const auto& extension : system_extensions(system))
                extensions.insert(QString::fromStdString(extension).toLower());
        } catch (const std::exception&) {
            // A system without a usable slug or extension list is passed over, so the remaining
            // systems are still scanned.
            continue;
        }
        const QString system_folder = folder.filePath(slug);
        if (!QFileInfo(system_folder).isDir()) continue;
        QDirIterator files(system_folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            const QFileInfo info = files.fileInfo();
            // suffix() is the part after the last dot, without the dot, and both sides are
            // lower-cased: "Game.v1.SFC" is looked up as "sfc".
            if (!extensions.contains(info.suffix().toLower())) continue;
            const auto record = inspect_file(system, info.absoluteFilePath());
            if (!record) continue;
            RomEntry row;
            row.system = static_cast<int>(system);
            row.title = QString::fromStdString(record->title);
            // Without a title in the record, the file name minus its last suffix stands in:
            // "Game.v1.sfc" becomes "Game.v1".
            if (row.title.isEmpty()) row.title = info.completeBaseName();
            row.file_name = info.fileName();
            row.path = info.absoluteFilePath();
            row.region = QString::fromStdString(record->region);
            row.size = static_cast<std::uint64_t>(info.size());
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Loads started for the previous rows may still be running. They stay counted in loads_running_,
// and the path check in apply_banner keeps their pictures off the new rows.
void RomListModel::set_rows(QVector<RomEntry> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    load_banners();
}

void RomListModel::load_banners() {
    for (int row = 0; row < rows_.size(); ++row) {
        if (!rows_[row].banner.isNull()) continue;
        const int system = rows_[row].system;
        const QString path = rows_[row].path;
        auto* watcher = new QFutureWatcher<QImage>(this);
        // Connected before setFuture so that a load which finishes at once is still noticed. The
        // path travels with the row number because the rows may be replaced in the meantime.
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, row, path] {
            apply_banner(row, path, watcher->result());
            watcher->deleteLater();
        });
        ++loads_running_;
        watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &RomListModel::load_banner, system, path));
    }
    // With nothing to load and nothing pending, no apply_banner call would follow to send the
    // signal, so it is sent here.
    if (loads_running_ == 0) emit banners_settled();
}

QImage RomListModel::load_banner(int system, const QString& path) {
    try {
        const auto bytes = read_rom(path);
        if (!bytes) return {};
        const System which = system_from_index(static_cast<std::size_t>(system));
        const auto artwork = fetch_wheel_artwork(which, *bytes);
        if (artwork.size() >= largest_artwork) return {};
        const QImage image = QImage::fromData(artwork.data(), static_cast<int>(artwork.size()));
        return fit_banner(image);
    } catch (...) {
        // No network, no artwork, a rejected key: the row simply has no banner.
        return {};
    }
}

// Trims the transparent border, then scales the rest into a transparent 96 by 32 canvas. A visible
// box of 192 by 32 becomes 96 by 16 and is drawn at x 0, y 8.
QImage RomListModel::fit_banner(const QImage& image) {
    if (image.isNull()) return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The edges start inside out, so the first visible pixel sets all four, and right stays at -1
    // when there is none.
    int left = argb.width();
    int top = argb.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) <= banner_alpha_floor) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    // Both edges are inclusive, hence the added one: left 10 and right 201 span 192 pixels.
    const QImage box = argb.copy(left, top, right - left + 1, bottom - top + 1);
    const QImage scaled = box.scaled(banner_width, banner_height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage banner(banner_width, banner_height, QImage::Format_ARGB32_Premultiplied);
    banner.fill(Qt::transparent);
    QPainter painter(&banner);
    painter.drawImage((banner_width - scaled.width()) / 2, (banner_height - scaled.height()) / 2, scaled);
    painter.end();
    return banner;
}

void RomListModel::apply_banner(int row, const QString& path, const QImage& image) {
    if (!image.isNull() && row < rows_.size() && rows_[row].path == path) {
        rows_[row].banner = QPixmap::fromImage(image);
        const QModelIndex cell = index(row, ColumnBanner);
        emit dataChanged(cell, cell, {Qt::DecorationRole});
    }
    // Counted down for dropped and empty results too, otherwise banners_settled would not come.
    if (--loads_running_ == 0) emit banners_settled();
}

RowDelegate::~RowDelegate() = default;

void RowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base call comes first because it fills the option from the index's roles, including the
    // alignment replaced below.
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_HasFocus;
    if (index.column() == RomListModel::ColumnBanner) option->displayAlignment = Qt::AlignCenter;
}

}  // namespace zelvo::player
