#include "WalkMarks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "PathText.h"

namespace quarrow {

namespace {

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
    names.insert(names.end(), ahead.rbegin(), ahead.rend());
}

}  // namespace

std::shared_ptr<const WalkMarks> MountMarks::Refresh(std::vector<Mount>& changed) {
    const std::lock_guard lock(mutex_);
    if (!table_.Refresh(changed)) return marks_;
    const std::vector<Mount>& mounts = table_.Mounts();
    auto marks = std::make_shared<WalkMarks>();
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
    if (IsFar("/")) return true;
    for (int links = 0; !names.empty();) {
        const std::string name = std::move(names.back());
        names.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            reached.resize(reached.empty() ? 0 : reached.rfind('/'));
            continue;
        }
        std::string next = reached;
        next.append("/").append(name);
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
            if (to.front() == '/') reached.clear();
            continue;
        }
        reached = next;
    }
    return false;
}

}  // namespace quarrow
