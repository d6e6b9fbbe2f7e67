#pragma once
// Where the player keeps its per-game files, and how it writes them: whole files through
// file_io::write_atomically, so a target is replaced only by a complete write.

#include <QByteArray>
#include <QString>

namespace zelvo::player {

// The suite's data directory (ZELVO_DATA_DIR when set, even empty; else $XDG_DATA_HOME/zelvo; else
// "zelvo-data"). Computed at every call.
QString data_dir();

// The error text, empty on success. Creates the parent folder with its missing ancestors.
QString write_file_atomically(const QString& path, const QByteArray& bytes);

}  // namespace zelvo::player
