#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "FileSystemKinds.h"

namespace quarrow {

class FileSystemCache;
class FolderListing;
class FolderStatus;

// The one check of a folder just opened, for the walk and its helpers alike:
// which folder it is, what file system holds it, and whether it is the
// folder its parent's read named, not one swapped in since.
//
// A folder's own status costs a system call, which a warm walk feels. Where
// the parent's file system gives true inode numbers and the folder is no
// mount point, the parent's device and the number its read gave identify the
// folder, and its read confirms it: the "." entry a folder read gives carries
// the folder's own number. The status is asked for where that does not hold:
// the first folder, mount points, file systems that make numbers up, the
// roots of subvolumes (a device of their own without a mount), a folder whose
// kept listing is to be checked, and a read without a "." entry.
class FolderCheck {
public:
    struct Identity {
        dev_t dev = 0;
        ino_t ino = 0;
        bool operator==(const Identity&) const = default;
    };
    // What is known of a folder before it is opened.
    struct Expected {
        bool first = true;  // opened by its path: nothing known
        Identity parent;
        FileSystemKind parentKind;
        ino_t inode = 0;  // the parent's read's number for it, where true; 0 otherwise
        bool mountPoint = false;
        bool wantStatus = false;  // its status is needed before it is read
    };
    // What the check found.
    struct Checked {
        Identity identity;
        FileSystemKind kind;
        struct stat status {};
        bool statusKnown = false;
        bool confirmed = false;  // from its own status, not from its parent's read
    };

    FolderCheck(FolderStatus& status, FileSystemCache& kinds) : status_(status), kinds_(kinds) {}

    // Before the read: false when the folder cannot be asked for its status or
    // is not the folder expected.
    bool Identify(int fd, const Expected& expected, Checked& checked) const;
    // The same for a folder not opened, by its status as its parent gave it
    // (a link not followed): false too where it lies on another device.
    bool Identify(const struct stat& status, const Expected& expected, Checked& checked) const;
    // After the read: false when the folder read is not the one its parent
    // named. Takes over the status the read itself asked for.
    bool Confirm(int fd, const FolderListing& listing, Checked& checked) const;

private:
    static bool Named(const Expected& expected, Checked& checked);

    FolderStatus& status_;
    FileSystemCache& kinds_;
};

}  // namespace quarrow
