#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MountTable.h"

namespace quarrow {

// Entries known by the (device, inode) of the folder that holds them and their
// name, so that every path to that folder sees them.
class FolderNames {
public:
    FolderNames() = default;
    // `paths`: absolute paths; those whose folder cannot be reached are
    // ignored, and so are those below one of `unasked`, whose folders are
    // not even looked at (a hung server must not hold the walk's start).
    explicit FolderNames(const std::vector<std::string>& paths,
                         const std::vector<std::string>& unasked = {});

    // Names of the known entries of the folder (dev, ino); nullptr when none.
    const std::vector<std::string>* In(dev_t dev, ino_t ino) const;

private:
    // Asked of every folder a walk reads: by hash.
    struct Hash {
        std::size_t operator()(const std::pair<dev_t, ino_t>& folder) const {
            return std::size_t(folder.second * 0x9E3779B97F4A7C15ull) ^ std::size_t(folder.first);
        }
    };
    std::unordered_map<std::pair<dev_t, ino_t>, std::vector<std::string>, Hash> byFolder_;
};

// The folders that carry the system attribute: the mount points of the
// kernel's virtual file systems, and automount points on which nothing is
// mounted (entering one would mount a share or a device no one asked for).
class SystemFolders : public FolderNames {
public:
    using FolderNames::FolderNames;

    static std::vector<std::string> VirtualMountPoints(const std::vector<Mount>& mounts);
    // The same for /proc/<pid>/mountinfo text.
    static std::vector<std::string> VirtualMountPoints(std::string_view mountinfo);
};

// Every mount point, and those of far file systems (not a disk of this
// machine), whose folders only helpers read.
struct MountPoints {
    FolderNames all;
    FolderNames far;

    static MountPoints Of(const std::vector<Mount>& mounts);
    // The mount points of far file systems, as paths.
    static std::vector<std::string> FarPoints(const std::vector<Mount>& mounts);
};

}  // namespace quarrow
