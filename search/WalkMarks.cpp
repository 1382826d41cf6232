#include "WalkMarks.h"

#include <algorithm>

#include <sys/statfs.h>
#include <unistd.h>

#include <climits>

namespace quarrow {

namespace {

// The path made absolute against the working folder, with ".", ".." and
// doubled slashes taken out as written, links not looked at.
std::string Lexical(std::string_view path) {
    std::string whole;
    if (path.empty() || path.front() != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here)) whole = here;
        whole += '/';
    }
    whole.append(path);
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at < whole.size();) {
        const std::size_t slash = std::min(whole.find('/', at), whole.size());
        const std::string_view name(whole.data() + at, slash - at);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = slash + 1;
    }
    std::string clean;
    for (const auto name : names) clean.append("/").append(name);
    return clean.empty() ? "/" : clean;
}

}  // namespace

bool WalkMarks::MaybeFar(std::string_view path) const {
    if (farPoints.empty()) return false;
    const std::string clean = Lexical(path);
    for (const auto& point : farPoints) {
        if (clean == point || IsBelow(clean, point)) return true;
    }
    return false;
}

FileSystemKind FileSystemCache::Of(int fd, dev_t dev) {
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = kinds_.find(dev); it != kinds_.end()) return it->second;
    }
    struct statfs system {};
    const FileSystemKind kind =
        status_.FileSystem(fd, system) ? KindOfMagic(long(system.f_type)) : FileSystemKind{};
    const std::lock_guard lock(mutex_);
    kinds_[dev] = kind;
    return kind;
}

void FileSystemCache::Clear() {
    const std::lock_guard lock(mutex_);
    kinds_.clear();
}

}  // namespace quarrow
