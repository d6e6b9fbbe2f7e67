/*
 * Connects the player's Qt strings and byte arrays to the suite's shared storage and file code.
 * Paths are converted with QFile::encodeName, which gives the encoding Qt itself uses for file
 * names.
 */
#include "data_dir.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <filesystem>
#include <system_error>

#include "zelvo/common/file_io.hpp"
#include "zelvo/storage/storage.hpp"

namespace zelvo::player {

QString data_dir() {
    // The one rule every program of the suite shares.
    return QString::fromStdString(storage::data_dir().string());
}

QString write_file_atomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    std::error_code made;
    // A folder that already exists is no error here, so this can run before every write.
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
    if (made) {
        return QObject::tr("Unable to create directory: %1: %2").arg(folder, QString::fromStdString(made.message()));
    }
    // The span points into the caller's byte array without copying it, so the array must stay
    // unchanged until the call returns.
    auto written = file_io::write_atomically(
        QFile::encodeName(path).toStdString(),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    if (!written) return QString::fromStdString(storage::StorageError::from(written.error()).message());
    return {};
}

void clear_stale_temporaries(const QStringList& files) {
    for (const QString& file : files) {
        // The folder is cleaned, not the file, so files that share a folder make it be scanned
        // again.
        file_io::remove_stale_temporaries(QFile::encodeName(QFileInfo(file).absolutePath()).toStdString());
    }
}

}  // namespace zelvo::player
