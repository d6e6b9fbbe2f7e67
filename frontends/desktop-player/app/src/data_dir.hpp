#pragma once
// Where the player keeps its per-game files, and how it writes them: whole files through
// file_io::write_atomically, so a target is replaced only by a complete write.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zelvo::player {

// The suite's data directory (ZELVO_DATA_DIR when set, even empty; else $XDG_DATA_HOME/zelvo; else
// "zelvo-data"). Computed at every call.
QString data_dir();

// The error text, empty on success: the file and the system's reason, as storage gives them ("I/O error on {}: {}").
// Creates the parent folder with its missing ancestors.
QString write_file_atomically(const QString& path, const QByteArray& bytes);

// Removes from the folders of these files what writers stopped midway left (file_io::remove_stale_temporaries).
void clear_stale_temporaries(const QStringList& files);

}  // namespace zelvo::player
