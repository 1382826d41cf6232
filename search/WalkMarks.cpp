/*
 * Turns a list of mounts into the marks a walk carries, and tells from them whether a path may
 * lead to a far file system. Each mount point is first reduced to its topmost type, which sorts it
 * as virtual, automount, far or near; the points are then filed under the device and inode of
 * their parent folder. A refresh builds a whole new set of marks under a lock when the mount table
 * has changed, and hands out the old set otherwise. The path check works on text against the far
 * points and asks the file system only about names that passed it.
 */
#include "WalkMarks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "FileSystemKinds.h"
#include "PathText.h"

namespace quarrow {

namespace {

// "autofs" is left out on purpose: the callers test for it beside this list.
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
    // With autofs and then nfs mounted on /net, the one entry left says nfs, so /net counts as far
    // and no longer as an unused automount point.
    for (const auto& mount : mounts) {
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

// As many links as the kernel follows on one path.
constexpr int kMostLinks = 40;

// The names of `path`, last first, so that the next one is at the back.
void PushNames(std::string_view path, std::vector<std::string>& names) {
    std::vector<std::string> ahead;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) ahead.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    // Going on top of what is still pending, a link's target is walked before the rest of the
    // path. "/a//b" adds b, then a; empty names are dropped.
    names.insert(names.end(), ahead.rbegin(), ahead.rend());
}

}  // namespace

FolderNames::FolderNames(const std::vector<std::string>& paths,
                         const std::vector<std::string>& unasked) {
    for (const auto& path : paths) {
        const auto slash = path.find_last_of('/');
        // The root ends here: it has no parent folder to be listed in.
        if (slash == std::string::npos || slash + 1 == path.size()) continue;
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        // The parent is tested, not the path: with /mnt/nas unasked, /mnt/nas itself is still
        // filed under /mnt, while /mnt/nas/sub is skipped before the stat that could hang.
        if (std::any_of(unasked.begin(), unasked.end(),
                        [&](const std::string& far) { return IsAtOrBelow(parent, far); }))
            continue;
        struct stat st {};
        if (stat(parent.c_str(), &st) != 0) continue;
        auto& names = byFolder_[{st.st_dev, st.st_ino}];
        const std::string name = path.substr(slash + 1);
        // Two paths may lead to the same parent folder, so a name can turn up twice.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
}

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

std::shared_ptr<const WalkMarks> MountMarks::Refresh(std::vector<Mount>& changed) {
    const std::lock_guard lock(mutex_);
    if (!table_.Refresh(changed)) return marks_;
    const std::vector<Mount>& mounts = table_.Mounts();
    // A new object each time: walks still holding the former marks keep them unchanged.
    auto marks = std::make_shared<WalkMarks>();
    // Needed before the system folders, which must not stat below these points.
    marks->farPoints = MountPoints::FarPoints(mounts);
    marks->system =
        system_ ? *system_
                : SystemFolders(SystemFolders::VirtualMountPoints(mounts), marks->farPoints);
    marks->mounts = MountPoints::Of(mounts);
    marks_ = std::move(marks);
    return marks_;
}

bool WalkMarks::IsFar(std::string_view clean) const {
    return std::any_of(farPoints.begin(), farPoints.end(),
                       [clean](const std::string& point) { return IsAtOrBelow(clean, point); });
}

bool WalkMarks::MaybeFar(std::string_view path) const {
    if (farPoints.empty()) return false;
    std::string whole;
    if (path.empty() || path.front() != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here)) whole = here;
        whole += '/';
    }
    whole.append(path);
    std::vector<std::string> names;
    PushNames(whole, names);
    std::string reached;  // the clean path so far, "" for the root
    // The loop tests only paths with at least one name, so a far root is caught here.
    if (IsFar("/")) return true;
    for (int links = 0; !names.empty();) {
        const std::string name = std::move(names.back());
        names.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            // "/a/b" becomes "/a", and "/a" becomes ""; at the root it stays, as rfind would find
            // nothing to cut at.
            reached.resize(reached.empty() ? 0 : reached.rfind('/'));
            continue;
        }
        std::string next = reached;
        next.append("/").append(name);
        // Must come before the lstat, which could hang on a far server.
        if (IsFar(next)) return true;
        // Only what lies on a near file system is looked at; a name that is
        // not there ends the walk's open too, far or not.
        struct stat status {};
        if (lstat(next.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            if (++links > kMostLinks) return false;
            char target[PATH_MAX];
            const ssize_t length = readlink(next.c_str(), target, sizeof target);
            if (length <= 0) return false;
            const std::string_view to(target, std::size_t(length));
            PushNames(to, names);
            // A relative target goes on from the link's own folder, since the link's name never
            // entered `reached`. With /home/data linking to ../mnt/nas, ".." takes /home back to
            // the root, and /mnt/nas is then tested.
            if (to.front() == '/') reached.clear();
            continue;
        }
        reached = next;
    }
    return false;
}

}  // namespace quarrow
