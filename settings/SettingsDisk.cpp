/*
 * Finds, makes and syncs what a settings write needs on disk, and keeps other writers out with a
 * lock file. A WriteLock first looks up its path in the process-wide table and joins an entry
 * found there; without one it opens the lock file and polls flock, pausing between tries. Once
 * locked, the descriptor belongs to the table, not to the object, and the last holder's destructor
 * has it closed. The mutex guards the table only and is not held during a pause.
 */
#include "SettingsDisk.h"

#include "StuckLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quarrow {

namespace {

constexpr int kMaxLinkDepth = 40;

using Clock = std::chrono::steady_clock;

constexpr auto kLongestPause = std::chrono::milliseconds(20);

// The locks this process holds, by lock file, each with its number of holders.
struct HeldLocks {
    // An entry stays in the map only while it has a holder, and it owns `fd`: closing that gives
    // up the flock.
    struct Entry {
        int fd = -1;
        int holders = 0;
    };
    std::mutex mutex;
    std::map<QByteArray, Entry> entries;
};

HeldLocks& Held() {
    static HeldLocks held;
    return held;
}

// The key is the path as spelled: another spelling of the same file finds no entry, and its flock
// then competes with the one this process holds.
bool ShareHeld(const QByteArray& path) {
    HeldLocks& held = Held();
    const std::lock_guard guard(held.mutex);
    const auto entry = held.entries.find(path);
    if (entry == held.entries.end()) return false;
    ++entry->second.holders;
    return true;
}

void Register(const QByteArray& path, int fd) {
    HeldLocks& held = Held();
    const std::lock_guard guard(held.mutex);
    held.entries[path] = {fd, 1};
}

// Close and erase happen under one hold of the mutex: a thread that gets the flock right after the
// close waits in Register until the old entry is gone, so the erase cannot take the new one.
void Release(const QByteArray& path) {
    HeldLocks& held = Held();
    const std::lock_guard guard(held.mutex);
    const auto entry = held.entries.find(path);
    if (entry == held.entries.end() || --entry->second.holders > 0) return;
    ::close(entry->second.fd);
    held.entries.erase(entry);
}

bool IsFolder(const QByteArray& path) {
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

QString ResolvedTarget(const QString& path) {
    QString current = path;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        const QFileInfo info(current);
        if (!info.isSymLink()) return current;
        current = info.symLinkTarget();
    }
    return current;
}

bool EnsureFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    if (IsFolder(path)) return true;
    // For /a/b/c this makes /a, /a/b and /a/b/c in turn. The search starts at 1 to pass over the
    // root's slash, and a negative `slash` means the last turn, with the whole path. EEXIST may
    // mean a folder or a file, so IsFolder decides.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? path : path.left(slash);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (!IsFolder(prefix)) return false;
        if (slash < 0) return true;
    }
}

bool MayWrite(const QString& path, const struct stat& status) {
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool SyncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder at all; their renames are as safe
    // as they get.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

void GrowingPause::Wait(std::chrono::milliseconds left) {
    const auto slice = std::min(step_, left);
    if (pause_) {
        pause_(slice);
    } else {
        std::this_thread::sleep_for(slice);
    }
    // The steps run 1, 2, 4, 8, 16, 20, 20 ms; the step grows even when `left` cut the slice
    // short.
    step_ = std::min(step_ * 2, kLongestPause);
}

WriteLock::WriteLock(const QString& lockPath, std::chrono::milliseconds patience,
                     const Pause& pause)
    : path_(QFile::encodeName(lockPath)) {
    if (ShareHeld(path_)) {
        held_ = true;
        return;
    }
    const int fd = ::open(path_.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        busy_ = errno == ELOOP;
        return;
    }
    // Polled rather than blocking, so that a holder that never lets go (a
    // stopped process, a hung file system) cannot hold this writer forever.
    const auto deadline = Clock::now() + patience;
    GrowingPause wait(pause);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            Register(path_, fd);
            held_ = true;
            return;
        }
        const int error = errno;
        if (error == EINTR) continue;
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as run out. With no
        // patience at all, flock has still been tried once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (error != EWOULDBLOCK || left.count() <= 0) {
            busy_ = error == EWOULDBLOCK;
            if (busy_) endedHolder_ = EndedLockHolder(fd);
            ::close(fd);
            return;
        }
        wait.Wait(left);
        // What ran during the pause may have taken the lock in this process.
        if (ShareHeld(path_)) {
            ::close(fd);
            held_ = true;
            return;
        }
    }
}

// The holder count stays as it is: the hold moves over, and `other`, no longer held, releases
// nothing when destroyed.
WriteLock::WriteLock(WriteLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      busy_(other.busy_),
      endedHolder_(other.endedHolder_) {}

WriteLock::~WriteLock() {
    if (held_) Release(path_);
}

}  // namespace quarrow
