#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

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

// Waits that grow from 1 ms to 20 ms between two looks at something that
// may take long, through the caller's pause (WriteLock::Pause) or a sleep.
class GrowingPause {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;
    explicit GrowingPause(const Pause& pause) : pause_(pause) {}
    // Waits the next step, `left` at most.
    void Wait(std::chrono::milliseconds left);

private:
    const Pause& pause_;
    std::chrono::milliseconds step_{1};
};

// An exclusive advisory lock on a separate lock file (created 0600, never
// removed): the file it guards is replaced by rename, so a lock on that file
// itself would guard nothing. Within one process the lock is shared: taking it
// again while it is held succeeds at once, so that one holder can keep it
// across several writes that each take it too; the last holder to go releases
// it.
class WriteLock {
public:
    // Waits between two tries; a plain sleep unless the caller has more to do.
    using Pause = GrowingPause::Pause;

    // Tries until the lock is held or `patience` has passed. A symbolic link
    // in the lock file's place is never followed: it counts as a lock held
    // elsewhere, so that no file is made wherever it points.
    WriteLock(const QString& lockPath, std::chrono::milliseconds patience, const Pause& pause = {});
    ~WriteLock();
    WriteLock(WriteLock&& other) noexcept;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    WriteLock& operator=(WriteLock&&) = delete;

    bool Held() const { return held_; }
    // Not held because someone else holds it, rather than because the lock
    // file cannot be made.
    bool Busy() const { return busy_; }
    // Busy, and what holds it is a process that was ended but cannot go
    // (StuckLock.h): it will not let go while its disk does not answer.
    std::optional<pid_t> EndedHolder() const { return endedHolder_; }

private:
    QByteArray path_;
    bool held_ = false;
    bool busy_ = false;
    std::optional<pid_t> endedHolder_;
};

}  // namespace quarrow
