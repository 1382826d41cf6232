#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>

#include "FileSystemKinds.h"

namespace quarrow {

class FolderStatus;

// The kind of each file system the walk has met, by device; asked once each.
// Used from the walk's thread and its helpers alike.
class FileSystemCache {
public:
    explicit FileSystemCache(FolderStatus& status) : status_(status) {}
    // The kind of the file system that holds the folder open as `fd`.
    FileSystemKind Of(int fd, dev_t dev);
    // A file system of the device was mounted or unmounted: its number may
    // stand for another file system now.
    void Forget(dev_t dev);

private:
    FolderStatus& status_;
    std::mutex mutex_;
    std::map<dev_t, FileSystemKind> kinds_;
};

}  // namespace quarrow
