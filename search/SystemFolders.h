#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MountTable.h"

namespace quarrow {

// Entries known by the (device, inode) of the folder that holds them and their
// name, so that every path to that folder sees them.
class FolderNames {
public:
    FolderNames() = default;
    // `paths`: absolute paths; those whose folder cannot be reached are ignored.
    explicit FolderNames(const std::vector<std::string>& paths);

    // Names of the known entries of the folder (dev, ino); nullptr when none.
    const std::vector<std::string>* In(dev_t dev, ino_t ino) const;

private:
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> byFolder_;
};

// The folders that carry the system attribute: the mount points of the
// kernel's virtual file systems.
class SystemFolders : public FolderNames {
public:
    using FolderNames::FolderNames;

    // The virtual mount points of this process's mount table as it is now.
    static SystemFolders OfThisSystem();
    static std::vector<std::string> VirtualMountPoints(const std::vector<Mount>& mounts);
    // The same for /proc/<pid>/mountinfo text.
    static std::vector<std::string> VirtualMountPoints(std::string_view mountinfo);
};

}  // namespace quarrow
