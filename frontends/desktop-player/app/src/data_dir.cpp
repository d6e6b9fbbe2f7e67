#include "data_dir.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

}  // namespace zelvo::player
