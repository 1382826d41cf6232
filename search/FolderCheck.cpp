/*
 * Establishes a folder's device, inode number and file system kind before it is read, and settles
 * afterwards whether it was the one expected. Identify either derives these from the parent,
 * leaving Checked unconfirmed, or asks for the status and lets Named compare it. Confirm needs the
 * same Checked after the read, and does work only where it is still unconfirmed.
 */
#include "FolderCheck.h"

#include "FileSystemKinds.h"
#include "FolderListing.h"
#include "FolderStatus.h"

namespace quarrow {

namespace {

// Whether the parent's device and its read's number tell the folder.
bool KnownFromParent(const FolderCheck::Expected& expected) {
    const FileSystemKind& kind = expected.parentKind;
    return !expected.first && !expected.mountPoint && !expected.wantStatus && kind.realInodes &&
           expected.inode != 0 && (kind.subvolumeRoot == 0 || expected.inode != kind.subvolumeRoot);
}

}  // namespace

bool FolderCheck::Identify(int fd, const Expected& expected, Checked& checked) const {
    checked = Checked{};
    if (KnownFromParent(expected)) {
        checked.identity = {expected.parent.dev, expected.inode};
        checked.kind = expected.parentKind;
        return true;
    }
    if (!status_.Stat(fd, checked.status) || !Named(expected, checked)) return false;
    // A folder on its parent's device takes over the parent's kind; the first folder, or one on
    // another device, has its kind looked up by device.
    checked.kind = !expected.first && checked.identity.dev == expected.parent.dev
                       ? expected.parentKind
                       : kinds_.Of(fd, checked.identity.dev, status_);
    return true;
}

bool FolderCheck::Identify(const struct stat& status, const Expected& expected,
                           Checked& checked) const {
    checked = Checked{};
    checked.status = status;
    if (expected.first || !S_ISDIR(status.st_mode) || status.st_dev != expected.parent.dev ||
        !Named(expected, checked))
        return false;
    checked.kind = expected.parentKind;
    return true;
}

bool FolderCheck::Named(const Expected& expected, Checked& checked) {
    // Both are set even where the comparison below fails, so a false result must be heeded:
    // Confirm would return true at once for this Checked.
    checked.statusKnown = checked.confirmed = true;
    checked.identity = {checked.status.st_dev, checked.status.st_ino};
    // Not the folder the parent's read named: swapped since.
    return expected.first || expected.inode == 0 || expected.mountPoint ||
           !expected.parentKind.realInodes || checked.status.st_ino == expected.inode;
}

bool FolderCheck::Confirm(int fd, const FolderListing& listing, Checked& checked) const {
    if (checked.confirmed) return true;
    if (listing.StatusKnown()) {
        checked.status = listing.Status();
        checked.statusKnown = checked.confirmed = true;
        return Identity{checked.status.st_dev, checked.status.st_ino} == checked.identity;
    }
    // Only the number is compared, the device having come from the parent: with identity inode
    // 120, a read that gives 120 confirms and 121 fails.
    if (listing.SelfInode() != 0) {
        checked.confirmed = listing.SelfInode() == checked.identity.ino;
        return checked.confirmed;
    }
    if (!status_.Stat(fd, checked.status)) return false;
    checked.statusKnown = checked.confirmed = true;
    return Identity{checked.status.st_dev, checked.status.st_ino} == checked.identity;
}

}  // namespace quarrow
