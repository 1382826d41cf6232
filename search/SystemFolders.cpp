#include "SystemFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace quarrow {

namespace {

constexpr std::array<std::string_view, 24> kVirtualTypes = {
    "proc",       "sysfs",   "devtmpfs",   "devpts",      "cgroup",   "cgroup2",
    "debugfs",    "tracefs", "securityfs", "pstore",      "bpf",      "configfs",
    "fusectl",    "mqueue",  "hugetlbfs",  "binfmt_misc", "efivarfs", "autofs",
    "rpc_pipefs", "nsfs",    "selinuxfs",  "nfsd",        "binder",   "smackfs",
};

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string Unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                           std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                                       [](char c) { return c >= '0' && c <= '7'; });
        if (octal) {
            out.push_back(
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const auto end = std::min(line.find(' '), line.size());
        if (end > 0) fields.push_back(line.substr(0, end));
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    return fields;
}

}  // namespace

SystemFolders::SystemFolders(const std::vector<std::string>& mountPoints) {
    for (const auto& point : mountPoints) {
        const auto slash = point.find_last_of('/');
        if (slash == std::string::npos || slash + 1 == point.size()) continue;
        const std::string parent = slash == 0 ? "/" : point.substr(0, slash);
        struct stat st {};
        if (stat(parent.c_str(), &st) != 0) continue;
        byFolder_[{st.st_dev, st.st_ino}].push_back(point.substr(slash + 1));
    }
}

SystemFolders SystemFolders::OfThisSystem() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return SystemFolders(VirtualMountPoints(text.str()));
}

std::vector<std::string> SystemFolders::VirtualMountPoints(std::string_view mountinfo) {
    std::vector<std::string> points;
    while (!mountinfo.empty()) {
        const auto end = std::min(mountinfo.find('\n'), mountinfo.size());
        const auto fields = Fields(mountinfo.substr(0, end));
        mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
        // id parent major:minor root mountpoint options [optional...] - fstype source super
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()) continue;
        const auto type = *(dash + 1);
        if (std::find(kVirtualTypes.begin(), kVirtualTypes.end(), type) != kVirtualTypes.end()) {
            points.push_back(Unescape(fields[4]));
        }
    }
    return points;
}

const std::vector<std::string>* SystemFolders::In(dev_t dev, ino_t ino) const {
    if (byFolder_.empty()) return nullptr;
    const auto it = byFolder_.find({dev, ino});
    return it == byFolder_.end() ? nullptr : &it->second;
}

}  // namespace quarrow
