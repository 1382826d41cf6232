#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FileSystemKinds.h"
#include "FolderListing.h"
#include "FolderStatus.h"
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

// What a walk knows of the system's folders while it runs: the system folders
// and the mount points, as the mount table had them when the walk began.
// Shared, read only, by the walk and its helpers.
struct WalkMarks {
    SystemFolders system;
    MountPoints mounts;
    std::vector<std::string> farPoints;  // where far file systems are mounted

    // Whether opening the path may reach a far file system: a walk's first
    // folder is opened by a helper then, since a server that does not answer
    // would hold the walk's own thread for good. Links on the way are
    // followed as long as they lie on near file systems; nothing on a far
    // one is looked at. "..", as the kernel takes it, goes up from where the
    // path has reached.
    bool MaybeFar(std::string_view path) const;
    // Whether the clean absolute path lies on a far file system, by its text.
    bool IsFar(std::string_view clean) const;

    // The marks of the folder (dev, ino), for reading it.
    FolderListing::Marks Of(dev_t dev, ino_t ino) const {
        return {system.In(dev, ino), mounts.all.In(dev, ino), mounts.far.In(dev, ino)};
    }
};

// The marks as the mount table has them now, made anew whenever it changed:
// the one cache of them, for the walk and the chooser alike.
class MountMarks {
public:
    // `system`: the system folders, where not the table's.
    explicit MountMarks(MountSource& source = MountSource::ThisProcess(),
                        std::optional<SystemFolders> system = std::nullopt)
        : table_(source), system_(std::move(system)), marks_(std::make_shared<WalkMarks>()) {}

    // Reads the table again; the mounts that came, went or changed since the
    // last time go to `changed`, and the marks are made anew for them.
    std::shared_ptr<const WalkMarks> Refresh(std::vector<Mount>& changed);

private:
    std::mutex mutex_;
    MountTable table_;
    const std::optional<SystemFolders> system_;
    std::shared_ptr<const WalkMarks> marks_;
};

}  // namespace quarrow
