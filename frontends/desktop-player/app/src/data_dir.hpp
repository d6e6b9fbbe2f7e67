#pragma once
// Where the player keeps its per-game files, and how it writes them: whole files through
// QSaveFile, so a target is replaced only by a complete write.

#include <QByteArray>
#include <QString>

namespace zelvo::player {

// ZELVO_DATA_DIR when set and not empty, else "zelvo" in the writable generic data location,
// else the relative "zelvo-data". Computed at every call.
QString data_dir();

// The error text, empty on success. Creates the parent folder with its missing ancestors.
QString write_file_atomically(const QString& path, const QByteArray& bytes);

}  // namespace zelvo::player
