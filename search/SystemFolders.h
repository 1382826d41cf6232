#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarrow {

// The folders that carry the system attribute: the mount points of the
// kernel's virtual file systems. Known by the (device, inode) of the folder
// that holds them, so that every path to that folder sees them.
class SystemFolders {
public:
    SystemFolders() = default;
    // `mountPoints`: absolute paths; those that cannot be reached are ignored.
    explicit SystemFolders(const std::vector<std::string>& mountPoints);

    // The virtual mount points of this process's mount table, read once.
    static SystemFolders OfThisSystem();
    // The mount points of virtual file systems listed in /proc/<pid>/mountinfo text.
    static std::vector<std::string> VirtualMountPoints(std::string_view mountinfo);

    // Names of the system entries of the folder (dev, ino); nullptr when none.
    const std::vector<std::string>* In(dev_t dev, ino_t ino) const;

private:
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> byFolder_;
};

}  // namespace quarrow
