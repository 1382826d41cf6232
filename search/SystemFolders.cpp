#include "SystemFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace quarrow {

namespace {

// Automounter mount points are not among them: they stand for the file
// systems mounted on them, which are walked like any other.
constexpr std::array<std::string_view, 23> kVirtualTypes = {
    "proc",    "sysfs",     "devtmpfs",   "devpts",      "cgroup",   "cgroup2",
    "debugfs", "tracefs",   "securityfs", "pstore",      "bpf",      "configfs",
    "fusectl", "mqueue",    "hugetlbfs",  "binfmt_misc", "efivarfs", "rpc_pipefs",
    "nsfs",    "selinuxfs", "nfsd",       "binder",      "smackfs",
};

}  // namespace

FolderNames::FolderNames(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos || slash + 1 == path.size()) continue;
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        struct stat st {};
        if (stat(parent.c_str(), &st) != 0) continue;
        auto& names = byFolder_[{st.st_dev, st.st_ino}];
        const std::string name = path.substr(slash + 1);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
}

const std::vector<std::string>* FolderNames::In(dev_t dev, ino_t ino) const {
    if (byFolder_.empty()) return nullptr;
    const auto it = byFolder_.find({dev, ino});
    return it == byFolder_.end() ? nullptr : &it->second;
}

SystemFolders SystemFolders::OfThisSystem() {
    return SystemFolders(VirtualMountPoints(MountTable::ReadThisSystem()));
}

std::vector<std::string> SystemFolders::VirtualMountPoints(const std::vector<Mount>& mounts) {
    std::vector<std::string> points;
    for (const auto& mount : mounts) {
        if (std::find(kVirtualTypes.begin(), kVirtualTypes.end(), mount.type) !=
            kVirtualTypes.end())
            points.push_back(mount.point);
    }
    return points;
}

std::vector<std::string> SystemFolders::VirtualMountPoints(std::string_view mountinfo) {
    return VirtualMountPoints(MountTable::Parse(mountinfo));
}

}  // namespace quarrow
