/*
 * Answers a device's file system kind from a mutex-guarded map, filled on a miss by a status call
 * on the open folder.
 */
#include "FileSystemCache.h"

#include <sys/statfs.h>

#include "FolderStatus.h"

namespace quarrow {

FileSystemKind FileSystemCache::Of(int fd, dev_t dev) {
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = kinds_.find(dev); it != kinds_.end()) return it->second;
    }
    // Asked with the lock released, so a slow answer holds up no other lookup; two threads may
    // both ask, and the later store wins.
    struct statfs system {};
    const FileSystemKind kind =
        status_.FileSystem(fd, system) ? KindOfMagic(long(system.f_type)) : FileSystemKind{};
    const std::lock_guard lock(mutex_);
    // A failed status call is kept too, as the default kind, until Forget.
    kinds_[dev] = kind;
    return kind;
}

void FileSystemCache::Forget(dev_t dev) {
    const std::lock_guard lock(mutex_);
    kinds_.erase(dev);
}

}  // namespace quarrow
