#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace quarrow {

// The new contents of a file, written beside it under a temporary name
// ("<file>.quarrow-temporary-" and twelve hexadecimal digits) and put in its
// place by a rename, so that a reader sees the old file or the new one, whole.
// Dropped before Replace, it removes its temporary file.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString& path) : path_(QFile::encodeName(path)) {}
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the temporary file with the permission bits `mode`, or those of a
    // new file when there is none to keep.
    bool Open(std::optional<mode_t> mode);
    QIODevice& Device() { return device_; }
    // Everything written is on disk; false when any write failed.
    bool Sync();
    bool Replace();

private:
    QByteArray path_;
    QByteArray temporary_;
    int fd_ = -1;
    QFile device_;
    bool replaced_ = false;
};

// Whether `name` is one a temporary of the file `fileName` takes. Temporaries
// that earlier versions named "<file>." and six letters are not: such a name
// may as well be a copy the user made.
bool IsTemporaryName(QByteArrayView name, QByteArrayView fileName);

// Removes the temporary files that saves of the file at `path` left behind
// when they were interrupted: regular files of this user beside it, named as a
// temporary is. Only for a writer that holds the file's lock, under which no
// other save is under way.
void RemoveStrayTemporaries(const QString& path);

}  // namespace quarrow
