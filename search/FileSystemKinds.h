#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string_view>

namespace quarrow {

// What the walk may assume of a file system, by its kind.
struct FileSystemKind {
    // A disk of this machine, or memory: its folders may be read on the
    // window's own thread for as long as reads stay fast. Anything else (a
    // network share, a FUSE daemon) can keep a read waiting for as long as
    // it likes, and is only ever read by helpers.
    bool near = false;
    // A folder read gives each entry's own inode number. Many FUSE file
    // systems give one made-up number for all; overlay gives the lower
    // layer's.
    bool realInodes = false;
    // The grain of its times, in nanoseconds, where this machine's clock sets
    // them, so that a read can be trusted to have seen every change older
    // than a little more than that: a coarse clock's tick where they are
    // fine, a second where an inode may keep whole seconds (ext2, ext3, ext4
    // with small inodes); 0 where they cannot tell a change (steps of two
    // seconds, a server's clock), and a listing is never kept.
    long timeStep = 0;
    // The inode number of a subvolume's root where the file system has
    // subvolumes: a device of their own, with no mount point to tell.
    ino_t subvolumeRoot = 0;
};

// By the file system's magic number (statfs f_type), and by its type name
// in the mount table, for a folder not opened yet.
FileSystemKind KindOfMagic(long magic);
FileSystemKind KindOfType(std::string_view type);

class FolderStatus;

// The kind of each file system the walk has met, by device; asked once each.
// Used from the walk's thread and its helpers alike.
class FileSystemCache {
public:
    explicit FileSystemCache(FolderStatus& status) : status_(status) {}
    // The kind of the file system that holds the folder open as `fd`, asked
    // of `status` (a reader process's answer, say) or of the cache's own.
    FileSystemKind Of(int fd, dev_t dev) { return Of(fd, dev, status_); }
    FileSystemKind Of(int fd, dev_t dev, FolderStatus& status);
    // A file system of the device was mounted or unmounted: its number may
    // stand for another file system now.
    void Forget(dev_t dev);

private:
    FolderStatus& status_;
    std::mutex mutex_;
    std::map<dev_t, FileSystemKind> kinds_;
};

}  // namespace quarrow
