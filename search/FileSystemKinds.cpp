#include "FileSystemKinds.h"

#include <sys/statfs.h>

#include <array>

#include "FolderStatus.h"

namespace quarrow {

namespace {

constexpr long kFine = 10'000'000;        // nanosecond times, stamped by a coarse clock
constexpr long kSeconds = 1'000'000'000;  // ext2 and ext3 inodes keep whole seconds

struct Known {
    std::string_view type;
    long magic;
    FileSystemKind kind;
};

constexpr FileSystemKind kFineDisk{true, true, kFine};
constexpr FileSystemKind kCoarseDisk{true, true, 0};

// Everything not listed is taken for a far file system whose inode numbers
// and times are not to be trusted.
constexpr std::array<Known, 23> kKnown = {{
    {"ext4", 0xEF53, {true, true, kSeconds}},  // the same magic for ext2 and ext3
    {"ext3", 0xEF53, {true, true, kSeconds}},
    {"ext2", 0xEF53, {true, true, kSeconds}},
    {"xfs", 0x58465342, kFineDisk},
    {"btrfs", 0x9123683E, {true, true, kFine, 256}},
    {"tmpfs", 0x01021994, kFineDisk},
    {"f2fs", 0xF2F52010, kFineDisk},
    {"ramfs", 0x858458F6, kFineDisk},
    {"bcachefs", 0xCA451A4E, {true, true, kFine, 4096}},
    {"nilfs2", 0x3434, kFineDisk},
    {"zfs", 0x2FC12FC1, kFineDisk},
    {"jfs", 0x3153464A, kCoarseDisk},
    {"reiserfs", 0x52654973, kCoarseDisk},
    {"squashfs", 0x73717368, kCoarseDisk},
    {"erofs", 0xE0F5E1E2, kCoarseDisk},
    {"overlay", 0x794C7630, {true, false, 0}},
    {"vfat", 0x4D44, {true, false, 0}},  // times in steps of two seconds
    {"msdos", 0x4D44, {true, false, 0}},
    {"exfat", 0x2011BAB0, {true, false, 0}},
    {"ntfs3", 0x7366746E, {true, false, 0}},
    {"hfsplus", 0x482B, {true, false, 0}},
    {"nfs", 0x6969, {false, true, 0}},
    {"nfs4", 0x6969, {false, true, 0}},
}};

}  // namespace

FileSystemKind KindOfMagic(long magic) {
    for (const auto& known : kKnown)
        if (known.magic == magic) return known.kind;
    return {};
}

FileSystemKind KindOfType(std::string_view type) {
    for (const auto& known : kKnown)
        if (known.type == type) return known.kind;
    return {};
}

FileSystemKind FileSystemCache::Of(int fd, dev_t dev, FolderStatus& status) {
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = kinds_.find(dev); it != kinds_.end()) return it->second;
    }
    struct statfs system {};
    const FileSystemKind kind =
        status.FileSystem(fd, system) ? KindOfMagic(long(system.f_type)) : FileSystemKind{};
    const std::lock_guard lock(mutex_);
    kinds_[dev] = kind;
    return kind;
}

void FileSystemCache::Forget(dev_t dev) {
    const std::lock_guard lock(mutex_);
    kinds_.erase(dev);
}

}  // namespace quarrow
