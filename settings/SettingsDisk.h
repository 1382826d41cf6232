#pragma once

#include <QString>

#include <sys/stat.h>

#include <chrono>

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

// An exclusive advisory lock on a separate lock file (created 0600, never
// removed): the file it guards is replaced by rename, so a lock on that file
// itself would guard nothing. The lock is only an agreement between writers:
// when the lock file cannot be made or locked, or another holder keeps it
// longer than `patience`, the lock is simply not held and the caller goes on
// without it, as writers did before there was a lock.
class WriteLock {
public:
    WriteLock(const QString& lockPath, std::chrono::milliseconds patience);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace quarrow
