#include "data_dir.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>

namespace zelvo::player {

QString data_dir() {
    const QString from_env = qEnvironmentVariable("ZELVO_DATA_DIR");
    if (!from_env.isEmpty()) return from_env;
    const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!generic.isEmpty()) return QDir(generic).filePath(QStringLiteral("zelvo"));
    return QStringLiteral("zelvo-data");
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
