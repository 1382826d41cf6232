#pragma once

#include <QString>

#include <sys/stat.h>

namespace quarrow {

// The file a path finally names, following symbolic links (also dangling ones,
// whose target a write then creates).
QString ResolvedTarget(const QString& path);

// Creates the folder and its missing parents with mode 0700; false when it
// cannot be made or something else stands in its place.
bool EnsureFolder(const QString& folder);

// A file or folder counts as writable only when its permission bits allow
// writing at all: a read-only mark is respected even by the superuser.
bool MayWrite(const QString& path, const struct stat& status);

// Makes a rename inside the folder durable.
bool SyncFolder(const QString& folder);

}  // namespace quarrow
