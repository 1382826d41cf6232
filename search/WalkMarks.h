#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystemKinds.h"
#include "FolderListing.h"
#include "FolderStatus.h"
#include "SystemFolders.h"

namespace quarrow {

// What a walk knows of the system's folders while it runs: the system folders
// and the mount points, as the mount table had them when the walk began.
// Shared, read only, by the walk and its helpers.
struct WalkMarks {
    SystemFolders system;
    MountPoints mounts;
    std::vector<std::string> farPoints;  // where far file systems are mounted

    // Whether the path, as written, leads into a far file system. Lexical:
    // the walk's first folder is not even looked at before a helper opens it
    // (a hung server would hold the walk there); a link on its path to a far
    // file system is only noticed once the folder is open.
    bool MaybeFar(std::string_view path) const;

    // The marks of the folder (dev, ino), for reading it.
    FolderListing::Marks Of(dev_t dev, ino_t ino) const {
        return {system.In(dev, ino), mounts.all.In(dev, ino), mounts.far.In(dev, ino)};
    }
};

// The kind of each file system the walk has met, by device; asked once each.
// Used from the walk's thread and its helpers alike.
class FileSystemCache {
public:
    explicit FileSystemCache(FolderStatus& status) : status_(status) {}
    // The kind of the file system that holds the folder open as `fd`.
    FileSystemKind Of(int fd, dev_t dev);
    // The mount table changed: a device number may stand for another now.
    void Clear();

private:
    FolderStatus& status_;
    std::mutex mutex_;
    std::map<dev_t, FileSystemKind> kinds_;
};

}  // namespace quarrow
