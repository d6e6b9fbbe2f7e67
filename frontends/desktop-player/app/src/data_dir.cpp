#include "data_dir.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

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
    if (!QDir().mkpath(folder)) return QObject::tr("Unable to create directory: %1").arg(folder);
    auto written = file_io::write_atomically(
        QFile::encodeName(path).toStdString(),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    if (!written) return QString::fromStdString(written.error().message());
    return {};
}

}  // namespace zelvo::player
