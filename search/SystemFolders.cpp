/*
 * Sorts mount points by file system type and indexes paths by the folder that holds them.
 * TopMounts reduces a mount list to one type for each point, and the virtual, far and complete
 * lists are drawn from that. FolderNames files each path's last name under its parent's device and
 * inode, so a folder is looked up by identity, not by path.
 */
#include "SystemFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "FileSystemKinds.h"
#include "PathText.h"

namespace quarrow {

namespace {

constexpr std::array<std::string_view, 23> kVirtualTypes = {
    "proc",    "sysfs",     "devtmpfs",   "devpts",      "cgroup",   "cgroup2",
    "debugfs", "tracefs",   "securityfs", "pstore",      "bpf",      "configfs",
    "fusectl", "mqueue",    "hugetlbfs",  "binfmt_misc", "efivarfs", "rpc_pipefs",
    "nsfs",    "selinuxfs", "nfsd",       "binder",      "smackfs",
};

bool IsVirtual(std::string_view type) {
    return std::find(kVirtualTypes.begin(), kVirtualTypes.end(), type) != kVirtualTypes.end();
}

// Each mount point with the type of what was mounted there last: the one a
// walk meets.
std::vector<std::pair<std::string, std::string>> TopMounts(const std::vector<Mount>& mounts) {
    std::vector<std::pair<std::string, std::string>> top;
    for (const auto& mount : mounts) {
        // A later mount replaces the type but keeps the point's place: autofs and then nfs on
        // "/net" leaves one entry, nfs.
        const auto same = std::find_if(
            top.begin(), top.end(), [&](const auto& point) { return point.first == mount.point; });
        if (same != top.end()) {
            same->second = mount.type;
        } else {
            top.emplace_back(mount.point, mount.type);
        }
    }
    return top;
}

}  // namespace

FolderNames::FolderNames(const std::vector<std::string>& paths,
                         const std::vector<std::string>& unasked) {
    for (const auto& path : paths) {
        const auto slash = path.find_last_of('/');
        // "/" and paths ending in a slash have no last name to file.
        if (slash == std::string::npos || slash + 1 == path.size()) continue;
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        // Must come before stat, which can hang on a network mount that doesn't answer. With
        // "/mnt/nas" unasked, "/mnt/nas/sub" is skipped, while "/mnt/nas" itself is filed under
        // "/mnt".
        if (std::any_of(unasked.begin(), unasked.end(),
                        [&](const std::string& far) { return IsAtOrBelow(parent, far); }))
            continue;
        struct stat st {};
        if (stat(parent.c_str(), &st) != 0) continue;
        auto& names = byFolder_[{st.st_dev, st.st_ino}];
        const std::string name = path.substr(slash + 1);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
}

// The pointer leads into byFolder_, so it must not outlive this object; null means no names are
// filed for that folder.
const std::vector<std::string>* FolderNames::In(dev_t dev, ino_t ino) const {
    if (byFolder_.empty()) return nullptr;
    const auto it = byFolder_.find({dev, ino});
    return it == byFolder_.end() ? nullptr : &it->second;
}

std::vector<std::string> SystemFolders::VirtualMountPoints(const std::vector<Mount>& mounts) {
    std::vector<std::string> points;
    for (const auto& [point, type] : TopMounts(mounts)) {
        if (IsVirtual(type) || type == "autofs") points.push_back(point);
    }
    return points;
}

std::vector<std::string> SystemFolders::VirtualMountPoints(std::string_view mountinfo) {
    return VirtualMountPoints(MountTable::Parse(mountinfo));
}

std::vector<std::string> MountPoints::FarPoints(const std::vector<Mount>& mounts) {
    std::vector<std::string> points;
    for (const auto& [point, type] : TopMounts(mounts)) {
        // Leaves out autofs, which VirtualMountPoints reports, so no point is in both lists.
        if (!IsVirtual(type) && type != "autofs" && !KindOfType(type).near) points.push_back(point);
    }
    return points;
}

MountPoints MountPoints::Of(const std::vector<Mount>& mounts) {
    std::vector<std::string> all;
    for (const auto& [point, type] : TopMounts(mounts)) all.push_back(point);
    const std::vector<std::string> far = FarPoints(mounts);
    return {FolderNames(all, far), FolderNames(far, far)};
}

}  // namespace quarrow
