#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystemKinds.h"
#include "FolderListing.h"
#include "FolderStatus.h"
#include "MountTable.h"
#include "SystemFolders.h"

namespace quarrow {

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
